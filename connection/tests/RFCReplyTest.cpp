/*
 * Checks, without a socket, how TPsRFCReply splits reply lines into a number, a text code and
 * text, and how its setters, Assign and Clear change that state. The parsing cases are rows of a
 * table run through one parameterised test; the other tests drive reply objects directly.
 */
#include "PsRFCReply.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct ParseCase {
  const char* Name;
  std::vector<std::string> Lines;
  int32_t NumericCode;
  std::string TextCode;
  std::vector<std::string> Text;
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.Name; }
};

class ParseReplyLines : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseReplyLines, TakesTheCodeFromTheFirstLineAndTextFromTheFifthCharacter) {
  const ParseCase& c = GetParam();
  TPsRFCReply reply;
  // Old text goes in first so that the Empty row proves something: parsing no lines must also
  // remove what was there.
  reply.SetText({"stale"});
  reply.ParseReplyLines(c.Lines);
  EXPECT_EQ(reply.NumericCode(), c.NumericCode);
  EXPECT_EQ(reply.TextCode(), c.TextCode);
  EXPECT_EQ(reply.Text(), c.Text);
}

// The split is by position: "hello there" gives the code "hell", which is no number and so counts
// as 0, and the text "o there". In "2500 x" the fifth character is the blank itself, so it stays
// in the text.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseReplyLines,
    ::testing::Values(
        ParseCase{"SingleLine", {"250 OK"}, 250, "250", {"OK"}},
        ParseCase{"MultiLine", {"250-mail.example", "250-SIZE 100", "250 HELP"}, 250, "250",
                  {"mail.example", "SIZE 100", "HELP"}},
        ParseCase{"CodeOnly", {"354"}, 354, "354", {""}},
        ParseCase{"FourCharacters", {"221 "}, 221, "221", {""}},
        ParseCase{"NoNumber", {"hello there"}, 0, "hell", {"o there"}},
        ParseCase{"NoNumberWithDash", {"abc-def"}, 0, "abc", {"def"}},
        ParseCase{"FourDigits", {"2500 x"}, 2500, "2500", {" x"}},
        ParseCase{"ShortLine", {"5"}, 5, "5", {""}},
        ParseCase{"Empty", {}, 0, "", {}},
        ParseCase{"EmptyFirstLine", {""}, 0, "", {""}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(RFCReply, CodeSettersAreCoupled) {
  TPsRFCReply reply;
  reply.SetNumericCode(421);
  EXPECT_EQ(reply.TextCode(), "421");
  reply.SetNumericCode(0);  // 0 leaves the text code
  EXPECT_EQ(reply.TextCode(), "421");
  EXPECT_EQ(reply.NumericCode(), 0);
  reply.SetTextCode("554");
  EXPECT_EQ(reply.NumericCode(), 554);
  // A code that is only partly digits gives 0, not its leading 5.
  reply.SetTextCode("5x4");
  EXPECT_EQ(reply.NumericCode(), 0);
  reply.SetNumericCode(250);
  reply.SetTextCode("");  // empty leaves the number
  EXPECT_EQ(reply.NumericCode(), 250);
  EXPECT_EQ(reply.TextCode(), "");
}

TEST(RFCReply, ClearAndAssign) {
  TPsRFCReply source;
  source.ParseReplyLines({"250-a", "250 b"});
  TPsRFCReply copy;
  // Three old lines against two new ones: a leftover line would show if Assign did not replace the
  // text.
  copy.ParseReplyLines({"500 old", "500 lines", "500 here"});
  copy.Assign(source);
  EXPECT_EQ(copy.NumericCode(), 250);
  EXPECT_EQ(copy.TextCode(), "250");
  EXPECT_EQ(copy.Text(), (std::vector<std::string>{"a", "b"}));
  copy.Clear();
  EXPECT_EQ(copy.NumericCode(), 0);
  EXPECT_EQ(copy.TextCode(), "");
  EXPECT_TRUE(copy.Text().empty());
}

}  // namespace
