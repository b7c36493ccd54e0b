/*
 * Chooses multipart boundaries that do not collide with the message text, adding a random suffix
 * only on a collision.
 */
#include "PsMimeBoundary.h"

#include "PsRandom.h"

namespace {

constexpr size_t SuffixLetters = 16;

bool HoldsAny(const std::string& line, const std::string (&boundaries)[3]) {
  for (const std::string& boundary : boundaries) {
    if (line.find(boundary) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void TPsMimeBoundaries::ChooseFor(const std::vector<const std::vector<std::string>*>& texts) {
  // The three getters append Suffix, so one left from an earlier call would make the search miss
  // the fixed texts.
  Suffix.clear();
  const std::string fixed[3] = {Mixed(), Related(), Alternative()};
  for (const std::vector<std::string>* lines : texts) {
    for (const std::string& line : *lines) {
      if (!HoldsAny(line, fixed)) continue;
      Suffix = "_" + PsRandom::LettersAndDigits(SuffixLetters);
      return;
    }
  }
}
