/*
 * Checks the quoted-printable encoder with fixed input and output pairs, with limited reads from a
 * stream, with blanks near a read block's edge and with random texts. The random texts are turned
 * back by a small decoder written apart from the encoder, so an error in the encoder cannot cancel
 * itself out. The line checks rest on one rule: a soft break follows as soon as a line holds 72 or
 * more characters.
 */
#include "PsCoderQuotedPrintable.h"

#include "PsStreams.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string QP(const std::string& text) { return TPsEncoder::EncodeTextOnce<TPsEncoderQuotedPrintable>(text); }

std::string A(size_t n) { return std::string(n, 'a'); }

struct TQPCase {
  std::string Input;
  std::string Output;
};

class QuotedPrintable : public testing::TestWithParam<TQPCase> {};

TEST_P(QuotedPrintable, Encodes) { EXPECT_EQ(QP(GetParam().Input), GetParam().Output); }

// The break does not look ahead, so 72 letters before CR LF give a soft break and then an empty
// line, while 71 give none. A blank is escaped before CR LF or a bare LF, but not at the end of
// the text.
INSTANTIATE_TEST_SUITE_P(Lines, QuotedPrintable, testing::Values(
    TQPCase{"", ""},
    TQPCase{"abc\r\n", "abc\r\n"},
    TQPCase{"a=b", "a=3Db"},
    TQPCase{"x \r\n", "x=20\r\n"},
    TQPCase{"x\t\r\n", "x=09\r\n"},
    TQPCase{"x \n", "x=20\n"},
    TQPCase{"x ", "x "},
    TQPCase{"a b\tc", "a b\tc"},
    TQPCase{"\xFC", "=FC"},
    TQPCase{"\x7F", "=7F"},
    TQPCase{std::string("\0\x08\x0B\x0C\x1F~!<>", 9), "=00=08=0B=0C=1F~!<>"},
    TQPCase{"G\xFCl D\xFCnya\r\n", "G=FCl D=FCnya\r\n"},
    TQPCase{A(100) + "\r\n", A(72) + "=\r\n" + A(28) + "\r\n"},
    TQPCase{A(70) + "\r\n", A(70) + "\r\n"},
    TQPCase{A(71) + "\r\n", A(71) + "\r\n"},
    TQPCase{A(72) + "\r\n", A(72) + "=\r\n\r\n"},
    TQPCase{A(68) + "=\r\n", A(68) + "=3D\r\n"},
    TQPCase{A(70) + "\xFC\r\n", A(70) + "=FC=\r\n\r\n"},
    TQPCase{A(71) + "\xFC" "b\r\n", A(71) + "=FC=\r\nb\r\n"},
    TQPCase{A(60) + "\r\n" + A(60) + "\r\n", A(60) + "\r\n" + A(60) + "\r\n"},
    // Dots stay dots, also at the start of a line after a soft break: the DATA text's dot
    // rule belongs to the message writer, which applies it to every line it sends.
    TQPCase{A(72) + ".\r\n", A(72) + "=\r\n.\r\n"},
    TQPCase{"..x.\r\n.\r\n", "..x.\r\n.\r\n"}));

// The stream must stop right behind the counted bytes so that the next call continues there. As -1
// reads nothing, AllBytes has to be a different value.
TEST(QuotedPrintable, CountLimitsTheBytesRead) {
  const std::string text = "abcdefgh";
  TPsReadMemoryStream stream(text);
  TPsEncoderQuotedPrintable encoder;
  EXPECT_EQ(encoder.EncodeStream(stream, 5), "abcde");
  EXPECT_EQ(stream.Position(), 5);
  EXPECT_EQ(encoder.EncodeStream(stream, 0), "");
  EXPECT_EQ(encoder.EncodeStream(stream, -1), "");
  EXPECT_EQ(encoder.EncodeStream(stream, TPsEncoder::AllBytes), "fgh");
}

TEST(QuotedPrintable, BlankBeforeALineEndIsEscapedAcrossReadBlocks) {
  // With blocks of 8192 bytes, these lengths put the edge between CR and LF, between the blank and
  // CR, and before the blank.
  for (size_t before : {8190u, 8191u, 8192u}) {
    const std::string encoded = QP(std::string(before, 'a') + " \r\nz");
    EXPECT_EQ(encoded.substr(encoded.size() - 6), "=20\r\nz") << before;
  }
}

// An independent decoder: soft breaks removed, escapes decoded.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
    } else if (text.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;
    } else {
      // An "=" without a hex digit after it makes stoi throw, which fails the test.
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

TEST(QuotedPrintable, RandomTextsDecodeBackWithShortSafeLines) {
  // The fixed seed repeats the same texts on every run.
  std::mt19937 random(3);
  // Few characters, so that blanks, "=" and bytes needing an escape often meet line ends and soft
  // breaks.
  const std::string alphabet = std::string("ab .=\t\xFC\x01", 8);
  for (int round = 0; round < 500; ++round) {
    std::string input;
    const int lines = 1 + static_cast<int>(random() % 4);
    for (int l = 0; l < lines; ++l) {
      const int length = static_cast<int>(random() % 200);
      for (int k = 0; k < length; ++k) input += alphabet[random() % alphabet.size()];
      input += "\r\n";
    }
    const std::string encoded = QP(input);
    ASSERT_EQ(Decode(encoded), input);
    size_t start = 0;
    while (start < encoded.size()) {
      const size_t end = encoded.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      const std::string line = encoded.substr(start, end - start);
      // The longest line has 71 characters, an escape of three and the "=" of the soft break.
      ASSERT_LE(line.size(), 75u) << line;
      if (!line.empty()) {
        ASSERT_TRUE(line.back() != ' ' && line.back() != '\t') << line;
      }
      start = end + 2;
    }
  }
}

}  // namespace
