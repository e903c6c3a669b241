// The text functions of kxrun: lengths, parts and searches of texts, case
// and blanks, numbers to texts and back, and delimited item lists (the form
// kxItemize and kxStrItemize give). Positions and item numbers count from 1.
#include <cctype>
#include <cstdlib>
#include <climits>
#include "builtins.h"
#include "interp.h"
#include "wide.h"

namespace {

constexpr size_t kMaxText = 64u << 20;  // the longest text StrRepeat and ItemJoin make
const char kTab[] = "\t";               // the delimiter of item lists by default

std::string argName(int index, const char* fn) { return "argument " + std::to_string(index + 1) + " of " + fn; }

// Argument index as a text: a text, or the text of a number.
std::string textArg(const std::vector<Value>& args, int index, const char* fn) {
  const Value& v = args[static_cast<size_t>(index)];
  if (v.empty()) throw ScriptError{argName(index, fn) + " has no value"};
  return textOf(v);
}

// Argument index as an integer: an integer, or a text that reads as one.
int32_t intArg(const std::vector<Value>& args, int index, const char* fn) {
  const Value& v = args[static_cast<size_t>(index)];
  int32_t n;
  if (int32Of(v, n)) return n;
  if (v.empty()) throw ScriptError{argName(index, fn) + " has no value"};
  if (v.isWide()) throw ScriptError{argName(index, fn) + " must fit in 32 bits, not " + describe(v)};
  throw ScriptError{argName(index, fn) + " must be an integer, not " + describe(v)};
}

// The delimiter argument at index, a tab when it is not given.
std::string delimiterArg(const std::vector<Value>& args, int index, const char* fn) {
  if (static_cast<size_t>(index) >= args.size()) return kTab;
  std::string d = textArg(args, index, fn);
  if (d.empty()) throw ScriptError{argName(index, fn) + ": the delimiter is empty"};
  return d;
}

Value length(Interpreter&, const Expr&, std::vector<Value>& a) {
  return Value::integer(static_cast<int32_t>(textArg(a, 0, "StrLen").size()));
}

// StrSub(text, start [, length]): from position start; the rest without a length.
Value substring(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "StrSub");
  int32_t start = intArg(a, 1, "StrSub");
  if (start < 1) throw ScriptError{"StrSub: the start " + std::to_string(start) + " is below 1"};
  int32_t count = a.size() > 2 ? intArg(a, 2, "StrSub") : INT_MAX;
  if (count < 0) throw ScriptError{"StrSub: the length " + std::to_string(count) + " is below 0"};
  size_t from = static_cast<size_t>(start) - 1;
  if (from >= s.size()) return Value::text("");
  return Value::text(s.substr(from, static_cast<size_t>(count)));
}

// StrFind(text, part [, start]): the first position of part at or after start, or 0.
Value find(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "StrFind");
  std::string part = textArg(a, 1, "StrFind");
  int32_t start = a.size() > 2 ? intArg(a, 2, "StrFind") : 1;
  if (start < 1) throw ScriptError{"StrFind: the start " + std::to_string(start) + " is below 1"};
  if (static_cast<size_t>(start) - 1 > s.size()) return Value::integer(0);
  size_t at = s.find(part, static_cast<size_t>(start) - 1);
  return Value::integer(at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1);
}

// StrFindLast(text, part): the last position of part, or 0.
Value findLast(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "StrFindLast");
  size_t at = s.rfind(textArg(a, 1, "StrFindLast"));
  return Value::integer(at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1);
}

Value upper(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "StrUpper");
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Value::text(s);
}

Value lower(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "StrLower");
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Value::text(s);
}

// StrTrim(text): without the blanks, tabs and line ends at either end.
Value trim(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "StrTrim");
  const char* blank = " \t\r\n";
  size_t first = s.find_first_not_of(blank);
  if (first == std::string::npos) return Value::text("");
  return Value::text(s.substr(first, s.find_last_not_of(blank) - first + 1));
}

Value repeat(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "StrRepeat");
  int32_t count = intArg(a, 1, "StrRepeat");
  if (count < 0) throw ScriptError{"StrRepeat: the count " + std::to_string(count) + " is below 0"};
  if (!s.empty() && static_cast<size_t>(count) > kMaxText / s.size())
    throw ScriptError{"StrRepeat: the result would be longer than " + std::to_string(kMaxText) + " bytes"};
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out += s;
  return Value::text(out);
}

// StrReplace(text, old, new): every old replaced by new, from the left.
Value replace(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "StrReplace");
  std::string from = textArg(a, 1, "StrReplace");
  std::string to = textArg(a, 2, "StrReplace");
  if (from.empty()) throw ScriptError{"StrReplace: the text to replace is empty"};
  std::string out;
  size_t at = 0;
  for (size_t next; (next = s.find(from, at)) != std::string::npos; at = next + from.size()) {
    out.append(s, at, next - at);
    out += to;
    if (out.size() > kMaxText) throw ScriptError{"StrReplace: the result is longer than " + std::to_string(kMaxText) + " bytes"};
  }
  out.append(s, at, std::string::npos);
  return Value::text(out);
}

// Str(value): the value as a text; numbers in decimal.
Value str(Interpreter&, const Expr&, std::vector<Value>& a) { return Value::text(textArg(a, 0, "Str")); }

// Num(text [, base]): the number a text writes. Without a base: decimal or
// 0x hexadecimal integers as literals read, else a floating-point number;
// with a base from 2 to 36: an integer in those digits (16 allows 0x).
Value num(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "Num");
  size_t first = s.find_first_not_of(" \t"), last = s.find_last_not_of(" \t");
  std::string t = first == std::string::npos ? "" : s.substr(first, last - first + 1);
  if (a.size() < 2) {
    int32_t n;
    if (readIntegerText(t, n)) return Value::integer(n);
    Value w;
    if (readWideText(t, w)) return w;
    char* end = nullptr;
    double d = t.empty() ? 0 : std::strtod(t.c_str(), &end);
    if (end && *end == 0 && t.find_first_of("xXpP") == std::string::npos &&
        (std::isdigit(static_cast<unsigned char>(t.back())) || t.back() == '.'))
      return Value::floating(d);
    throw ScriptError{"Num cannot read " + describe(Value::text(s)) + " as a number"};
  }
  int32_t base = intArg(a, 1, "Num");
  if (base < 2 || base > 36) throw ScriptError{"Num: the base " + std::to_string(base) + " is outside 2 to 36"};
  size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '-' || t[pos] == '+')) negative = t[pos++] == '-';
  if (base == 16 && t.size() - pos > 2 && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) pos += 2;
  uint64_t value = 0;
  bool any = false;
  for (; pos < t.size(); ++pos) {
    int c = std::tolower(static_cast<unsigned char>(t[pos]));
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
    if (digit >= base) break;
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
      throw ScriptError{"Num: " + describe(Value::text(s)) + " does not fit in 64 bits"};
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    any = true;
  }
  if (!any || pos != t.size())
    throw ScriptError{"Num cannot read " + describe(Value::text(s)) + " in base " + std::to_string(base)};
  if (value > 0xFFFFFFFFull)
    return Value::wide(negative ? 0 - value : value, wideTextUnsigned(value, negative));
  uint32_t bits = static_cast<uint32_t>(value);
  return Value::integer(static_cast<int32_t>(negative ? 0u - bits : bits));
}

// Hex(value [, digits]): the 32 bits in hexadecimal, upper case, with at least that many digits.
// A 64-bit integer gives its 64 bits, up to 16 digits.
Value hex(Interpreter&, const Expr&, std::vector<Value>& a) {
  bool wide = a[0].isWide();
  uint64_t bits = wide ? static_cast<uint64_t>(a[0].w) : static_cast<uint32_t>(intArg(a, 0, "Hex"));
  int32_t most = wide ? 16 : 8;
  int32_t digits = a.size() > 1 ? intArg(a, 1, "Hex") : 1;
  if (digits < 1 || digits > most)
    throw ScriptError{"Hex: the digits " + std::to_string(digits) + " are outside 1 to " + std::to_string(most)};
  std::string out;
  for (int shift = 4 * most - 4; shift >= 0; shift -= 4) {
    unsigned d = (bits >> shift) & 0xF;
    if (out.empty() && d == 0 && shift >= 4 * digits) continue;
    out += "0123456789ABCDEF"[d];
  }
  return Value::text(out);
}

// Unsigned(value): the integer's 32 bits as an unsigned value; a 64-bit
// one's 64 bits.
Value makeUnsigned(Interpreter&, const Expr&, std::vector<Value>& a) {
  if (a[0].isWide()) return Value::wide(static_cast<uint64_t>(a[0].w), true);
  return unsignedInteger(static_cast<uint32_t>(intArg(a, 0, "Unsigned")));
}

// Asc(text): the code of its first character, 1 to 255.
Value asc(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string s = textArg(a, 0, "Asc");
  if (s.empty()) throw ScriptError{"Asc needs a text of one character at least, not the empty text"};
  return Value::integer(static_cast<unsigned char>(s[0]));
}

// The number of items of a list: none in the empty text, else one more than its delimiters.
int32_t countItems(const std::string& list, const std::string& delimiter) {
  if (list.empty()) return 0;
  int32_t n = 1;
  for (size_t at = list.find(delimiter); at != std::string::npos; at = list.find(delimiter, at + delimiter.size())) ++n;
  return n;
}

// ItemCount(list [, delimiter]).
Value itemCount(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string list = textArg(a, 0, "ItemCount");
  return Value::integer(countItems(list, delimiterArg(a, 1, "ItemCount")));
}

// Item(list, n [, delimiter]): item n, from 1, found by reading the list
// from its start to the item's end.
Value item(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string list = textArg(a, 0, "Item");
  int32_t n = intArg(a, 1, "Item");
  std::string d = delimiterArg(a, 2, "Item");
  size_t at = 0;
  for (int32_t i = 1; n >= 1 && !list.empty(); ++i) {
    size_t end = list.find(d, at);
    if (i == n) return Value::text(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + d.size();
  }
  int32_t count = countItems(list, d);
  throw ScriptError{"Item: there is no item " + std::to_string(n) + " in a list of " + std::to_string(count) +
                    (count == 1 ? " item" : " items")};
}

// ItemAdd(list, item [, delimiter]): the list with one more item at its end.
Value itemAdd(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string list = textArg(a, 0, "ItemAdd");
  std::string one = textArg(a, 1, "ItemAdd");
  std::string d = delimiterArg(a, 2, "ItemAdd");
  if (list.size() + d.size() + one.size() > kMaxText)
    throw ScriptError{"ItemAdd: the list would be longer than " + std::to_string(kMaxText) + " bytes"};
  return Value::text(list.empty() ? one : list + d + one);
}

// ItemJoin(delimiter, item, ...): the items as one list.
Value itemJoin(Interpreter&, const Expr&, std::vector<Value>& a) {
  std::string d = textArg(a, 0, "ItemJoin");
  std::string out;
  for (size_t i = 1; i < a.size(); ++i) {
    if (i > 1) out += d;
    out += textArg(a, static_cast<int>(i), "ItemJoin");
    if (out.size() > kMaxText) throw ScriptError{"ItemJoin: the list is longer than " + std::to_string(kMaxText) + " bytes"};
  }
  return Value::text(out);
}

const Builtin kText[] = {
    {"strlen", 1, 1, false, length},
    {"strsub", 2, 3, false, substring},
    {"strfind", 2, 3, false, find},
    {"strfindlast", 2, 2, false, findLast},
    {"strupper", 1, 1, false, upper},
    {"strlower", 1, 1, false, lower},
    {"strtrim", 1, 1, false, trim},
    {"strrepeat", 2, 2, false, repeat},
    {"strreplace", 3, 3, false, replace},
    {"str", 1, 1, false, str},
    {"num", 1, 2, false, num},
    {"hex", 1, 2, false, hex},
    {"unsigned", 1, 1, false, makeUnsigned},
    {"asc", 1, 1, false, asc},
    {"itemcount", 1, 2, false, itemCount},
    {"item", 2, 3, false, item},
    {"itemadd", 2, 3, false, itemAdd},
    {"itemjoin", 1, INT_MAX, false, itemJoin},
};

}  // namespace

const Builtin* textBuiltins(size_t& count) {
  count = sizeof kText / sizeof kText[0];
  return kText;
}
