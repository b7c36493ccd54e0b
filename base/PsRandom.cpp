/*
 * Draws random bits and alphanumeric texts from one engine per thread, seeded on that thread's
 * first use, so threads share no engine state and need no lock.
 */
#include "PsRandom.h"

#include <random>
#include <string_view>

namespace {

std::mt19937_64& Engine() {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}

}  // namespace

uint64_t PsRandom::Bits64() { return Engine()(); }

std::string PsRandom::LettersAndDigits(size_t count) {
  static constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Both bounds are inclusive, so the indexes run from 0 to 61.
  std::uniform_int_distribution<size_t> pick(0, Alphabet.size() - 1);
  std::string text(count, ' ');
  for (char& c : text) c = Alphabet[pick(Engine())];
  return text;
}
