// Code page 1254 through UTF-16: the same texts as the other platform's conversion.
#include "PsCodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TConversionCase {
  std::string Utf8;
  std::string Ansi;
};

class WindowsCodePage : public testing::TestWithParam<TConversionCase> {};

TEST_P(WindowsCodePage, Utf8ToAnsiGivesTheCodePagesBytes) { EXPECT_EQ(Utf8ToAnsi(GetParam().Utf8), GetParam().Ansi); }

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsCodePage,
    testing::Values(TConversionCase{"\xC3\x87\xC4\x9E\xC4\xB0\xC3\x96\xC5\x9E\xC3\x9C", "\xC7\xD0\xDD\xD6\xDE\xDC"},  // ÇĞİÖŞÜ
                    TConversionCase{"\xC3\xA7\xC4\x9F\xC4\xB1\xC3\xB6\xC5\x9F\xC3\xBC", "\xE7\xF0\xFD\xF6\xFE\xFC"},  // çğıöşü
                    TConversionCase{"\xE2\x82\xAC", "\x80"},                 // euro sign
                    TConversionCase{"\xC4\x81", "?"},                        // ā: no best fit to "a"
                    TConversionCase{"\xF0\x9F\x98\x80", "?"},                // outside the BMP: one "?"
                    TConversionCase{"a\xFF" "b", "a?b"}));                   // no valid UTF-8

TEST(WindowsCodePageBack, UndefinedBytesBecomeQuestionMarks) {
  EXPECT_EQ(AnsiToUtf8("\x81\x8D\x8E\x8F\x90\x9D\x9E"), "???????");
  EXPECT_EQ(AnsiToUtf8("\xDD\xFE\x80"), "\xC4\xB0\xC5\x9F\xE2\x82\xAC");
}

TEST(WindowsCodePageBack, EveryDefinedByteRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string back = Utf8ToAnsi(AnsiToUtf8(one));
    if (AnsiToUtf8(one) != "?") {
      EXPECT_EQ(back, one) << b;
    }
  }
}

}  // namespace
