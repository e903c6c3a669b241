// The input generators of the randomized stress test.
#include "fuzz_text.h"
#include <cstdio>
#include "literal_text.h"

namespace {

// Single characters for mutate and for token soup: the marks of the reference and list syntax, a
// few digits and letters, and bytes at the edges of printable ASCII, such as 0x7f, 0x80 and 0xff.
const char kSyntax[] = {'.', '-', '>', '[', ']', '(', ')', '*', '#', ' ', '0', '1', 'x', 'a',
                        '{', '}', ',', '\'', '"', '\t', '\x7f', '\x80', '\xff', '_', '9'};

}  // namespace

// Makes a generated input printable on one line. The backslash is escaped too, as \x5c, so that an
// escape in the output cannot be confused with the same characters in the input.
std::string shown(const std::string& s) {
  std::string out;
  // The byte must be unsigned: as a signed char, 0xff would be negative and would print as
  // ffffffff instead of ff.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  // The limit applies to the escaped text, so the cut can fall inside an escape, while the number
  // in brackets is the size of the original input.
  if (out.size() > 400) out = out.substr(0, 400) + "...(" + std::to_string(s.size()) + " bytes)";
  return out;
}

// With randomDigits set, v is ignored and the digits come from a wild address. Doubling them gives
// numbers too long for 32 bits, and sometimes the field is left empty.
std::string TextGen::base128(uint32_t v, bool randomDigits) {
  if (!randomDigits) return base128Text(v);
  // Digits of the alphabet at random, sometimes more than fit in 32 bits.
  std::string digits = base128Text(wildAddress(rng_, confined));
  std::string s = digits;
  if (rng_.chance(20)) s += digits;
  if (rng_.chance(10)) s = "";
  return s;
}

// Two of the six draws reuse a known literal and one reuses an earlier result. When those pools
// are empty the draw falls through to the next case, so a literal can be made before the world
// holds anything.
std::string TextGen::literal() {
  switch (rng_.below(6)) {
    case 0:
    case 1:
      if (!world_.literals.empty()) return rng_.pick(world_.literals);
      [[fallthrough]];
    case 2: {  // a real handle at some address, with a count now and then
      uint32_t handle = world_.handles.empty() ? 1 : rng_.pick(world_.handles);
      uint32_t address = rng_.chance(50) ? KnownMemory::get().unmapped + rng_.below(4096)
                                         : reinterpret_cast<uint32_t>(KnownMemory::get().owned) +
                                               rng_.below(KnownMemory::kOwnedSize);
      // Half of the counts are 0 and the others run from -1 to 3. One time in twenty the count is
      // replaced by any 32-bit value.
      int32_t count = rng_.chance(50) ? 0 : static_cast<int32_t>(rng_.below(5)) - 1;
      if (rng_.chance(5)) count = static_cast<int32_t>(rng_.next());
      return literalOf(address, handle, count);
    }
    case 3: {  // a stale handle
      // The address is a good one, so the handle is the only thing wrong with the literal.
      uint32_t handle = world_.staleHandles.empty() ? 0 : rng_.pick(world_.staleHandles);
      return literalOf(reinterpret_cast<uint32_t>(KnownMemory::get().owned), handle);
    }
    case 4:
      if (!results.empty()) return rng_.pick(results);
      [[fallthrough]];
    default: {  // random digits and shapes
      std::string s = "#" + base128(0, true) + "#" + base128(0, true);
      if (rng_.chance(70)) s += "#";
      if (rng_.chance(30)) s += base128(0, true) + (rng_.chance(50) ? "#" : "");
      if (rng_.chance(10)) s += "#-" + base128(0, true) + "#";
      return s;
    }
  }
}

std::string TextGen::indexText() {
  // Besides plain indexes, these hold spaces, signs, hex forms and the edges of 32 bits:
  // 2147483647 is the largest signed value and 4294967296 is 2^32, one more than fits unsigned.
  static const char* const kIndexes[] = {
      "0", "1", "2", "4", "-1", "-2", " 3", "0x2", "0X10", "2 ", "", " ", "+1", "2147483647",
      "-2147483648", "0xFFFFFFFF", "4294967296", "99999999999", "0x", "-", "1e3", "abc",
      "1234567890123456789012345678901234567890", "000000000000000000000000000000000000001",
      "0000000000000000000000000000000000000001"};
  if (rng_.chance(10)) return std::to_string(static_cast<int32_t>(rng_.next()));
  return rng_.pick(kIndexes);
}

std::string TextGen::subscripts() {
  std::string s;
  uint32_t n = rng_.chance(60) ? 0 : 1 + rng_.below(3);
  for (uint32_t i = 0; i < n; ++i) {
    s += "[" + indexText();
    if (!rng_.chance(5)) s += "]";
  }
  return s;
}

// A member name is a real field 85 times in 100. A leading term is a variable in 70, a literal in
// 15 and an arbitrary name in the other 15.
std::string TextGen::term(bool member) {
  std::string n;
  if (member) {
    n = rng_.chance(85) ? rng_.pick(world_.fields) : name();
  } else {
    uint32_t r = rng_.below(100);
    n = r < 70 ? rng_.pick(world_.variables) : r < 85 ? literal() : name();
  }
  return n + subscripts();
}

// Three branches call this function again, for 5, 15 and 4 draws in 100. Each makes one call, so
// the recursion stops with a chance of 76 in 100 at every level; raising these shares deepens it.
std::string TextGen::reference() {
  uint32_t r = rng_.below(100);
  std::string s;
  if (r < 35) {  // a real object, now and then with a step or subscript more
    s = rng_.pick(world_.paths);
    if (rng_.chance(20)) s += subscripts();
    if (rng_.chance(10)) s += (rng_.chance(50) ? "." : "->") + term(true);
    if (rng_.chance(10)) s = "*" + s;
  } else if (r < 55) {  // a chain as the grammar has it
    for (uint32_t i = rng_.chance(70) ? 0 : rng_.below(4); i > 0; --i) s += "*";
    s += term(false);
    for (uint32_t i = rng_.chance(40) ? 0 : 1 + rng_.below(4); i > 0; --i)
      s += (rng_.chance(50) ? "." : "->") + term(true);
  } else if (r < 60) {  // parenthesised groups, nested or side by side
    std::string inner = reference();
    // Usually 1 to 4 levels, but one group in ten may nest up to 120 deep to strain the parser's
    // own recursion or limits.
    uint32_t depth = 1 + rng_.below(rng_.chance(10) ? 120 : 4);
    for (uint32_t i = 0; i < depth; ++i) inner = (rng_.chance(30) ? "*(" : "(") + inner + ")";
    s = inner;
    if (rng_.chance(50)) s += (rng_.chance(50) ? "." : "->") + term(true);
    if (rng_.chance(10)) s += "(" + term(false) + ")";
    if (rng_.chance(5)) s = "(" + s;
  } else if (r < 70) {
    s = literal() + subscripts();
    if (rng_.chance(50)) s += (rng_.chance(50) ? "." : "->") + term(true);
  } else if (r < 85) {
    s = mutate(reference());
  } else if (r < 93) {  // token soup
    for (uint32_t i = rng_.below(30); i > 0; --i) {
      uint32_t k = rng_.below(4);
      s += k == 0 ? rng_.pick(world_.variables)
                  : k == 1 ? rng_.pick(world_.fields)
                           : std::string(1, rng_.pick(kSyntax));
    }
  } else if (r < 97) {  // at and around the length limits
    // Half of these are exactly 255 bytes long and the rest 256 to 258, so both sides of the
    // boundary are tried.
    s = padTo(reference(), rng_.chance(50) ? 255 : 256 + rng_.below(3));
  } else {
    static const char* const kOdd[] = {"", " ", "ia ", " ia", "IA", "()", "(ia", "(ia)(ia)",
                                       ".ia", "ia.", "ia..i", "pn->", "->", "[2]", "ia[", "ia[]",
                                       "ia[2", "ia[1]x", "ia[1]x[2]", "*", "**", "#", "##", "###"};
    s = rng_.pick(kOdd);
  }
  return s;
}

// Returns exactly length bytes, cutting a longer input. Parentheses add 2 bytes and subscripts 3,
// so letters fill what is left: from 250 to 255, two pairs of parentheses reach 254 and one letter
// follows.
std::string TextGen::padTo(std::string s, size_t length) {
  switch (rng_.below(3)) {
    case 0:  // parentheses around it
      while (s.size() + 2 <= length) s = "(" + s + ")";
      break;
    case 1:  // subscripts behind it
      while (s.size() + 3 <= length) s += "[0]";
      break;
    default:
      break;
  }
  while (s.size() < length) s += static_cast<char>('a' + rng_.below(26));
  return s.substr(0, length);
}

std::string TextGen::typeText() {
  uint32_t r = rng_.below(100);
  std::string t = rng_.pick(world_.types);
  if (r < 40) return t;
  if (r < 55) return t + "*";
  if (r < 75) return t + "[" + indexText() + "]";
  if (r < 80) return t + "[" + std::to_string(1 + rng_.below(70000)) + "]";
  if (r < 90) return mutate(t + (rng_.chance(50) ? "*" : "[3]"));
  // The large counts probe 32-bit size arithmetic: 1073741824 ints of 4 bytes are exactly 2^32,
  // and one more would wrap to 4. In the same way, 536870913 doubles would wrap to 8.
  static const char* const kOdd[] = {"", "*", "[]", "int**", "int[3][4]", "char*[4]", "int[0]",
                                     "int[-1]", "int[1073741824]", "int[1073741825]",
                                     "double[536870913]", "char[2147483647]", "int ", " int",
                                     "CB", "CBD", "NODE", "EMPTY", "EMPTY[2]", "FWD*", "GONE"};
  if (r < 97) return rng_.pick(kOdd);
  return padTo(t, 255 + rng_.below(3));
}

std::string TextGen::name() {
  // The last two names are 31 and 32 characters long, just at and just past the extender's limit
  // for names.
  static const char* const kNames[] = {"", " ", "1a", "a b", "a-b", "_", "x", "DWORD", "int", "ia",
                                       "kxCallbackProc", "#1#1#", "name.", "a[1]",
                                       "abcdefghijabcdefghijabcdefghij1",
                                       "abcdefghijabcdefghijabcdefghij12"};
  if (rng_.chance(50)) return "f" + std::to_string(rng_.below(5000));
  if (rng_.chance(10)) return std::string(rng_.below(400), 'n');
  return rng_.pick(kNames);
}

// Nesting ends by itself: a list has 3.5 items on average and 8 in 100 of them are lists, so each
// list holds about 0.28 further ones. The average must stay below 1 if the shares change.
std::string TextGen::initList() {
  std::string s = "{";
  uint32_t items = rng_.below(8);
  for (uint32_t i = 0; i < items; ++i) {
    uint32_t k = rng_.below(10);
    if (k < 4) {
      // The random shift of 0 to 31 bits spreads the values over all magnitudes and keeps the
      // sign; a shift of 31 leaves 0 or -1.
      s += std::to_string(static_cast<int32_t>(rng_.next()) >> rng_.below(32));
    } else if (k < 5) {
      // A comma, a doubled quote and a closing brace inside quotes, where they must not be taken
      // for the end of the item or list.
      s += "'a,''b}'";
    } else if (k < 6) {
      s += rng_.chance(80) ? initList() : std::string(1 + rng_.below(60), '{');
    } else if (k < 7) {
      s += std::string(200 + rng_.below(200), 'q');
    } else if (k < 8) {
      s += rng_.chance(50) ? "'unclosed" : "\"x\"";
    } else if (k < 9) {
      s += literal();
    } else {
      s += "  ";  // an empty item
    }
    if (i + 1 < items) s += ",";
  }
  // One list in ten stays unclosed, and some get two closing braces too many.
  if (!rng_.chance(10)) s += "}";
  if (rng_.chance(5)) s += "}}";
  return s;
}

std::string TextGen::value() {
  static const char* const kValues[] = {"0", "1", "-1", "300", "0x7F", "4294967295", "12 ", "",
                                        "abc", "1.5", "-0.001", "1e308", "1e309", "nan", "inf",
                                        "0x80000000", " 7", "hello", "#", "{", "}", "{}", "{,}"};
  uint32_t r = rng_.below(100);
  if (r < 30) return rng_.pick(kValues);
  if (r < 55) return initList();
  if (r < 70) return literal();
  if (r < 80) return std::to_string(static_cast<int32_t>(rng_.next()));
  if (r < 90) return mutate(initList());
  return std::string(rng_.below(600), static_cast<char>('a' + rng_.below(26)));
}

std::string TextGen::hexText(int size) {
  static const char kHex[] = "0123456789abcdefABCDEFG z\xff";
  // Keeps the text small for a negative or huge size, and also keeps the doubling below from
  // overflowing.
  if (size < 0 || size > 4096) size = static_cast<int>(rng_.below(64));  // texts stay small
  // Two digits per byte, plus -1 to 2. For size 4 the length is 7 to 10, so too short, exact, odd
  // and too long texts all occur.
  int length = size * 2 + static_cast<int>(rng_.below(4)) - 1;
  if (rng_.chance(10)) length = static_cast<int>(rng_.below(2000));
  if (length < 0) length = 0;
  std::string s;
  // The - 1 leaves out the string's terminator. The alphabet ends in characters that are not hex
  // digits, so many longer texts are invalid.
  for (int i = 0; i < length; ++i) s += kHex[rng_.below(sizeof kHex - 1)];
  return s;
}

std::string TextGen::delimiter() {
  static const char* const kDelims[] = {"", ",", "\t", ", ", "\xff", "#", "\x01", "ab", " "};
  return rng_.pick(kDelims);
}

std::string TextGen::moduleRef() {
  // The test library is listed twice to double its share of the draws.
  static const char* const kRefs[] = {"kxtestdll.dll", "kxtestdll.dll", "kernel32.dll", "?0",
                                      "?abc", "?-1", "?0x10", "? 12", "?", "",
                                      "kxnone_missing.dll", "kxtestdll"};
  // A real module handle in decimal behind the question mark; kernel32.dll is loaded in any
  // Windows process, so the lookup finds it.
  if (rng_.chance(20)) {
    HMODULE k = GetModuleHandleA("kernel32.dll");
    return "?" + std::to_string(reinterpret_cast<uint32_t>(k));
  }
  return rng_.pick(kRefs);
}

int32_t TextGen::integer() {
  static const int32_t kInts[] = {0, 1, 2, 3, -1, 7, 8, 16, 17, 31, 32, 33, 100, 128, 129, 255,
                                  256, 257, 263, 264, 1000, 32767, 65536, 0x7FFFFFFF,
                                  static_cast<int32_t>(0x80000000u)};
  if (rng_.chance(20)) return static_cast<int32_t>(rng_.next());
  return rng_.pick(kInts);
}

std::string TextGen::mutate(std::string s) {
  for (uint32_t n = 1 + rng_.below(4); n > 0; --n) {
    // The position may equal the size, which lets an insertion append. The other edits need a
    // character there and do nothing at the end, so an empty text can only grow by insertion.
    size_t at = s.empty() ? 0 : rng_.below(static_cast<uint32_t>(s.size() + 1));
    switch (rng_.below(4)) {
      case 0: s.insert(at, 1, rng_.pick(kSyntax)); break;
      case 1: if (at < s.size()) s.erase(at, 1); break;
      case 2: if (at < s.size()) s[at] = rng_.pick(kSyntax); break;
      // Repeats up to 7 bytes in place. substr makes a copy first, so inserting a text into itself
      // is well defined.
      default: if (at < s.size()) s.insert(at, s.substr(at, rng_.below(8))); break;
    }
  }
  return s;
}
