/*
 * Encodes known and random bytes with the Base64, UUE and XXE encoders and compares the text with
 * fixed strings or with the result of a decoder written here. The decoder shares no code with the
 * encoders, so a mistake in their table or bit order cannot cancel itself out. The stream tests
 * also look at the stream's position after each call, because a caller that encodes line by line
 * depends on where the last read stopped. A refused count must leave that position at 0.
 */
#include "PsCoder3to4.h"

#include "PsException.h"
#include "PsStreams.h"
#include "PsTestAssertions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Appends byte by byte because the sequence usually starts with a zero byte, at which a string
// built from a C literal would end.
std::string Bytes(int from, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(from + i);
  return s;
}

// An independent RFC 4648 decoder, for round trips.
std::string DecodeBase64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

struct TEncodeCase {
  std::string Input;
  std::string Base64;
};

class Base64Encode : public testing::TestWithParam<TEncodeCase> {};

TEST_P(Base64Encode, EncodesWholeText) {
  EXPECT_EQ(TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(GetParam().Input), GetParam().Base64);
}

// 57 bytes make 19 full groups, or 76 characters without fill; the 58th byte adds a group with two
// fill characters. FF FF FE splits into 63, 63, 63, 62 and so reaches both '/' and '+'.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Encode, testing::Values(
    TEncodeCase{"", ""}, TEncodeCase{"a", "YQ=="}, TEncodeCase{"ab", "YWI="}, TEncodeCase{"abc", "YWJj"},
    TEncodeCase{"foobar", "Zm9vYmFy"}, TEncodeCase{"fooba", "Zm9vYmE="},
    TEncodeCase{Bytes(0, 57), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4"},
    TEncodeCase{Bytes(0, 58), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OQ=="},
    TEncodeCase{"\xFF\xFF\xFE", "///+"}));

TEST(Base64Encode, RoundTripsEveryLengthAndByte) {
  // The fixed seed gives the same inputs on every run, so a failing length can be reproduced.
  std::mt19937 random(7);
  for (int length = 0; length <= 200; ++length) {
    std::string input;
    for (int i = 0; i < length; ++i) input += static_cast<char>(random() & 0xFF);
    const std::string encoded = TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(input);
    // Each started group of three costs four characters: 4 bytes give 4 * (6 / 3) = 8.
    ASSERT_EQ(encoded.size(), static_cast<size_t>(4 * ((length + 2) / 3)));
    ASSERT_EQ(DecodeBase64(encoded), input) << length;
  }
}

TEST(Base64Encode, EncodeGroupMapsSixBitValues) {
  TPsEncoderMIME encoder;
  EXPECT_EQ(encoder.EncodeGroup('a', 'b', 'c'), "YWJj");
  EXPECT_EQ(encoder.EncodeGroup(0xFF, 0xFF, 0xFF), "////");
  EXPECT_EQ(encoder.CodingTable().size(), 64u);
  EXPECT_EQ(encoder.FillChar, '=');
}

TEST(Base64Stream, CountLimitsTheReadAndAdvancesThePosition) {
  const std::string text = Bytes(0, 70);
  TPsReadMemoryStream stream(text);
  TPsEncoderMIME encoder;
  EXPECT_EQ(encoder.EncodeStream(stream, 57).size(), 76u);
  EXPECT_EQ(stream.Position(), 57);
  // Fewer bytes than asked for are no error: the short rest is encoded and filled up, and the next
  // call at the end of the stream returns an empty text.
  const std::string rest = encoder.EncodeStream(stream, 57);  // 13 bytes left
  EXPECT_EQ(DecodeBase64(rest), text.substr(57));
  EXPECT_EQ(stream.Position(), 70);
  EXPECT_EQ(encoder.EncodeStream(stream, 57), "");
}

TEST(Base64Stream, UnevenCountRaisesBeforeReading) {
  const std::string text = "abcdef";
  TPsReadMemoryStream stream(text);
  TPsEncoderMIME encoder;
  // None of these is a multiple of 3; the last, 2147483645, leaves 2. The stream is shared by all
  // rounds, so a count that read something would also disturb the next ones.
  for (int count : {1, 2, 4, 56, 58, 2147483646 - 1}) {
    SCOPED_TRACE(count);
    EXPECT_THROW_MSG(encoder.EncodeStream(stream, count), EPsException, "Uneven size in Encode.");
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(Base64Stream, HugeOrNonPositiveCountsReadOnlyWhatIsThere) {
  const std::string text = "abcdef";
  TPsEncoderMIME encoder;
  TPsReadMemoryStream a(text);
  EXPECT_EQ(encoder.EncodeStream(a, 2147483646), "YWJjZGVm");  // a multiple of 3 near the limit
  TPsReadMemoryStream b(text);
  EXPECT_EQ(encoder.EncodeStream(b, 0), "");
  // -3 is divisible by 3, so it passes the uneven-size check and has to be handled as "nothing to
  // read".
  EXPECT_EQ(encoder.EncodeStream(b, -3), "");
  EXPECT_EQ(b.Position(), 0);
}

struct TLineCase {
  std::string Input;
  std::string UUE;
  std::string XXE;
};

class UUELine : public testing::TestWithParam<TLineCase> {};

TEST_P(UUELine, EncodesWithLengthCharacter) {
  for (bool xxe : {false, true}) {
    TPsReadMemoryStream stream(GetParam().Input);
    // The stream is created inside the loop because the first encoder reads it to the end.
    const std::string line = xxe ? TPsEncoderXXE().EncodeStream(stream, 45) : TPsEncoderUUE().EncodeStream(stream, 45);
    EXPECT_EQ(line, xxe ? GetParam().XXE : GetParam().UUE);
  }
}

// The first character is the table entry for the number of bytes: 3 gives '#' in UUE and '1' in
// XXE, 45 gives 'M' and 'h'. An empty input still yields that character. In the single zero byte's
// line, data and fill look alike, so only the length tells them apart.
INSTANTIATE_TEST_SUITE_P(Lines, UUELine, testing::Values(
    TLineCase{"", "`", "+"},
    TLineCase{"Cat", "#0V%T", "1Eq3o"},
    TLineCase{std::string(1, '\0'), "!````", "-++++"},
    TLineCase{Bytes(0, 45), "M``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL",
              "h++20+kE3-UQ60Ec91+oC1l+F2VAI3FML4-YO4lkR5VwU6G6X70Ia7mUd8Wgg"}));

TEST(UUELine, TablesAndFillCharacters) {
  TPsEncoderUUE uue;
  TPsEncoderXXE xxe;
  EXPECT_EQ(uue.CodingTable().size(), 64u);
  EXPECT_EQ(xxe.CodingTable().size(), 64u);
  EXPECT_EQ(uue.FillChar, '`');
  EXPECT_EQ(xxe.FillChar, '+');
  // Starts at 1 because value 0 is written as '`' and not as the blank that 32 + 0 would give.
  for (int v = 1; v < 64; ++v) EXPECT_EQ(uue.CodingTable()[v], static_cast<char>(32 + v));
}

TEST(UUELine, MoreThanSixtyThreeBytesAtOnceRaisesBeforeReading) {
  const std::string text = Bytes(0, 64);
  TPsReadMemoryStream stream(text);
  TPsEncoderUUE encoder;
  // The length character comes from a table of 64 entries, so 63 is the largest length it can
  // express. AllBytes would take 64 here and must be refused as a whole, not cut.
  EXPECT_THROW_MSG(encoder.EncodeStream(stream, TPsEncoder::AllBytes), EPsException,
                   "Too many bytes for one line in Encode.");
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(encoder.EncodeStream(stream, 63).front(), '_');  // 63 bytes: the table's last character
  EXPECT_EQ(encoder.EncodeText("Cat"), "#0V%T");
}

}  // namespace
