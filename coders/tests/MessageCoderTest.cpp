/*
 * Runs the MIME, UUE and XXE attachment encoders over files and streams and checks the exact
 * lines, the announced size and the behaviour on failing input or output. Encoders are mostly
 * obtained by name from the registry, as a caller would, then given a file name and a destination
 * stream. Small stream classes shorten reads, fail at a set point or record writes, which exposes
 * how the encoders buffer. The last tests cover the registry itself, the content type derived from
 * the part counts and the choice of multipart boundaries.
 */
#include "PsMessageCoder.h"

#include "PsBase64Lines.h"
#include "PsCoder3to4.h"
#include "PsException.h"
#include "PsMessageCoderMIME.h"
#include "PsMessageCoderUUE.h"
#include "PsStreams.h"
#include "PsTempFolder.h"
#include "PsTestAssertions.h"
#include "PsTestMatchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PsTestSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Byte i is (7i + 3) mod 256, so the text starts 3, 10, 17. As 7 is odd, all 256 values occur
// before the pattern repeats. A shorter result is a prefix of a longer one, which the expected
// lines cut with substr rely on.
std::string Bytes(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(i * 7 + 3);
  return s;
}

// Splits at CR LF and drops the terminators. A tail without one is marked, so that a missing final
// line break fails the comparison instead of passing unnoticed. Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class TempFiles : public testing::Test {
protected:
  // Calls with the same name write to the same path, so a test that encodes several times reuses
  // one file with new content.
  std::string MakeFile(const std::string& content, const std::string& name = "file.bin") {
    const std::string path = Dir / name;
    pstest::WriteTextFile(path, content);
    return path;
  }

  // The name given to the encoder is separate from the name on disk: the file read is file.bin,
  // while the begin line of a UUE or XXE block shows the filename argument. Each call takes a new
  // encoder, so no settings carry over.
  std::string Encode(const std::string& kind, const std::string& content, const std::string& filename = "a.txt") {
    std::unique_ptr<TPsMessageEncoder> encoder = TPsMessageEncoderList::LookupEncoder(kind).NewEncoder();
    encoder->Filename = filename;
    TPsMemoryStream out;
    encoder->WriteEncodedFile(MakeFile(content), out);
    return out.AsString();
  }

  pstest::TTempFolder Dir;
};

struct TMimeCase {
  int Size;
  std::vector<size_t> LineLengths;
};

class MimeFile : public TempFiles, public testing::WithParamInterface<TMimeCase> {};

// Comparing the joined lines with the one-piece encoding also shows that padding appears just at
// the end: 57 bytes are 19 groups of three, so a full line needs none.
TEST_P(MimeFile, WritesBase64LinesOf57Bytes) {
  const std::string content = Bytes(GetParam().Size);
  const std::string written = Encode("MIME", content);
  const std::vector<std::string> lines = Lines(written);
  std::vector<size_t> lengths;
  std::string joined;
  for (const auto& line : lines) {
    lengths.push_back(line.size());
    joined += line;
  }
  EXPECT_EQ(lengths, GetParam().LineLengths);
  EXPECT_EQ(joined, TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(content));
  // One byte left over fills two characters, and two padding signs complete the group of four.
  if (GetParam().Size % 3 == 1) {
    EXPECT_EQ(joined.substr(joined.size() - 2), "==");
  }
}

// 57 bytes make exactly 76 characters and byte 58 opens a second line of 4. The last row is 17 ×
// 57 = 969 bytes, which must not be followed by an empty line.
INSTANTIATE_TEST_SUITE_P(Sizes, MimeFile, testing::Values(
    TMimeCase{0, {}}, TMimeCase{1, {4}}, TMimeCase{45, {60}}, TMimeCase{57, {76}}, TMimeCase{58, {76, 4}},
    TMimeCase{114, {76, 76}}, TMimeCase{969, std::vector<size_t>(17, 76)}));

// 300000 bytes are 5263 full lines and 9 bytes more, so the file ends with a line of 12
// characters.
TEST_F(TempFiles, MimeLargeFileMatchesOneShotEncoding) {
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>((i * 131) >> 3);
  const std::string written = Encode("MIME", content);
  std::string joined;
  for (const auto& line : Lines(written)) {
    ASSERT_LE(line.size(), 76u);
    joined += line;
  }
  EXPECT_EQ(joined, TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(content));
}

// The size declared before the upload: exact for Base64 lines, never below the written
// size for the UUE and XXE blocks, and within one line of it.
class EncodedSizeBound : public TempFiles, public testing::WithParamInterface<int> {};

TEST_P(EncodedSizeBound, HoldsTheWrittenSize) {
  for (const char* kind : {"MIME", "UUE", "XXE"}) {
    SCOPED_TRACE(kind);
    const std::string written = Encode(kind, Bytes(GetParam()), "ek dosya.bin");
    std::unique_ptr<TPsMessageEncoder> encoder = TPsMessageEncoderList::LookupEncoder(kind).NewEncoder();
    // The name must match the one used for writing, because the begin line carries it and the
    // bound has to cover that line too.
    encoder->Filename = "ek dosya.bin";
    const int64_t bound = encoder->EncodedSizeBound(GetParam());
    const auto size = static_cast<int64_t>(written.size());
    if (std::string(kind) == "MIME") {
      EXPECT_EQ(bound, size);
    } else {
      EXPECT_GE(bound, size);
      // 63 is one full line of a block: the length character, 60 characters for 45 bytes, and CR
      // LF.
      EXPECT_LE(bound, size + 63);
    }
  }
}
// The sizes lie on both sides of the 45-byte lines of UUE and XXE and the 57-byte lines of MIME,
// where a rounding error in the bound would show.
INSTANTIATE_TEST_SUITE_P(Sizes, EncodedSizeBound, testing::Values(0, 1, 2, 3, 44, 45, 46, 56, 57, 58, 114, 1000, 65537));

// The expected text is written out by hand, so this test checks the UUE characters themselves. A
// six-bit value of zero appears as a backtick, not as a blank.
TEST_F(TempFiles, UueBlockOf45And46Bytes) {
  std::string content;
  for (int i = 0; i < 46; ++i) content += static_cast<char>(i);
  EXPECT_EQ(Encode("UUE", content.substr(0, 45), "my file.txt"),
            "begin 660 my file.txt\r\nM``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL\r\n`\r\nend\r\n");
  // The second line holds the single byte 45. Its length character is 32 + 1, an exclamation mark.
  // The bits 00101101 split into 11 and, filled with zeros, 16, which give + and 0, and two
  // backticks complete the group.
  EXPECT_EQ(Lines(Encode("UUE", content)),
            (std::vector<std::string>{"begin 660 a.txt", "M``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL",
                                      "!+0``", "`", "end"}));
}

struct TBlockCase {
  std::string Kind;
  int Size;
  std::vector<std::string> Lines;
};

class UueFile : public TempFiles, public testing::WithParamInterface<TBlockCase> {};

TEST_P(UueFile, WritesBeginLinesAndEnd) { EXPECT_EQ(Lines(Encode(GetParam().Kind, Bytes(GetParam().Size))), GetParam().Lines); }

// Encodes one line with the encoder class directly, length character included. The table built
// from it therefore checks how a block is cut and framed, not the alphabet. Any kind other than
// UUE is treated as XXE.
std::string Line(const std::string& kind, const std::string& bytes) {
  TPsReadMemoryStream stream(bytes);
  return kind == "UUE" ? TPsEncoderUUE().EncodeStream(stream, 45) : TPsEncoderXXE().EncodeStream(stream, 45);
}

// A line of length zero comes before end, a backtick in UUE and a plus sign in XXE, even for an
// empty file. 57 bytes split into 45 and 12, and 58 into 45 and 13.
INSTANTIATE_TEST_SUITE_P(Sizes, UueFile, testing::Values(
    TBlockCase{"UUE", 0, {"begin 660 a.txt", "`", "end"}},
    TBlockCase{"XXE", 0, {"begin 660 a.txt", "+", "end"}},
    TBlockCase{"UUE", 1, {"begin 660 a.txt", Line("UUE", Bytes(1)), "`", "end"}},
    TBlockCase{"XXE", 57, {"begin 660 a.txt", Line("XXE", Bytes(45)), Line("XXE", Bytes(57).substr(45)), "+", "end"}},
    TBlockCase{"UUE", 58, {"begin 660 a.txt", Line("UUE", Bytes(45)), Line("UUE", Bytes(58).substr(45)), "`", "end"}}));

// The length 45 is character 32 + 45 = 77 in UUE, the letter M, and entry 45 of the XXE alphabet,
// the letter h. With the 60 characters of data the line has 61.
TEST_F(TempFiles, FullLinesStartWithTheLengthCharacter) {
  EXPECT_EQ(Lines(Encode("UUE", Bytes(45)))[1].substr(0, 1), "M");
  EXPECT_EQ(Lines(Encode("XXE", Bytes(45)))[1].substr(0, 1), "h");
  EXPECT_EQ(Lines(Encode("XXE", Bytes(45)))[1].size(), 61u);
}

TEST_F(TempFiles, BeginLineKeepsTheNameAndPermissionButNoLineBreaks) {
  std::unique_ptr<TPsMessageEncoder> encoder = TPsMessageEncoderList::LookupEncoder("UUE").NewEncoder();
  // The permission is a decimal number whose digits are printed as they stand. Written as 0660 it
  // would be an octal literal and print 432.
  EXPECT_EQ(encoder->PermissionCode, 660);
  EXPECT_EQ(encoder->Filename, "");
  encoder->PermissionCode = 644;
  // CR and LF each turn into a blank, hence the pairs of blanks in the result. Kept as they are,
  // they would let a file name add lines of its own, here a lone dot, which ends the message text
  // in SMTP.
  encoder->Filename = "a b\r\n.\r\nQUIT";
  TPsMemoryStream out;
  encoder->WriteEncodedFile(MakeFile(""), out);
  EXPECT_EQ(out.AsString(), "begin 644 a b  .  QUIT\r\n`\r\nend\r\n");
}

// The empty destination matters most for UUE and XXE: their begin line needs no file data, so it
// must wait until the file has been opened.
TEST_F(TempFiles, FileThatCannotBeOpenedNamesItAndWritesNothing) {
  const std::string missing = Dir / "missing file.bin";
  for (const char* kind : {"MIME", "UUE", "XXE"}) {
    std::unique_ptr<TPsMessageEncoder> encoder = TPsMessageEncoderList::LookupEncoder(kind).NewEncoder();
    TPsMemoryStream out;
    try {
      encoder->WriteEncodedFile(missing, out);
      FAIL() << kind;
    } catch (const EFOpenError& e) {
      EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    EXPECT_EQ(out.Size(), 0) << kind;
  }
}

// A source whose reads fail from the byte at Limit on.
class TFailingSource : public TPsMemoryStream {
public:
  TFailingSource(const std::string& content, int64_t limit) : Limit(limit) {
    WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    SetPosition(0);
  }
  // A read that would cross Limit is shortened to end there, and the next one throws. The encoder
  // thus receives all bytes before the limit first.
  int64_t Read(void* buffer, int64_t count) override {
    if (Position() >= Limit) throw EReadError("Stream read error");
    return TPsMemoryStream::Read(buffer, std::min(count, Limit - Position()));
  }

private:
  int64_t Limit;
};

// A destination that accepts Limit writes and fails the next one.
class TFailingDestination : public TPsMemoryStream {
public:
  explicit TFailingDestination(int limit) : Limit(limit) {}
  // The counter also rises on the failing call, so exactly one write reports 0 bytes and later
  // ones would go through again.
  int64_t Write(const void* buffer, int64_t count) override {
    if (Writes++ == Limit) return 0;
    return TPsMemoryStream::Write(buffer, count);
  }

private:
  int Limit;
  int Writes = 0;
};

// With 120 readable bytes, MIME has 6 bytes beyond its second line and UUE has 30. These must not
// appear as a short line, while the full lines read before the error must still reach the
// destination.
TEST(MessageEncoderFailures, ReadErrorEndsAfterTheLinesAlreadyWritten) {
  for (const char* kind : {"MIME", "UUE"}) {
    std::unique_ptr<TPsMessageEncoder> encoder = TPsMessageEncoderList::LookupEncoder(kind).NewEncoder();
    TFailingSource source(Bytes(200), 120);
    TPsMemoryStream out;
    EXPECT_THROW(encoder->WriteEncoded(source, out), EReadError) << kind;
    const size_t expectedLines = std::string(kind) == "MIME" ? 2 : 3;  // 2 × 57 bytes; begin + 2 × 45 bytes
    EXPECT_EQ(Lines(out.AsString()).size(), expectedLines) << kind;
  }
}

// The destination fails its third write: the error propagates after the first two writes.
// UUE and XXE write line by line; MIME writes blocks of BlockLines whole lines.
TEST(MessageEncoderFailures, WriteErrorPropagates) {
  struct TCase {
    const char* Kind;
    int Size;
    size_t LinesBeforeFailure;
  };
  constexpr int blockLines = TPsMessageEncoderMIME::BlockLines;
  // Both sizes need more than two writes, so the failing third one is reached: 500 bytes make 12
  // lines of data after begin, and the MIME content fills four blocks.
  for (const TCase& c : {TCase{"XXE", 500, 2}, TCase{"MIME", 4 * blockLines * 57, 2 * blockLines}}) {
    std::unique_ptr<TPsMessageEncoder> encoder = TPsMessageEncoderList::LookupEncoder(c.Kind).NewEncoder();
    const std::string content = Bytes(c.Size);
    TPsReadMemoryStream source(content);
    TFailingDestination out(2);
    EXPECT_THROW(encoder->WriteEncoded(source, out), EWriteError) << c.Kind;
    EXPECT_EQ(Lines(out.AsString()).size(), c.LinesBeforeFailure) << c.Kind;
  }
}

// Base64 lines of RFC 2045 computed bit by bit, independently of the library's encoders.
std::string ReferenceBase64Lines(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  uint32_t bits = 0;
  int held = 0;
  for (unsigned char byte : bytes) {
    // Older bits run out at the top of the 32-bit value, which is well defined for unsigned types.
    // Just the lowest held bits still matter, and the mask below removes the rest.
    bits = (bits << 8) | byte;
    held += 8;
    while (held >= 6) {
      held -= 6;
      text += alphabet[(bits >> held) & 0x3F];
    }
  }
  // Two or four bits can be left. They move to the top of a six-bit group filled with zeros: the
  // single byte 1 gives A, then the bits 01 become 010000 = 16, the letter Q, and padding
  // completes AQ==.
  if (held > 0) text += alphabet[(bits << (6 - held)) & 0x3F];
  while (text.size() % 4 != 0) text += '=';
  std::string lines;
  for (size_t at = 0; at < text.size(); at += 76) lines += text.substr(at, 76) + "\r\n";
  return lines;
}

// The line encoder with the standard alphabet (vector steps where the processor has them)
// and with another alphabet (the pair table throughout), on buffers of exactly the bytes
// encoded and the characters written, so that a sanitizer sees any access past either.
TEST(Base64Lines, EveryAlphabetGivesTheReferenceLinesWithinTheBuffers) {
  const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string reversed(standard.rbegin(), standard.rend());
  for (const std::string* alphabet : {&standard, &reversed}) {
    const TPsBase64Lines encoder(*alphabet, '=');
    // The sizes cover no input, full lines, and short last lines with one or two bytes beyond a
    // group of three. At size 0 both vectors are empty and data() may be null, and the encoder
    // must still report 0 characters.
    for (const size_t size : {0, 1, 56, 57, 58, 2 * 57, 2 * 57 + 2, 37 * 57 + 20, 1000 * 57}) {
      std::vector<unsigned char> bytes(size);
      uint32_t state = static_cast<uint32_t>(size) + 1;
      for (unsigned char& b : bytes) {
        // The seed comes from the size, so a failure repeats exactly. The top byte is taken
        // because the low bits of such a generator repeat after a few steps.
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 24);
      }
      std::string expected = ReferenceBase64Lines(std::string(bytes.begin(), bytes.end()));
      for (char& c : expected) {
        // Translates the reference character by character into the other alphabet. Padding, CR and
        // LF are not in the standard alphabet and stay as they are.
        if (const size_t at = standard.find(c); at != std::string::npos) c = (*alphabet)[at];
      }
      std::vector<char> out(TPsBase64Lines::EncodedSize(size));
      const size_t written = encoder.EncodeLines(bytes.data(), size, out.data());
      EXPECT_EQ(std::string(out.data(), written), expected) << size << " bytes, alphabet " << alphabet->substr(0, 4);
    }
  }
}

// A source that hands out at most Step bytes per read, and a destination that keeps the
// size of every write.
class TTrickleSource : public TPsReadMemoryStream {
public:
  TTrickleSource(const std::string& content, int64_t step) : TPsReadMemoryStream(content), Step(step) {}
  int64_t Read(void* buffer, int64_t count) override { return TPsReadMemoryStream::Read(buffer, std::min(count, Step)); }

private:
  int64_t Step;
};

class TRecordingDestination : public TPsMemoryStream {
public:
  // Sizes are noted in call order, so their running sum gives the position at which each write
  // ended.
  int64_t Write(const void* buffer, int64_t count) override {
    WriteSizes.push_back(count);
    return TPsMemoryStream::Write(buffer, count);
  }
  std::vector<int64_t> WriteSizes;
};

// Sizes around the block of BlockLines lines and a 1 MiB file; sources that deliver
// everything at once or in odd pieces.
TEST(MessageEncoderBlocks, MimeLinesEqualTheReferenceAndEveryWriteHoldsWholeLines) {
  // Block is the number of source bytes behind one full write, since each line takes 57 bytes.
  constexpr int Block = TPsMessageEncoderMIME::BlockLines * 57;
  for (const int size : {1, 2, 3, 56, 57, 58, Block - 1, Block, Block + 1, 2 * Block + 58, 1 << 20}) {
    std::string content;
    uint32_t state = static_cast<uint32_t>(size);
    for (int i = 0; i < size; ++i) {
      state = state * 1103515245u + 12345u;
      content += static_cast<char>(state >> 24);
    }
    const std::string expected = ReferenceBase64Lines(content);
    // The first step exceeds the largest content, so reads are never shortened. The second ends
    // inside a line, as 1000 = 17 × 57 + 31, and the encoder has to carry those bytes over to the
    // next read.
    for (const int64_t step : {int64_t{1} << 30, int64_t{1000}}) {
      TTrickleSource source(content, step);
      TRecordingDestination out;
      TPsMessageEncoderMIME().WriteEncoded(source, out);
      ASSERT_EQ(out.AsString(), expected) << size << " bytes, reads of " << step;
      int64_t at = 0;
      for (const int64_t n : out.WriteSizes) {
        at += n;
        EXPECT_EQ(expected.substr(static_cast<size_t>(at) - 2, 2), "\r\n") << size << ": a write ends inside a line";
        // 57 source bytes become 76 characters and CR LF, so a full block is BlockLines × 78
        // characters.
        EXPECT_LE(n, Block / 57 * 78) << size;
      }
      // The quotient is rounded up: Block + 1 bytes need two writes. It holds for the short reads
      // too, so the encoder must collect a full block before it writes.
      EXPECT_EQ(out.WriteSizes.size(), static_cast<size_t>((size + Block - 1) / Block)) << size;
    }
  }
}

// The source stands at byte 4, yet all six bytes are expected. Encoding from the current position
// would give ZWY= for the last two.
TEST(MessageEncoderSource, StartsFromTheBeginningOfTheSource) {
  const std::string content = "abcdef";
  TPsReadMemoryStream source(content);
  source.SetPosition(4);
  TPsMessageEncoderMIME encoder;
  TPsMemoryStream out;
  encoder.WriteEncoded(source, out);
  EXPECT_EQ(out.AsString(), "YWJjZGVm\r\n");
}

// Comparing addresses shows that a lookup returns the registered object itself, whatever the case
// of the name.
TEST(EncoderRegistry, FindsBuiltInKindsWithoutRegardToCase) {
  const TPsMessageEncoderInfo& mime = TPsMessageEncoderList::LookupEncoder("MIME");
  EXPECT_EQ(&TPsMessageEncoderList::LookupEncoder("mime"), &mime);
  EXPECT_EQ(&TPsMessageEncoderList::LookupEncoder("Mime"), &mime);
  EXPECT_NE(dynamic_cast<const TPsMessageEncoderInfoMIME*>(&mime), nullptr);
  // The temporary encoder lives until the end of the full expression, so the pointer is still
  // valid when the cast looks at it.
  EXPECT_NE(dynamic_cast<TPsMessageEncoderMIME*>(mime.NewEncoder().get()), nullptr);
  EXPECT_NE(dynamic_cast<TPsMessageEncoderUUE*>(TPsMessageEncoderList::LookupEncoder("uue").NewEncoder().get()), nullptr);
  EXPECT_NE(dynamic_cast<TPsMessageEncoderXXE*>(TPsMessageEncoderList::LookupEncoder("xXe").NewEncoder().get()), nullptr);
}

// Names are not trimmed or matched by prefix: a trailing blank or an extra digit makes them
// unknown, and the message quotes the name as given.
TEST(EncoderRegistry, UnknownNameRaisesWithTheNameUnchanged) {
  for (const std::string name : {"BINHEX", "", "MIME ", "mime2"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW_MSG(TPsMessageEncoderList::LookupEncoder(name), EPsException, "Message encoder not found: " + name);
  }
}

// The registry is shared by the whole process and the test does not undo its additions. Later
// tests still find the built-in MIME encoder, because a second entry under a taken name never
// replaces the first.
TEST(EncoderRegistry, AddedKindsAreFoundAndTheFirstOfANameWins) {
  TPsMessageEncoderList::AddEncoderInfo("Test-Kind", std::make_unique<TPsMessageEncoderInfoXXE>());
  TPsMessageEncoderList::AddEncoderInfo("test-kind", std::make_unique<TPsMessageEncoderInfoUUE>());
  TPsMessageEncoderList::AddEncoderInfo("mime", std::make_unique<TPsMessageEncoderInfoUUE>());
  EXPECT_NE(dynamic_cast<const TPsMessageEncoderInfoXXE*>(&TPsMessageEncoderList::LookupEncoder("TEST-KIND")), nullptr);
  EXPECT_NE(dynamic_cast<const TPsMessageEncoderInfoMIME*>(&TPsMessageEncoderList::LookupEncoder("MIME")), nullptr);
}

// A message reduced to its three part counts. ContentType starts as text/plain, so a setup that
// must not touch the header can be told from one that sets it.
class TFakeLayout : public TPsMessageLayout {
public:
  TFakeLayout(int32_t attachments, int32_t texts, int32_t related) : Attachments(attachments), Texts(texts), Related(related) {}
  int32_t AttachmentTotal() const override { return Attachments; }
  int32_t TextPartTotal() const override { return Texts; }
  int32_t RelatedPartTotal() const override { return Related; }
  const TPsMimeBoundaries& Boundaries() const override { return Chosen; }
  void SetContentType(const std::string& value) override { ContentType = value; }
  int32_t Attachments, Texts, Related;
  TPsMimeBoundaries Chosen;
  std::string ContentType = "text/plain";
};

struct TLayoutCase {
  int32_t Attachments, Texts, Related;
  std::string ContentType;
};

class MimeHeaders : public testing::TestWithParam<TLayoutCase> {};

TEST_P(MimeHeaders, ContentTypeFollowsThePartCounts) {
  TFakeLayout layout(GetParam().Attachments, GetParam().Texts, GetParam().Related);
  TPsMessageEncoderList::LookupEncoder("MIME").SetupMessageHeaders(layout);
  EXPECT_EQ(layout.ContentType, GetParam().ContentType);
  for (const char* other : {"UUE", "XXE"}) {
    TFakeLayout unchanged(GetParam().Attachments, GetParam().Texts, GetParam().Related);
    TPsMessageEncoderList::LookupEncoder(other).SetupMessageHeaders(unchanged);
    EXPECT_EQ(unchanged.ContentType, "text/plain");
  }
}

// The expected headers are written out in full rather than built from TPsMimeBoundaries, so a
// change to the fixed boundary text shows up here.
const std::string Related =
    "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_2relrfksadvnqpostw3nerasdf\"";
const std::string Mixed = "multipart/mixed; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"";
const std::string Alternative = "multipart/alternative; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"";

// Related parts take precedence over attachments, and attachments over text parts. With no parts
// at all the header stays as it was. The alternative form announces the same boundary as the mixed
// one.
INSTANTIATE_TEST_SUITE_P(Counts, MimeHeaders, testing::Values(
    TLayoutCase{0, 0, 0, "text/plain"}, TLayoutCase{1, 0, 0, Mixed}, TLayoutCase{0, 2, 0, Alternative},
    TLayoutCase{1, 1, 0, Mixed}, TLayoutCase{0, 0, 1, Related}, TLayoutCase{3, 2, 1, Related}));

TEST(MimeBoundaries, StayFixedUnlessALineHoldsOne) {
  // The second line is the mixed boundary without its last letter, a near miss that must not cause
  // a suffix.
  const std::vector<std::string> plain{"Selam", "--=_NextPart_2rfkpostsadvnqw3nerasd"};
  TPsMimeBoundaries boundaries;
  boundaries.ChooseFor({&plain});
  EXPECT_EQ(boundaries.Mixed(), "=_NextPart_2rfkpostsadvnqw3nerasdf");
  EXPECT_EQ(boundaries.Related(), "=_NextPart_2relrfksadvnqpostw3nerasdf");
  EXPECT_EQ(boundaries.Alternative(), "=_NextPart_2altrfkpostsadvnqw3nerasdf");
  // Each line holds a different one of the three boundaries, with dashes around it, text in front
  // or a blank behind, so a match anywhere in a line has to count.
  for (const std::string forged : {"--=_NextPart_2rfkpostsadvnqw3nerasdf--", "x=_NextPart_2altrfkpostsadvnqw3nerasdf",
                                   "=_NextPart_2relrfksadvnqpostw3nerasdf "}) {
    const std::vector<std::string> holding{"Selam", forged};
    boundaries.ChooseFor({&plain, &holding});
    EXPECT_THAT(boundaries.Suffix, pstest::MatchesPattern("_[A-Za-z0-9]{16}")) << forged;
    EXPECT_EQ(boundaries.Mixed(), "=_NextPart_2rfkpostsadvnqw3nerasdf" + boundaries.Suffix);
    EXPECT_EQ(forged.find(boundaries.Alternative()), std::string::npos);
    // Two objects that meet the same line must end up with different suffixes, so the suffix
    // cannot be worked out from the text alone.
    TPsMimeBoundaries other;
    other.ChooseFor({&holding});
    EXPECT_NE(other.Suffix, boundaries.Suffix);
  }
  // The object still has a suffix from the loop; ChooseFor must clear it when the new lines do not
  // need one.
  boundaries.ChooseFor({&plain});
  EXPECT_EQ(boundaries.Suffix, "");
}

// The suffix is set by hand to make the header predictable. It shows that the setup takes the
// boundaries from the layout and does not choose its own, which would not match the ones used in
// the body.
TEST(MimeBoundaries, TheHeaderAnnouncesTheChosenSuffix) {
  TFakeLayout layout(1, 0, 0);
  layout.Chosen.Suffix = "_abcdefgh12345678";
  TPsMessageEncoderList::LookupEncoder("MIME").SetupMessageHeaders(layout);
  EXPECT_EQ(layout.ContentType, "multipart/mixed; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf_abcdefgh12345678\"");
}

}  // namespace
