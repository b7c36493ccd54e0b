/*
 * Checks TPsHeaderList and its helpers: looking up headers and joining their continuation lines,
 * replacing and removing them in place, and folding long values. The folding cases are table
 * driven: FoldCases builds the expected lines, and HeaderFolding sets one header and compares what
 * the list then holds. Values with line breaks of their own are included, since an empty line
 * would end the header block and a line starting at the margin would pass for a new header.
 */
#include "PsHeaderList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::string Letters(size_t count, char letter = 'a') { return std::string(count, letter); }

// Word i repeats the letter 'a' + i, so Words(2, 3) gives "aaa bbb". Words(12, 7) is 12 * 7
// letters and 11 blanks, 95 characters.
std::string Words(int count, size_t length) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += std::string(length, static_cast<char>('a' + i));
  }
  return text;
}

TEST(HeaderList, NameAtAndIndexOfHeaderIgnoreCase) {
  TPsHeaderList list{"Subject: hello", "no colon here", "Content-Type: text/plain", " continued"};
  EXPECT_EQ(list.NameAt(0), "Subject");
  EXPECT_EQ(list.NameAt(1), "");
  EXPECT_EQ(list.IndexOfHeader("content-type"), 2);
  EXPECT_EQ(list.IndexOfHeader("CONTENT-TYPE"), 2);
  EXPECT_EQ(list.IndexOfHeader(""), -1);  // a line without ":" is never found
  EXPECT_EQ(list.IndexOfHeader("From"), -1);
}

TEST(HeaderList, ValueAtJoinsContinuationLines) {
  TPsHeaderList list{"X-Words: one", "  two", "\tthree", "Next: x", "Empty:"};
  // The two blanks and the TAB that open the continuation lines each shrink to one space.
  EXPECT_EQ(list.HeaderValue("x-words"), "one two three");
  EXPECT_EQ(list.HeaderValue("Next"), "x");
  EXPECT_EQ(list.HeaderValue("Empty"), "");
  EXPECT_EQ(list.HeaderValue("Missing"), "");
  // An index outside the list, on either side, gives an empty value instead of a failure.
  EXPECT_EQ(list.ValueAt(-1), "");
  EXPECT_EQ(list.ValueAt(list.Count()), "");
}

TEST(HeaderList, ValueAtStopsAtEmptyLine) {
  TPsHeaderList list{"A: one", "", " two"};
  // The line " two" begins with a blank but stands behind the empty line, so it must not join the
  // value.
  EXPECT_EQ(list.HeaderValue("A"), "one");
}

TEST(HeaderList, SetHeaderAppendsReplacesInPlaceAndRemoves) {
  TPsHeaderList list{"From: a@b.c", "Subject: old", " old continuation", "\tmore", "To: x@y.z"};
  list.SetHeader("X-New", "value");
  EXPECT_EQ(list.Lines(), (Lines{"From: a@b.c", "Subject: old", " old continuation", "\tmore",
                                 "To: x@y.z", "X-New: value"}));
  list.SetHeader("subject", "new");
  // Both continuation lines go with the old value, and the name takes the spelling of this call.
  EXPECT_EQ(list.Lines(), (Lines{"From: a@b.c", "subject: new", "To: x@y.z", "X-New: value"}));
  list.SetHeader("FROM", "");
  EXPECT_EQ(list.Lines(), (Lines{"subject: new", "To: x@y.z", "X-New: value"}));
  list.SetHeader("Absent", "");
  // Removing a header that is not there changes nothing.
  EXPECT_EQ(list.Count(), 3);
}

TEST(HeaderList, SetHeaderWithEmptyValueDropsContinuationLines) {
  TPsHeaderList list{"A: 1", " 2", "\t3", "B: 4"};
  list.SetHeader("A", "");
  EXPECT_EQ(list.Lines(), (Lines{"B: 4"}));
}

TEST(HeaderList, DropContinuationLinesStopsAtEmptyOrHeaderLine) {
  TPsHeaderList list{"A: 1", " 2", "", " 3"};
  list.DropContinuationLines(0);
  EXPECT_EQ(list.Lines(), (Lines{"A: 1", "", " 3"}));
}

TEST(HeaderList, CommaTextQuotesWhereNeeded) {
  EXPECT_EQ(TPsStringList({"comp.lang", "alt.test"}).CommaText(), "comp.lang,alt.test");
  // A blank, a quote or a comma each force quoting, and a quote inside is doubled.
  EXPECT_EQ(TPsStringList({"a b", "say \"hi\"", "x,y"}).CommaText(), "\"a b\",\"say \"\"hi\"\"\",\"x,y\"");
  // One empty item must be told apart from an empty list, which gives no text at all.
  EXPECT_EQ(TPsStringList({""}).CommaText(), "\"\"");
  EXPECT_EQ(TPsStringList().CommaText(), "");
}

struct FoldCase {
  const char* Title;
  std::string Name;
  std::string Value;
  Lines Expected;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.Title; }

class HeaderFolding : public testing::TestWithParam<FoldCase> {};

TEST_P(HeaderFolding, FoldsAsDefined) {
  const FoldCase& c = GetParam();
  TPsHeaderList list;
  list.SetHeader(c.Name, c.Value);
  EXPECT_EQ(list.Lines(), c.Expected);
  // Holds for the expected lines too: a case that listed an empty line would fail here.
  for (const std::string& line : list.Lines()) EXPECT_FALSE(line.empty());
}

// The cuts follow from the lengths. "Subject: " has 9 characters and eight words of 7 with seven
// blanks have 63, so the first line is 72 long and the ninth word opens the next one. "Abcdef: "
// with 70 letters and " x" makes 80 and stays whole; one letter more makes 81 and folds.
std::vector<FoldCase> FoldCases() {
  std::vector<std::string> items;
  for (char letter = 'a'; letter < 'g'; ++letter) items.push_back(std::string(6, letter) + "@example.com");
  std::string to;
  for (const std::string& item : items) to += (to.empty() ? "" : ", ") + item;
  const std::string twelveWords = Words(12, 7);
  const std::string mixed = "multipart/mixed; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"";
  // With the header name this line has 82 characters and is still expected whole: what exceeds 80
  // lies in the quoted boundary and its closing quote.
  const std::string alternative = "multipart/alternative; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"";
  return {
      {"ShortLineUnchanged", "Subject", "hello world", {"Subject: hello world"}},
      {"ToListFoldsAfterThirdItem", "To", to,
       {"To: " + items[0] + ", " + items[1] + ", " + items[2] + ",",
        " " + items[3] + ", " + items[4] + ", " + items[5]}},
      {"TwelveWordsFoldAfterEighth", "Subject", twelveWords,
       {"Subject: " + twelveWords.substr(0, 63), " " + twelveWords.substr(64)}},
      {"LongWordFoldsAfterName", "Subject", Letters(100), {"Subject:", " " + Letters(100)}},
      {"MixedContentTypeNotFolded", "Content-Type", mixed, {"Content-Type: " + mixed}},
      {"AlternativeContentTypeNotFolded", "Content-Type", alternative, {"Content-Type: " + alternative}},
      {"CrLfTabKeepsTab", "Content-Type", "text/plain;\r\n\tcharset=\"iso-8859-9\"",
       {"Content-Type: text/plain;", "\tcharset=\"iso-8859-9\""}},
      {"CrLfBlankStaysOneBreak", "X-Test", "first\r\n second", {"X-Test: first", " second"}},
      {"EightyCharactersNotFolded", "Abcdef", Letters(70) + " x", {"Abcdef: " + Letters(70) + " x"}},
      {"EightyOneCharactersFoldAfterName", "Abcdef", Letters(70) + " xy", {"Abcdef:", " " + Letters(70) + " xy"}},
      {"QuotedTextIsNotCut", "X-Quoted", "\"" + Words(12, 7) + "\" tail",
       {"X-Quoted:", " \"" + Words(12, 7) + "\"", " tail"}},
      // Line breaks that would end the header block or start a forged header.
      {"TwoLineBreaksGiveNoEmptyLine", "Subject", "one\r\n\r\ntwo", {"Subject: one", " two"}},
      {"LineBreakBeforeHeaderTextStaysContinuation", "Subject", "hi\r\nBcc: victim@example.com",
       {"Subject: hi", " Bcc: victim@example.com"}},
      {"BareLineFeedIsALineBreak", "Subject", "hi\nBcc: x@y.z", {"Subject: hi", " Bcc: x@y.z"}},
      {"BareCarriageReturnIsALineBreak", "Subject", "hi\rBcc: x@y.z", {"Subject: hi", " Bcc: x@y.z"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderFolding, testing::ValuesIn(FoldCases()),
                         [](const testing::TestParamInfo<FoldCase>& row) { return row.param.Title; });

TEST(HeaderFolding, SpecifiedLineLengths) {
  TPsHeaderList list;
  std::string to;
  for (char letter = 'a'; letter < 'g'; ++letter) to += (to.empty() ? "" : ", ") + std::string(6, letter) + "@example.com";
  // "To: " has 4 characters, six items of 18 make 108 and five separators of 2 make 10.
  ASSERT_EQ(("To: " + to).size(), 122u);
  list.SetHeader("To", to);
  ASSERT_EQ(list.Count(), 2);
  // Three items, two separators and the comma left at the cut: 4 + 54 + 4 + 1.
  EXPECT_EQ(list[0].size(), 63u);
  list.Clear();
  list.SetHeader("Subject", Words(12, 7));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0].size(), 72u);
}

// A run of encoded words is joined by CR LF TAB; a cut at that TAB must not leave a
// TAB-only line, which would go out as an empty line and end the header block.
TEST(HeaderFolding, EncodedWordRunNeverGivesAnEmptyLine) {
  std::string value = "=?iso-8859-9?Q?G=FCm=FC=FEhane_A=F0r=FD_I=F0d=FDr_Mu=FE_=C7anakkale_=DEanl=FD?=";
  value += "\r\n\t=?iso-8859-9?Q?urfa_K=FDr=FEehir?=";
  TPsHeaderList list;
  list.SetHeader("Subject", value);
  ASSERT_GE(list.Count(), 2);
  for (int32_t i = 0; i < list.Count(); ++i) {
    EXPECT_FALSE(list[i].empty()) << i;
    // Without a blank or TAB in front, a reader would take the line for a new header.
    if (i > 0) {
      EXPECT_TRUE(list[i][0] == ' ' || list[i][0] == '\t') << list[i];
    }
    EXPECT_EQ(list[i].find_first_of("\r\n"), std::string::npos);
  }
  // Joined again, the two encoded words are one space apart, whatever stood at the fold.
  EXPECT_EQ(list.HeaderValue("Subject"),
            "=?iso-8859-9?Q?G=FCm=FC=FEhane_A=F0r=FD_I=F0d=FDr_Mu=FE_=C7anakkale_=DEanl=FD?= "
            "=?iso-8859-9?Q?urfa_K=FDr=FEehir?=");
}

TEST(WrapHeaderText, NoBreakTextWhenOneCharacterIsLeft) {
  std::bitset<256> set;
  set.set(' ');
  // In both texts the blank is the fifth character, behind the limit of 4. One character follows
  // it here, so no break is made; with "bc" two follow, and the break text goes in after the
  // blank, which stays.
  EXPECT_EQ(WrapHeaderText("aaaa b", "\r\n ", set, 4), "aaaa b");
  EXPECT_EQ(WrapHeaderText("aaaa bc", "\r\n ", set, 4), "aaaa \r\n bc");
}

TEST(SplitHeaderLine, KeepsAPlainLineAndTrimsPieces) {
  EXPECT_EQ(SplitHeaderLine("A: b  "), (Lines{"A: b"}));
  EXPECT_EQ(SplitHeaderLine(" cont"), (Lines{" cont"}));
  // A break at the very start must not put the text behind it at the margin, so it becomes a
  // continuation.
  EXPECT_EQ(SplitHeaderLine("\r\nBcc: x"), (Lines{" Bcc: x"}));
  // An empty text gives no line, not one empty line.
  EXPECT_EQ(SplitHeaderLine(""), Lines{});
}

}  // namespace
