// Generators of hostile inputs for the randomized stress test: reference
// expressions, type texts, values and initialization lists, hexadecimal
// texts, names, delimiters and integers, each drawn from a seeded Rng.
#pragma once
#include <string>
#include <vector>
#include "fuzz_world.h"

class TextGen {
 public:
  TextGen(Rng& rng, const FuzzWorld& world) : rng_(rng), world_(world) {}

  std::string reference();   // a reference expression, well formed or not
  std::string typeText();    // a type text, well formed or not
  std::string name();        // an identifier, valid or not
  std::string value();       // a value text: number, text, list or literal
  std::string initList();    // an initialization list, balanced or not
  std::string hexText(int size);  // around 2 * size hexadecimal characters
  std::string delimiter();   // one character, none, several, or odd ones
  std::string moduleRef();   // "?" handles and harmless library names
  int32_t integer();         // a count, index or selector
  std::string literal();     // a reference literal: real, stale or random digits
  std::string mutate(std::string s);  // s with characters inserted, dropped or changed

  std::vector<std::string> results;  // literals that commands answered, reused as references
  bool confined = false;             // random addresses only where nothing is mapped

 private:
  std::string term(bool member);
  std::string subscripts();
  std::string indexText();
  std::string base128(uint32_t v, bool randomDigits);
  std::string padTo(std::string s, size_t length);

  Rng& rng_;
  const FuzzWorld& world_;
};

// Shows a text with its unprintable bytes escaped, for replay messages.
std::string shown(const std::string& s);
