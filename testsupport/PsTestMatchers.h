// Matchers shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <utility>

namespace pstest {

// A text matcher over std::regex (ECMAScript), so that a pattern with bracket expressions
// or counts means the same on every platform: GoogleTest's own regular expressions are
// POSIX ones on Linux and a much smaller language on Windows.
class TRegexMatcher {
 public:
  using is_gtest_matcher = void;

  TRegexMatcher(std::string pattern, bool whole) : Pattern(std::move(pattern)), Regex(Pattern), Whole(whole) {}

  bool MatchAndExplain(const std::string& text, std::ostream* /*listener*/) const {
    return Whole ? std::regex_match(text, Regex) : std::regex_search(text, Regex);
  }
  void DescribeTo(std::ostream* os) const {
    *os << (Whole ? "matches" : "contains") << " regular expression \"" << Pattern << "\"";
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "doesn't ";
    DescribeTo(os);
  }

 private:
  std::string Pattern;
  std::regex Regex;
  bool Whole;
};

// The whole text matches pattern.
inline TRegexMatcher MatchesPattern(std::string pattern) { return {std::move(pattern), true}; }
// Some part of the text matches pattern.
inline TRegexMatcher ContainsPattern(std::string pattern) { return {std::move(pattern), false}; }

}  // namespace pstest
