// Trimming, memo line counting, the code page conversion and the system's texts.
#include <gtest/gtest.h>

#include "PsCodePage.h"
#include "MailerText.h"

namespace {

// Checks the text helpers with tables of input and expected output: trimming, splitting and
// joining lines, conversion between UTF-8 and code page 1254, and the fixed messages. The two
// table types each have a PrintTo, so a failing case is reported as escaped text. Expected code
// page text is spelled as byte escapes, while the UTF-8 side is written as plain letters in the
// source.
struct TTrimCase {
  std::string Input;
  std::string Expected;
};

void PrintTo(const TTrimCase& c, std::ostream* os) { *os << testing::PrintToString(c.Input); }

class TrimTextTest : public testing::TestWithParam<TTrimCase> {};

TEST_P(TrimTextTest, RemovesCodesUpTo32AtBothEnds) { EXPECT_EQ(TrimText(GetParam().Input), GetParam().Expected); }

// Code 32 and everything below it goes, the zero byte included, but 127 stays. The last case gives
// its length of 4 because the string would otherwise end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTextTest,
                         testing::Values(TTrimCase{"", ""}, TTrimCase{"   ", ""}, TTrimCase{" \t\r\n\x01 ", ""},
                                         TTrimCase{"  a b  ", "a b"}, TTrimCase{"\x1f" "x\x7f", "x\x7f"},
                                         // Code page 1254 letters are bytes above 127 and stay.
                                         TTrimCase{"\xfd\xf0 ", "\xfd\xf0"}, TTrimCase{std::string(" \0a\0", 4), "a"}));

struct TLinesCase {
  std::string Text;
  std::vector<std::string> Lines;
};

void PrintTo(const TLinesCase& c, std::ostream* os) { *os << testing::PrintToString(c.Text); }

class SplitLinesTest : public testing::TestWithParam<TLinesCase> {};

TEST_P(SplitLinesTest, CountsLinesAsTheMemosDo) {
  EXPECT_EQ(SplitLines(GetParam().Text), GetParam().Lines);
  // Joining the lines and splitting again gives the same lines.
  if (!GetParam().Lines.empty()) {
    // The line end added after the join is needed for lists whose last line is empty. {"a", ""}
    // joins to "a\r\n", which alone splits into just {"a"}; with one more line end it gives both
    // lines again.
    EXPECT_EQ(SplitLines(JoinLines(GetParam().Lines, "\r\n") + "\r\n"), GetParam().Lines);
  }
}

// A line end closes a line and does not open another, so "a\r\n" is one line and "\r\n" is one
// empty line. CRLF, LF and a lone CR all count as one line end, and blanks within a line are kept.
INSTANTIATE_TEST_SUITE_P(Cases, SplitLinesTest,
                         testing::Values(TLinesCase{"", {}}, TLinesCase{"a", {"a"}}, TLinesCase{"a\r\n", {"a"}},
                                         TLinesCase{"a\n", {"a"}}, TLinesCase{"\r\n", {""}},
                                         TLinesCase{"a\r\n\r\nb", {"a", "", "b"}}, TLinesCase{"a\n\nb\n", {"a", "", "b"}},
                                         TLinesCase{"a\rb", {"a", "b"}}, TLinesCase{" \n", {" "}},
                                         TLinesCase{"a\r\n\r\n", {"a", ""}}));

TEST(JoinLinesTest, PutsTheSeparatorOnlyBetweenLines) {
  EXPECT_EQ(JoinLines({}, ","), "");
  EXPECT_EQ(JoinLines({"a"}, ","), "a");
  EXPECT_EQ(JoinLines({"a", "", "b"}, ","), "a,,b");
}

// The 13 characters take two bytes each in UTF-8, three for the euro sign, and one byte each in
// the code page. The way back must give the same text.
TEST(CodePageTest, TurkishLettersMapToTheirCodePageBytes) {
  const std::string ansi = Utf8ToAnsi("ğüşıöçĞÜŞİÖÇ€");
  EXPECT_EQ(ansi, "\xf0\xfc\xfe\xfd\xf6\xe7\xd0\xdc\xde\xdd\xd6\xc7\x80");
  EXPECT_EQ(AnsiToUtf8(ansi), "ğüşıöçĞÜŞİÖÇ€");
}

TEST(CodePageTest, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
  EXPECT_EQ(Utf8ToAnsi("a日本b"), "a??b");
  EXPECT_EQ(Utf8ToAnsi("a\xC3"), "a?");          // cut short
  EXPECT_EQ(Utf8ToAnsi("a\xFF" "b"), "a?b");     // no UTF-8 at all
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82z"), "?z");      // broken sequence, next letter kept
  EXPECT_EQ(Utf8ToAnsi("😀x"), "?x");
  EXPECT_EQ(AnsiToUtf8("a\x81" "b"), "a?b");     // undefined in code page 1254
  // A long text with its one special letter at the very end shows that nothing is cut off: 5002
  // bytes of UTF-8 become 5001.
  EXPECT_EQ(Utf8ToAnsi(std::string(5000, 'x') + "ş"), std::string(5000, 'x') + "\xfe");
}

TEST(MailerTextTest, TextsAreUtf8WithEveryBlank) {
  EXPECT_EQ(MailerText(TMailerText::HostMissing), "Gönderilecek Mail Server Adını Yazıp Tekrar Deneyiniz.");
  EXPECT_EQ(MailerText(TMailerText::RecipientMissing).back(), ' ');
  EXPECT_EQ(MailerText(TMailerText::Confirmation), " Mail göndermek istediğinizden emin misiniz ? ");
  EXPECT_EQ(MailerText(TMailerText::PlainSuffix), " 1_ BU MEAJI PROGRAMDAN SORUMLU KİŞİYE İLETİNİZ.");
  EXPECT_EQ(MailerText(TMailerText::BlindCopySuffix).substr(0, 4), " 2- ");
  EXPECT_EQ(MailerText(TMailerText::StatusPrefix), "Status: ");
  EXPECT_EQ(MailerText(TMailerText::BusyNotice), "BAĞLANTI YAPILIYOR LÜTFEN BEKLEYİNİZ.");
}

}  // namespace
