#include "PsMessageCoder.h"

#include "PsCoder3to4.h"
#include "PsException.h"
#include "PsMessageCoderMIME.h"
#include "PsMessageCoderUUE.h"
#include "PsStreams.h"

#include <gtest/gtest.h>

#include "PsTestSystem.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Bytes(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(i * 7 + 3);
  return s;
}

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
  void SetUp() override {
    Dir = pstest::MakeTemporaryFolder("coders_test_");
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  std::string MakeFile(const std::string& content, const std::string& name = "file.bin") {
    const std::string path = Dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string Encode(const std::string& kind, const std::string& content, const std::string& filename = "a.txt") {
    std::unique_ptr<TPsMessageEncoder> encoder = TPsMessageEncoderList::LookupEncoder(kind).NewEncoder();
    encoder->Filename = filename;
    TPsMemoryStream out;
    encoder->WriteEncodedFile(MakeFile(content), out);
    return out.AsString();
  }

  std::string Dir;
};

struct TMimeCase {
  int Size;
  std::vector<size_t> LineLengths;
};

class MimeFile : public TempFiles, public testing::WithParamInterface<TMimeCase> {};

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
  if (GetParam().Size % 3 == 1) {
    EXPECT_EQ(joined.substr(joined.size() - 2), "==");
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MimeFile, testing::Values(
    TMimeCase{0, {}}, TMimeCase{1, {4}}, TMimeCase{45, {60}}, TMimeCase{57, {76}}, TMimeCase{58, {76, 4}},
    TMimeCase{114, {76, 76}}, TMimeCase{969, std::vector<size_t>(17, 76)}));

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

TEST_F(TempFiles, UueBlockOf45And46Bytes) {
  std::string content;
  for (int i = 0; i < 46; ++i) content += static_cast<char>(i);
  EXPECT_EQ(Encode("UUE", content.substr(0, 45), "my file.txt"),
            "begin 660 my file.txt\r\nM``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL\r\n`\r\nend\r\n");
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

std::string Line(const std::string& kind, const std::string& bytes) {
  TPsReadMemoryStream stream(bytes);
  return kind == "UUE" ? TPsEncoderUUE().EncodeStream(stream, 45) : TPsEncoderXXE().EncodeStream(stream, 45);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UueFile, testing::Values(
    TBlockCase{"UUE", 0, {"begin 660 a.txt", "`", "end"}},
    TBlockCase{"XXE", 0, {"begin 660 a.txt", "+", "end"}},
    TBlockCase{"UUE", 1, {"begin 660 a.txt", Line("UUE", Bytes(1)), "`", "end"}},
    TBlockCase{"XXE", 57, {"begin 660 a.txt", Line("XXE", Bytes(45)), Line("XXE", Bytes(57).substr(45)), "+", "end"}},
    TBlockCase{"UUE", 58, {"begin 660 a.txt", Line("UUE", Bytes(45)), Line("UUE", Bytes(58).substr(45)), "`", "end"}}));

TEST_F(TempFiles, FullLinesStartWithTheLengthCharacter) {
  EXPECT_EQ(Lines(Encode("UUE", Bytes(45)))[1].substr(0, 1), "M");
  EXPECT_EQ(Lines(Encode("XXE", Bytes(45)))[1].substr(0, 1), "h");
  EXPECT_EQ(Lines(Encode("XXE", Bytes(45)))[1].size(), 61u);
}

TEST_F(TempFiles, BeginLineKeepsTheNameAndPermissionButNoLineBreaks) {
  std::unique_ptr<TPsMessageEncoder> encoder = TPsMessageEncoderList::LookupEncoder("UUE").NewEncoder();
  EXPECT_EQ(encoder->PermissionCode, 660);
  EXPECT_EQ(encoder->Filename, "");
  encoder->PermissionCode = 644;
  encoder->Filename = "a b\r\n.\r\nQUIT";
  TPsMemoryStream out;
  encoder->WriteEncodedFile(MakeFile(""), out);
  EXPECT_EQ(out.AsString(), "begin 644 a b  .  QUIT\r\n`\r\nend\r\n");
}

TEST_F(TempFiles, FileThatCannotBeOpenedNamesItAndWritesNothing) {
  const std::string missing = Dir + "/missing file.bin";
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
  int64_t Write(const void* buffer, int64_t count) override {
    if (Writes++ == Limit) return 0;
    return TPsMemoryStream::Write(buffer, count);
  }

private:
  int Limit;
  int Writes = 0;
};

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
// UUE and XXE write line by line; MIME writes blocks of 1149 whole lines.
TEST(MessageEncoderFailures, WriteErrorPropagates) {
  struct TCase {
    const char* Kind;
    int Size;
    size_t LinesBeforeFailure;
  };
  for (const TCase& c : {TCase{"XXE", 500, 2}, TCase{"MIME", 4 * 1149 * 57, 2 * 1149}}) {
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
    bits = (bits << 8) | byte;
    held += 8;
    while (held >= 6) {
      held -= 6;
      text += alphabet[(bits >> held) & 0x3F];
    }
  }
  if (held > 0) text += alphabet[(bits << (6 - held)) & 0x3F];
  while (text.size() % 4 != 0) text += '=';
  std::string lines;
  for (size_t at = 0; at < text.size(); at += 76) lines += text.substr(at, 76) + "\r\n";
  return lines;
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
  int64_t Write(const void* buffer, int64_t count) override {
    WriteSizes.push_back(count);
    return TPsMemoryStream::Write(buffer, count);
  }
  std::vector<int64_t> WriteSizes;
};

// Sizes around the block of 1149 lines (65493 bytes) and a 1 MiB file; sources that
// deliver everything at once or in odd pieces.
TEST(MessageEncoderBlocks, MimeLinesEqualTheReferenceAndEveryWriteHoldsWholeLines) {
  constexpr int Block = 1149 * 57;
  for (const int size : {1, 2, 3, 56, 57, 58, Block - 1, Block, Block + 1, 2 * Block + 58, 1 << 20}) {
    std::string content;
    uint32_t state = static_cast<uint32_t>(size);
    for (int i = 0; i < size; ++i) {
      state = state * 1103515245u + 12345u;
      content += static_cast<char>(state >> 24);
    }
    const std::string expected = ReferenceBase64Lines(content);
    for (const int64_t step : {int64_t{1} << 30, int64_t{1000}}) {
      TTrickleSource source(content, step);
      TRecordingDestination out;
      TPsMessageEncoderMIME().WriteEncoded(source, out);
      ASSERT_EQ(out.AsString(), expected) << size << " bytes, reads of " << step;
      int64_t at = 0;
      for (const int64_t n : out.WriteSizes) {
        at += n;
        EXPECT_EQ(expected.substr(static_cast<size_t>(at) - 2, 2), "\r\n") << size << ": a write ends inside a line";
        EXPECT_LE(n, 1149 * 78) << size;
      }
      EXPECT_EQ(out.WriteSizes.size(), static_cast<size_t>((size + Block - 1) / Block)) << size;
    }
  }
}

TEST(MessageEncoderSource, StartsFromTheBeginningOfTheSource) {
  const std::string content = "abcdef";
  TPsReadMemoryStream source(content);
  source.SetPosition(4);
  TPsMessageEncoderMIME encoder;
  TPsMemoryStream out;
  encoder.WriteEncoded(source, out);
  EXPECT_EQ(out.AsString(), "YWJjZGVm\r\n");
}

TEST(EncoderRegistry, FindsBuiltInKindsWithoutRegardToCase) {
  const TPsMessageEncoderInfo& mime = TPsMessageEncoderList::LookupEncoder("MIME");
  EXPECT_EQ(&TPsMessageEncoderList::LookupEncoder("mime"), &mime);
  EXPECT_EQ(&TPsMessageEncoderList::LookupEncoder("Mime"), &mime);
  EXPECT_NE(dynamic_cast<const TPsMessageEncoderInfoMIME*>(&mime), nullptr);
  EXPECT_NE(dynamic_cast<TPsMessageEncoderMIME*>(mime.NewEncoder().get()), nullptr);
  EXPECT_NE(dynamic_cast<TPsMessageEncoderUUE*>(TPsMessageEncoderList::LookupEncoder("uue").NewEncoder().get()), nullptr);
  EXPECT_NE(dynamic_cast<TPsMessageEncoderXXE*>(TPsMessageEncoderList::LookupEncoder("xXe").NewEncoder().get()), nullptr);
}

TEST(EncoderRegistry, UnknownNameRaisesWithTheNameUnchanged) {
  for (const std::string name : {"BINHEX", "", "MIME ", "mime2"}) {
    try {
      TPsMessageEncoderList::LookupEncoder(name);
      FAIL() << name;
    } catch (const EPsException& e) {
      EXPECT_EQ(e.Message(), "Message encoder not found: " + name);
    }
  }
}

TEST(EncoderRegistry, AddedKindsAreFoundAndTheFirstOfANameWins) {
  TPsMessageEncoderList::AddEncoderInfo("Test-Kind", std::make_unique<TPsMessageEncoderInfoXXE>());
  TPsMessageEncoderList::AddEncoderInfo("test-kind", std::make_unique<TPsMessageEncoderInfoUUE>());
  TPsMessageEncoderList::AddEncoderInfo("mime", std::make_unique<TPsMessageEncoderInfoUUE>());
  EXPECT_NE(dynamic_cast<const TPsMessageEncoderInfoXXE*>(&TPsMessageEncoderList::LookupEncoder("TEST-KIND")), nullptr);
  EXPECT_NE(dynamic_cast<const TPsMessageEncoderInfoMIME*>(&TPsMessageEncoderList::LookupEncoder("MIME")), nullptr);
}

class TFakeLayout : public TPsMessageLayout {
public:
  TFakeLayout(int32_t attachments, int32_t texts, int32_t related) : Attachments(attachments), Texts(texts), Related(related) {}
  int32_t AttachmentTotal() const override { return Attachments; }
  int32_t TextPartTotal() const override { return Texts; }
  int32_t RelatedPartTotal() const override { return Related; }
  void SetContentType(const std::string& value) override { ContentType = value; }
  int32_t Attachments, Texts, Related;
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

const std::string Related =
    "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_2relrfksadvnqpostw3nerasdf\"";
const std::string Mixed = "multipart/mixed; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"";
const std::string Alternative = "multipart/alternative; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"";

INSTANTIATE_TEST_SUITE_P(Counts, MimeHeaders, testing::Values(
    TLayoutCase{0, 0, 0, "text/plain"}, TLayoutCase{1, 0, 0, Mixed}, TLayoutCase{0, 2, 0, Alternative},
    TLayoutCase{1, 1, 0, Mixed}, TLayoutCase{0, 0, 1, Related}, TLayoutCase{3, 2, 1, Related}));

}  // namespace
