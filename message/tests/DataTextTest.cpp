#include "PsDataText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct LineCase {
  const char* Title;
  std::string Line;
  std::string Wire;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Title; }

class DataLines : public testing::TestWithParam<LineCase> {};

TEST_P(DataLines, GoOutWithTheDotRuleAndWithoutBareBreaks) {
  std::string out;
  AppendDataLine(out, GetParam().Line);
  EXPECT_EQ(out, GetParam().Wire);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataLines,
    testing::Values(LineCase{"Plain", "hello", "hello\r\n"},
                    LineCase{"Empty", "", "\r\n"},
                    LineCase{"SingleDot", ".", "..\r\n"},
                    LineCase{"TwoDots", "..x", "...x\r\n"},
                    LineCase{"DotInside", "a.b", "a.b\r\n"},
                    LineCase{"EndMarkInsideCrLf", "a\r\n.\r\nMAIL FROM:<x@y>", "a\r\n..\r\nMAIL FROM:<x@y>\r\n"},
                    LineCase{"EndMarkInsideBareLf", "a\n.\nQUIT", "a\r\n..\r\nQUIT\r\n"},
                    LineCase{"BareCr", "a\r.b", "a\r\n..b\r\n"},
                    LineCase{"TrailingBreak", "a\r\n", "a\r\n\r\n"}),
    [](const testing::TestParamInfo<LineCase>& row) { return row.param.Title; });

TEST(HeaderDataLines, BreaksContinueTheHeaderAndNothingIsEmpty) {
  std::string out;
  AppendHeaderDataLines(out, "Subject: x\r\n\r\n.\r\nBcc: y@z");
  EXPECT_EQ(out, "Subject: x\r\n .\r\n Bcc: y@z\r\n");
  out.clear();
  AppendHeaderDataLines(out, ".Odd: header");
  EXPECT_EQ(out, "..Odd: header\r\n");
  out.clear();
  AppendHeaderDataLines(out, "");
  EXPECT_EQ(out, "");
}

// Collects what the filter stream passes on, one entry per write.
class TRecordingStream : public TPsStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    Writes.emplace_back(static_cast<const char*>(buffer), static_cast<size_t>(count));
    return count;
  }
  int64_t Seek(int64_t, TPsSeekOrigin) override { return -1; }
  std::string All() const {
    std::string all;
    for (const std::string& w : Writes) all += w;
    return all;
  }
  std::vector<std::string> Writes;
};

std::string ThroughStream(const std::vector<std::string>& writes) {
  TRecordingStream target;
  TPsDataTextStream stream(target);
  for (const std::string& w : writes) stream.WriteBuffer(w.data(), static_cast<int64_t>(w.size()));
  stream.Finish();
  return target.All();
}

// The filter's output for the whole text in one pass.
std::string OnePass(const std::string& text) {
  TPsDataTextFilter filter;
  std::string out;
  filter.Filter(text.data(), text.size(), out);
  filter.Finish(out);
  return out;
}

// The text cut into pieces of 1 to maxPiece bytes.
std::vector<std::string> RandomPieces(const std::string& text, size_t maxPiece, std::mt19937& random) {
  std::vector<std::string> pieces;
  for (size_t pos = 0; pos < text.size();) {
    const size_t n = 1 + random() % maxPiece;
    pieces.push_back(text.substr(pos, n));
    pos += n;
  }
  return pieces;
}

TEST(DataTextStream, AppliesTheRulesAcrossWrites) {
  EXPECT_EQ(ThroughStream({"begin 660 a\r\n", ".abc\r\n", "`\r\n", "end\r\n"}), "begin 660 a\r\n..abc\r\n`\r\nend\r\n");
  // A line split over writes, a CR LF split over writes.
  EXPECT_EQ(ThroughStream({"x\r", "\n.", "y\r\n"}), "x\r\n..y\r\n");
  // A file name with line breaks in a begin line cannot end the DATA text.
  EXPECT_EQ(ThroughStream({"begin 660 a\n.\nQUIT\r\n"}), "begin 660 a\r\n..\r\nQUIT\r\n");
  EXPECT_EQ(ThroughStream({"a\r"}), "a\r\n");
  EXPECT_EQ(ThroughStream({"a\r", "b"}), "a\r\nb");
}

TEST(DataTextStream, Base64LinesPassWithoutCopy) {
  TRecordingStream target;
  TPsDataTextStream stream(target);
  const std::string line = std::string(76, 'Q') + "\r\n";
  stream.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
  stream.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
  stream.Finish();
  ASSERT_EQ(target.Writes.size(), 2u);  // one write per write, nothing collected
  EXPECT_EQ(target.Writes[0], line);
  EXPECT_EQ(target.Writes[1], line);
}

// However a text is split into writes, the stream gives the same bytes as one pass of the
// filter over the whole text (the shortcut for unchanged writes must agree with it).
TEST(DataTextStream, SplitWritesGiveTheSameBytesAsOnePass) {
  std::mt19937 random(12345);
  const char alphabet[] = {'a', '.', '\r', '\n', 'b'};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
    ASSERT_EQ(ThroughStream(RandomPieces(text, 6, random)), OnePass(text)) << "text of round " << round;
  }
}

// The same for long texts of well-formed lines (the shortcut's common case) with at most
// one byte changed to ".", CR or LF, written in pieces of up to 300 bytes, so that the
// shortcut sees long runs that pass and runs broken at every position.
TEST(DataTextStream, LongSplitWritesGiveTheSameBytesAsOnePass) {
  std::mt19937 random(54321);
  const char specials[] = {'.', '\r', '\n'};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    while (text.size() < 600) text += std::string(random() % 90, 'Q') + "\r\n";
    if (random() % 4 != 0) text[random() % text.size()] = specials[random() % sizeof specials];
    ASSERT_EQ(ThroughStream(RandomPieces(text, 300, random)), OnePass(text)) << "text of round " << round;
  }
}

TEST(DataTextFilter, AlreadyStuffedFirstLineIsNotDoubledTwice) {
  TPsDataTextFilter rules;
  std::string out;
  rules.FirstLineAlreadyStuffed();
  const std::string encoded = "..x=\r\n.y\r\n";
  rules.Filter(encoded.data(), encoded.size(), out);
  EXPECT_EQ(out, "..x=\r\n..y\r\n");
}

}  // namespace
