// The writer through the real connection onto a loopback peer that records the bytes.
#include "PsMessageClient.h"

#include "MessageTestSupport.h"
#include "PsCoder.h"
#include "PsCoder3to4.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsUtf8.h"
#include "PsTestPeer.h"
#include "PsTestAssertions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <regex>
#include <string>
#include <vector>

namespace {

using msgtest::ScopedZone;
using msgtest::TempFile;
using msgtest::WireLines;
using Lines = std::vector<std::string>;
using testing::ElementsAre;

// Matched against the whole line. The day has no leading zero, so "5" and "15" match but "05" does
// not, and the zone is fixed at +0200 because the fixture sets the time zone.
const std::string DatePattern =
    "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9] \\+0200";

// 100 bytes 0..99 and their Base64 lines.
std::string HundredBytes() {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
  return bytes;
}
// A full Base64 line holds 57 bytes as 76 characters, so this one carries bytes 0 to 56. The other
// 43 bytes make 14 groups of three and one single byte, which gives 60 characters ending in "==".
const std::string HundredBytesLine1 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4";
const std::string HundredBytesLine2 = "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==";

// Holds a ready message and runs the writer over a loopback connection. A test changes Message,
// calls Send or SendTo, and then reads the returned bytes together with Failure, Statuses,
// WorkLevelAfter and ConnectedAfter. Failure has to be looked at in each test, because an
// exception of the writer is stored there and does not fail the test by itself.
class MessageClientTest : public testing::Test {
protected:
  // In the POSIX notation the sign counts westward, so "XXX-2" is two hours east of UTC and the
  // Date header ends in +0200.
  MessageClientTest() : Zone("XXX-2") {
    // What the send command fills in (the date is the current time).
    Message.From.Address = "ali@example.com";
    Message.Recipients.AddressesFromText("veli@example.org");
    Message.Subject = "Merhaba";
    // The lines cover the cases of the dot rule: an empty line stays empty, "." goes out as ".."
    // and "..iki" as "...iki", while lines without a leading dot are unchanged.
    Message.Body.AddStrings({"Selam,", "", ".", "..iki", "son satir"});
  }

  // Writes the message onto a fresh loopback connection and returns the bytes the peer
  // received; a failure of the writer is kept in Failure.
  std::string Send(bool headerBlockOnly = false) {
    // Reading until the close lets the peer take the whole message however long it is;
    // CloseConnection in SendTo is what ends this script.
    return SendTo([](pstest::TPeerSession& session) { session.ReadUntilClose(); }, headerBlockOnly);
  }

  // The same onto a peer that follows script.
  std::string SendTo(pstest::TScriptedPeer::TScript script, bool headerBlockOnly = false) {
    // The peer is built before the client is set up, because the client needs its port.
    pstest::TScriptedPeer peer(std::move(script));
    TPsMessageClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    // Keeps the status texts alone; other kinds of status, such as changes of the connection, are
    // ignored.
    client.OnStatus = [this](TPsComponent*, TPsStatus status, const std::string& text) {
      if (status == hsStatusText) Statuses.push_back(text);
    };
    client.OpenConnection(1000);
    // Drops what opening the connection reported, and what an earlier Send in the same test left,
    // so that the expected lists hold the texts of this writing only.
    Statuses.clear();
    try {
      client.WriteMessage(Message, headerBlockOnly);
    } catch (...) {
      // Stored and not passed on, so that the state below is still recorded, the connection closed
      // and the peer awaited; tests of failures also compare the bytes that went out before the
      // exception. A later Send does not reset it.
      Failure = std::current_exception();
    }
    // Both values are taken before CloseConnection, which would otherwise hide whether the writer
    // itself had dropped the connection.
    WorkLevelAfter = client.WorkLevel(wmWrite);
    ConnectedAfter = client.IsConnected();
    client.CloseConnection();
    // The peer has to finish before its bytes are read; otherwise the result could lack the end of
    // the message.
    EXPECT_TRUE(peer.Wait());
    EXPECT_TRUE(peer.Faults().empty());
    return peer.Received();
  }

  // Declared before Message, so the zone is set before the message is built and restored only
  // after it is destroyed.
  ScopedZone Zone;
  TPsMessage Message;
  std::vector<std::string> Statuses;
  std::exception_ptr Failure;
  // Starts at a value that no test expects, so a check for 0 cannot pass unless SendTo has stored
  // the level.
  int32_t WorkLevelAfter = -1;
  bool ConnectedAfter = false;
};

// Checks the header lines of the two message kinds: every line but "Date" exactly.
void ExpectHeaderLines(const Lines& lines, const Lines& expectedBeforeDate, const Lines& expectedAfterDate) {
  // The 1 is the Date line. The size is checked first because the loops below index without a
  // bounds check. A fatal failure leaves only this function, and the calling test goes on.
  ASSERT_GE(lines.size(), expectedBeforeDate.size() + 1 + expectedAfterDate.size());
  size_t i = 0;
  for (const std::string& line : expectedBeforeDate) EXPECT_EQ(lines[i++], line);
  EXPECT_TRUE(std::regex_match(lines[i], std::regex(DatePattern))) << lines[i];
  ++i;
  for (const std::string& line : expectedAfterDate) EXPECT_EQ(lines[i++], line);
}

// An ASCII body with short lines and no parts needs no MIME headers, so the header block is just
// the six basic lines.
TEST_F(MessageClientTest, MessageWithoutAttachmentByteForByte) {
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  ExpectHeaderLines(lines, {"From: ali@example.com", "Subject: Merhaba", "To: veli@example.org"},
                    {"X-Priority: 3", "X-Library: Postaci 1.0"});
  // Three lines before the date, the date and two after it fill indexes 0 to 5; index 6 is
  // therefore the empty line that ends the header block.
  EXPECT_EQ(Lines(lines.begin() + 6, lines.end()), (Lines{"", "Selam,", "", "..", "...iki", "son satir"}));
  EXPECT_EQ(Statuses, (Lines{"Encoding text"}));
  EXPECT_EQ(WorkLevelAfter, 0);
}

// One attachment turns the message into multipart/mixed: the Body becomes the first part, declared
// 7bit, and the file the second.
TEST_F(MessageClientTest, MessageWithOneAttachmentByteForByte) {
  TempFile file("rapor.bin", HundredBytes());
  Message.AddAttachment(file.Path());
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  ExpectHeaderLines(lines,
                    {"From: ali@example.com", "Subject: Merhaba", "To: veli@example.org",
                     "Content-Type: multipart/mixed; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"",
                     "MIME-Version: 1.0"},
                    {"X-Priority: 3", "X-Library: Postaci 1.0"});
  // Five lines before the date, the date and two after it make eight, so the comparison starts at
  // the empty line after the header block.
  EXPECT_EQ(Lines(lines.begin() + 8, lines.end()),
            (Lines{"",
                   "This is a multi-part message in MIME format",
                   "",
                   "--=_NextPart_2rfkpostsadvnqw3nerasdf",
                   "Content-Type: text/plain",
                   "Content-Transfer-Encoding: 7bit",
                   "",
                   "Selam,", "", "..", "...iki", "son satir",
                   "",
                   "--=_NextPart_2rfkpostsadvnqw3nerasdf",
                   "Content-Type: application/octet-stream;",
                   "        name=\"rapor.bin\"",
                   "Content-Transfer-Encoding: base64",
                   "Content-Disposition: attachment;",
                   "        filename=\"rapor.bin\"",
                   "",
                   HundredBytesLine1,
                   HundredBytesLine2,
                   "",
                   "--=_NextPart_2rfkpostsadvnqw3nerasdf--"}));
  // With an attachment present the Body is written without a status text of its own; only the
  // attachment reports one.
  EXPECT_EQ(Statuses, (Lines{"Encoding attachment"}));
  EXPECT_EQ(WorkLevelAfter, 0);
  // The defaults stay stored in the part.
  auto& part = dynamic_cast<TPsAttachment&>(Message.Parts[0]);
  EXPECT_EQ(part.ContentType(), "application/octet-stream");
  EXPECT_EQ(part.ContentTransfer(), "base64");
  EXPECT_EQ(part.ContentDisposition(), "attachment");
}

// With no body lines the output ends right at the empty line that closes the header block.
TEST_F(MessageClientTest, EmptyBodyWritesNothingAfterTheHeaderBlock) {
  Message.Body.Clear();
  const std::string bytes = Send();
  ASSERT_FALSE(Failure);
  // The first CR LF ends the last header line, the second is the empty line itself.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n");
  // Six header lines and the empty line.
  EXPECT_EQ(WireLines(bytes).size(), 7u);
  EXPECT_EQ(Statuses, (Lines{"Encoding text"}));
}

// The attachment still shapes the header block, which declares a multipart type, but neither the
// preamble nor a part is written.
TEST_F(MessageClientTest, HeaderBlockOnly) {
  TempFile file("a.bin", "abc");
  Message.AddAttachment(file.Path());
  const Lines lines = WireLines(Send(true));
  ASSERT_FALSE(Failure);
  // Eight header lines, with the two MIME lines among them, and the empty line; index 7 is thus
  // the last header.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[7], "X-Library: Postaci 1.0");
  EXPECT_TRUE(Statuses.empty());
}

// With NoEncode the raw headers replace the composed ones: the sender, subject and date of the
// message do not appear. The body still follows the dot rule, as "..", "...iki" show.
TEST_F(MessageClientTest, NoEncodeWritesRawHeadersAndBodyAsTheyStand) {
  Message.NoEncode = true;
  Message.RawHeaders.AddStrings({"From: raw@example.com", "Subject: raw", " folded"});
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  EXPECT_EQ(lines, (Lines{"From: raw@example.com", "Subject: raw", " folded", "", "Selam,", "", "..", "...iki",
                          "son satir"}));
}

// The two attachments each set one property and leave the other to the writer, which shows that a
// part's own value goes out as given. Extra headers of a part follow its Content-Disposition.
TEST_F(MessageClientTest, AttachmentPartDefaultsAndExtraHeaders) {
  TempFile png("resim.png", "PNG");
  TempFile other("belge.dat", "DAT");
  TPsAttachment& image = Message.AddAttachment(png.Path());
  image.SetContentType("image/png");
  image.ExtraHeaders.SetHeader("Content-ID", "<resim1>");
  TPsAttachment& data = Message.AddAttachment(other.Path());
  // The spelling with a capital letter appears unchanged in the part's header, and the content is
  // still coded: the bytes "DAT" give "REFU".
  data.SetContentTransfer("Base64");
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  const std::string related = "=_NextPart_2relrfksadvnqpostw3nerasdf";
  // Its cut falls due only at the closing quote at the very end: the line stays whole.
  EXPECT_THAT(lines, testing::Contains("Content-Type: multipart/related; type=\"multipart/alternative\"; boundary=\"" +
                                       related + "\""));
  // The comparison starts at the preamble, so the varying Date line in the header block does not
  // matter.
  const auto start = std::find(lines.begin(), lines.end(), "This is a multi-part message in MIME format");
  ASSERT_NE(start, lines.end());
  // The number of empty lines is part of the expectation: two stand between the attachments, but
  // one before the closing delimiter.
  EXPECT_EQ(Lines(start, lines.end()),
            (Lines{"This is a multi-part message in MIME format", "", "--" + related, "Content-Type: text/plain",
                   "Content-Transfer-Encoding: 7bit", "", "Selam,", "", "..", "...iki", "son satir",
                   "", "--" + related,
                   "Content-Type: image/png;", "        name=\"resim.png\"", "Content-Transfer-Encoding: base64",
                   "Content-Disposition: attachment;", "        filename=\"resim.png\"", "Content-ID: <resim1>", "",
                   "UE5H", "",
                   "", "--" + related,
                   "Content-Type: ;", "        name=\"belge.dat\"", "Content-Transfer-Encoding: Base64",
                   "Content-Disposition: attachment;", "        filename=\"belge.dat\"", "",
                   "REFU", "",
                   "--" + related + "--"}));
  EXPECT_EQ(Statuses, (Lines{"Encoding attachment", "Encoding attachment"}));
}

TEST_F(MessageClientTest, UuEncodingWritesBodyThenUueBlocks) {
  // 14 bytes make a UUE line whose length character is "."; it goes out doubled.
  std::string bytes;
  // The length character of a UUE line is 32 plus the number of bytes: 32 + 14 = 46, the code of
  // ".".
  for (int i = 0; i < 14; ++i) bytes += static_cast<char>(i);
  TempFile file("kisa.bin", bytes);
  Message.SetEncoding(meUU);
  Message.AddAttachment(file.Path());
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  // The expected line comes from the library's own encoder, so this test checks the framing and
  // the dot rule around the data, not the encoding itself.
  const std::string dataLine = TPsEncoder::EncodeTextOnce<TPsEncoderUUE>(bytes);
  // Without a leading dot the comparison below would pass without testing the doubling.
  ASSERT_EQ(dataLine[0], '.');
  const auto body = std::find(lines.begin(), lines.end(), "");
  ASSERT_NE(body, lines.end());
  // From, Subject, To, Date, X-Priority and X-Library; a MIME line would make the count larger.
  EXPECT_EQ(Lines(lines.begin(), body).size(), 6u);  // no MIME lines
  // The encoder's line already begins with a dot and gets a second one on the way out. The "`"
  // line is the block's zero-length line before "end".
  EXPECT_EQ(Lines(body, lines.end()), (Lines{"", "Selam,", "", "..", "...iki", "son satir", "",
                                             "begin 660 kisa.bin", "." + dataLine, "`", "end", ""}));
}

// The fixture's Body is still filled here, yet its lines are missing from the output: once the
// message has text parts, those are written in its place.
TEST_F(MessageClientTest, TextPartsWithoutAttachment) {
  Message.Parts.Add<TPsText>(TPsStringList{"plain", ".dot"});
  TPsText& html = Message.Parts.Add<TPsText>(TPsStringList{"<p>x</p>"});
  html.SetContentType("text/html");
  // The first part sets nothing and is given text/plain and quoted-printable; this one sets both
  // values, so neither default replaces them.
  html.SetContentTransfer("7bit");
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  const auto start = std::find(lines.begin(), lines.end(), "This is a multi-part message in MIME format");
  ASSERT_NE(start, lines.end());
  const std::string b = "=_NextPart_2rfkpostsadvnqw3nerasdf";
  // Quoted-printable leaves a dot alone, so the second dot of "..dot" comes from the dot rule,
  // which runs after the encoding.
  EXPECT_EQ(Lines(start, lines.end()),
            (Lines{"This is a multi-part message in MIME format", "", "--" + b, "Content-Type: text/plain",
                   "Content-Transfer-Encoding: quoted-printable", "", "plain", "..dot", "", "--" + b,
                   "Content-Type: text/html", "Content-Transfer-Encoding: 7bit", "", "<p>x</p>", "",
                   "--" + b + "--"}));
  EXPECT_EQ(Statuses, (Lines{"Encoding text", "Encoding text"}));
  auto& plain = dynamic_cast<TPsText&>(Message.Parts[0]);
  EXPECT_EQ(plain.ContentType(), "text/plain");
  EXPECT_EQ(plain.ContentTransfer(), "quoted-printable");
  EXPECT_EQ(plain.TextBody.Lines(), (Lines{"plain", ".dot"}));  // the stored lines stay as they are
}

// Text parts together with an attachment need two levels: the texts form a multipart/alternative
// with its own boundary, and that block is the first part of the outer multipart/mixed. The inner
// closing delimiter has to come before the next outer one.
TEST_F(MessageClientTest, TextPartsWithAttachment) {
  TempFile file("a.bin", "abc");
  Message.Parts.Add<TPsText>(TPsStringList{"one"});
  Message.Parts.Add<TPsText>(TPsStringList{"two"});
  Message.AddAttachment(file.Path());
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  const auto start = std::find(lines.begin(), lines.end(), "This is a multi-part message in MIME format");
  ASSERT_NE(start, lines.end());
  const std::string b = "=_NextPart_2rfkpostsadvnqw3nerasdf";
  const std::string alt = "=_NextPart_2altrfkpostsadvnqw3nerasdf";
  EXPECT_EQ(Lines(start, lines.end()),
            (Lines{"This is a multi-part message in MIME format", "", "--" + b,
                   "Content-Type: multipart/alternative; ", "        boundary=\"" + alt + "\"", "",
                   "--" + alt, "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "",
                   "one", "", "",
                   "--" + alt, "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "",
                   "two", "", "",
                   "--" + alt + "--", "", "--" + b,
                   "Content-Type: application/octet-stream;", "        name=\"a.bin\"",
                   "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                   "        filename=\"a.bin\"", "", "YWJj", "", "--" + b + "--"}));
  // One text for each part in the order of writing, so the nesting adds none of its own.
  EXPECT_EQ(Statuses, (Lines{"Encoding text", "Encoding text", "Encoding attachment"}));
}

// ---- Large attachments --------------------------------------------------------------

// Pseudo-random bytes, so that every Base64 character and every line position occurs.
std::string RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  // A 32-bit xorshift generator with a fixed start value, so each run gets the same bytes. The
  // start value must not be 0, because the shifts and XORs would then give 0 for ever.
  uint32_t state = 2463534242u;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return bytes;
}

// Strict Base64 decoding (RFC 4648 section 3.5: no characters outside the alphabet, "="
// only at the end, unused bits zero), so that only the canonical encoding of the decoded
// bytes is accepted. Throws std::invalid_argument otherwise.
std::string DecodeCanonicalBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Full groups of four are required even for the last one, so missing padding is refused; an
  // empty text passes and gives no bytes.
  if (text.size() % 4 != 0) throw std::invalid_argument("length not a multiple of 4");
  // Counts at most two closing "=". A third one, or one further inside, stays in the range of the
  // loop and is refused there as a character outside the alphabet.
  const size_t padding = text.size() >= 2 && text.compare(text.size() - 2, 2, "==") == 0 ? 2
                         : !text.empty() && text.back() == '=' ? 1 : 0;
  std::string bytes;
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const size_t value = alphabet.find(text[i]);
    if (value == std::string::npos) throw std::invalid_argument("character outside the alphabet");
    // Each character adds six bits at the low end. Bits already used move out at the top, which is
    // well defined for an unsigned type.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    // A byte is taken as soon as eight bits are held, and the cast drops the older bits above it.
    // "YWJj" holds 6, then 12 and gives "a" leaving 4, then 10 and gives "b" leaving 2, then 8 and
    // gives "c" leaving 0.
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>(bits >> held);
    }
  }
  // The bits left over before the padding must be zero. "Yw==" leaves four zero bits and decodes
  // to "c"; "Yx==" would give the same byte but leaves 0001 and is refused. This makes equal bytes
  // imply equal text.
  if ((bits & ((1u << held) - 1)) != 0) throw std::invalid_argument("unused bits are not zero");
  return bytes;
}

TEST_F(MessageClientTest, OneMebibyteAttachmentGoesOutAsItsBase64Lines) {
  // 1,048,576 bytes are 18,396 full lines of 57 bytes and 4 bytes more, so the last line is a
  // short one.
  const std::string content = RandomBytes(1 << 20);
  TempFile file("buyuk.bin", content);
  Message.AddAttachment(file.Path());
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  const auto headersEnd = std::find(lines.begin(), lines.end(), "        filename=\"buyuk.bin\"");
  ASSERT_NE(headersEnd, lines.end());
  ASSERT_EQ(*(headersEnd + 1), "");
  const Lines tail{"", "--=_NextPart_2rfkpostsadvnqw3nerasdf--"};
  // Makes sure that the range of Base64 lines built below does not end before it begins.
  ASSERT_GE(lines.end() - (headersEnd + 2), 2);
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), tail);
  const Lines base64(headersEnd + 2, lines.end() - 2);
  // Division rounded up: (1,048,576 + 56) / 57 gives 18,397 lines.
  ASSERT_EQ(base64.size(), (content.size() + 56) / 57);
  std::string text;
  for (size_t i = 0; i < base64.size(); ++i) {
    // Each line but the last must be full. The length of the last one is covered by the decoding,
    // which compares the whole content.
    if (i + 1 < base64.size()) {
      ASSERT_EQ(base64[i].size(), 76u) << "line " << i;
    }
    text += base64[i];
  }
  EXPECT_EQ(DecodeCanonicalBase64(text), content);
  EXPECT_EQ(WorkLevelAfter, 0);
}

// The peer takes 256 KiB of a 4 MiB attachment and resets the connection: the writing
// ends with the socket error, the socket is dropped, the work span is closed, and what
// arrived is the start of the message.
TEST_F(MessageClientTest, ResetInsideAnAttachmentEndsTheWritingWithTheSocketError) {
  // Sixteen times what the peer reads, so that the writer is still at work when the reset comes.
  const std::string content = RandomBytes(4 << 20);
  TempFile file("buyuk.bin", content);
  Message.AddAttachment(file.Path());
  const std::string received = SendTo([](pstest::TPeerSession& session) {
    session.ReadBytes(256 * 1024);
    session.Reset();
  });
  ASSERT_TRUE(Failure);
  try {
    // An exception of another type is not caught here; it leaves the test body and gtest reports
    // the failure.
    std::rethrow_exception(Failure);
  } catch (const EPsSocketError& e) {
    // Three codes are accepted, since the writer may notice the broken connection in more than one
    // way.
    EXPECT_THAT(e.SocketErrorCode, testing::AnyOf(10053, 10054, 10058));
  }
  // ConnectedAfter was stored before the test client closed its connection, so this shows that the
  // writer's failure had already dropped it.
  EXPECT_FALSE(ConnectedAfter);
  EXPECT_EQ(WorkLevelAfter, 0);
  EXPECT_EQ(Statuses, (Lines{"Encoding attachment"}));
  ASSERT_GE(received.size(), 256u * 1024);
  const size_t base64Start = received.find("filename=\"buyuk.bin\"\r\n\r\n");
  ASSERT_NE(base64Start, std::string::npos);
  // The text searched for is 24 characters long: 9 for filename=, 11 for the quoted name and 4 for
  // the two line ends. The Base64 text starts right after it.
  const std::string lines = received.substr(base64Start + 24);
  for (size_t at = 0; at + 78 <= lines.size(); at += 78) {
    ASSERT_EQ(lines.substr(at + 76, 2), "\r\n") << "line " << at / 78;
    ASSERT_EQ(DecodeCanonicalBase64(lines.substr(at, 76)), content.substr(at / 78 * 57, 57)) << "line " << at / 78;
  }
}

// Adding the attachment does not fail although the file is missing; the error comes in the
// writing, after the part's headers have gone out. The output then stops without data and without
// a closing delimiter.
TEST_F(MessageClientTest, MissingAttachmentFileEndsAfterThePartHeaders) {
  Message.AddAttachment("/nonexistent/folder/yok.txt");
  const Lines lines = WireLines(Send());
  ASSERT_TRUE(Failure);
  // Any standard exception is accepted, so the test does not depend on the type used for a file
  // that cannot be opened.
  EXPECT_THROW(std::rethrow_exception(Failure), std::exception);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(Lines(lines.end() - 7, lines.end()),
            (Lines{"--=_NextPart_2rfkpostsadvnqw3nerasdf", "Content-Type: application/octet-stream;",
                   "        name=\"yok.txt\"", "Content-Transfer-Encoding: base64",
                   "Content-Disposition: attachment;", "        filename=\"yok.txt\"", ""}));
  EXPECT_EQ(WorkLevelAfter, 0);
}

// The UU form has no place for text parts. The refusal comes while the headers are composed,
// before the first byte is written, so the peer receives nothing.
TEST_F(MessageClientTest, UuRefusalWritesNothing) {
  Message.SetEncoding(meUU);
  Message.Parts.Add<TPsText>();
  const std::string bytes = Send();
  ASSERT_TRUE(Failure);
  EXPECT_THROW(std::rethrow_exception(Failure), EPsMessageException);
  EXPECT_EQ(bytes, "");
}

// ---- Lines that would otherwise end the DATA text or forge header lines ------------

// The header block as the receiving server sees it: the lines up to the first empty line.
Lines HeaderBlock(const Lines& lines) {
  // Without an empty line the search gives the end, and all lines count as header.
  const auto end = std::find(lines.begin(), lines.end(), "");
  return Lines(lines.begin(), end);
}

// No line of the DATA text is the end mark, and no line holds a bare CR or LF.
void ExpectNoEarlyEnd(const std::string& bytes) {
  // The marks "<bare" and "<missing" are expected in the lines that WireLines returns for broken
  // line ends. If its marks change, these checks must change too, or they would pass without
  // testing anything.
  for (const std::string& line : WireLines(bytes)) {
    EXPECT_NE(line, ".");
    EXPECT_EQ(line.find("<bare"), std::string::npos) << line;
    EXPECT_EQ(line.find("<missing"), std::string::npos) << line;
  }
}

TEST_F(MessageClientTest, BodyLineBreaksCannotEndTheData) {
  Message.Body.Clear();
  // Each entry breaks its line in another way: CR LF, a bare LF and a bare CR. All become CR LF,
  // and the dot rule is applied to each line that results, so the three entries go out as eight
  // lines.
  Message.Body.AddStrings({"a\r\n.\r\nMAIL FROM:<x@evil>", "b\n.\nQUIT", "c\r.d"});
  const std::string bytes = Send();
  ASSERT_FALSE(Failure);
  ExpectNoEarlyEnd(bytes);
  const Lines lines = WireLines(bytes);
  EXPECT_EQ(Lines(lines.end() - 8, lines.end()),
            (Lines{"a", "..", "MAIL FROM:<x@evil>", "b", "..", "QUIT", "c", "..d"}));
}

TEST_F(MessageClientTest, HeaderValueBreaksCannotForgeHeaderLines) {
  Message.Subject = "hi\r\nBcc: victim@example.net\r\n\r\n.\r\nRSET";
  Message.ExtraHeaders.Add(".X-Dotted: 1");
  Message.ExtraHeaders.Add("X-Raw: a\nBcc: other@example.net");
  // An empty entry would also end the header block early. It must vanish, so that the entry after
  // it is still a header.
  Message.ExtraHeaders.Add("");
  Message.ExtraHeaders.Add("X-After-Empty: still a header");
  const std::string bytes = Send();
  ASSERT_FALSE(Failure);
  ExpectNoEarlyEnd(bytes);
  const Lines header = HeaderBlock(WireLines(bytes));
  for (const std::string& line : header) {
    // With start 0, rfind matches only at the beginning of the line, so a "Bcc:" after the leading
    // space of a continuation is accepted.
    EXPECT_EQ(line.rfind("Bcc:", 0), std::string::npos) << line;
    EXPECT_EQ(line.rfind("RSET", 0), std::string::npos) << line;
  }
  EXPECT_THAT(header, testing::Contains("Subject: hi"));
  EXPECT_THAT(header, testing::Contains(" Bcc: victim@example.net"));
  // The leading space already keeps this line from being the end mark, so its dot is not doubled,
  // unlike the one of "..X-Dotted" below.
  EXPECT_THAT(header, testing::Contains(" ."));
  EXPECT_THAT(header, testing::Contains("..X-Dotted: 1"));
  EXPECT_THAT(header, testing::Contains(" Bcc: other@example.net"));
  // Proves that the block did not end at the empty entry: the header added last is also the last
  // line before the real empty line.
  EXPECT_EQ(header.back(), "X-After-Empty: still a header");
}

TEST_F(MessageClientTest, AttachmentNameBreaksCannotForgeLines) {
  // The test needs a real file with such a name, which not each system allows; there it is skipped
  // and not failed.
  if (!pstest::FileNamesMayHoldLineBreaks()) GTEST_SKIP() << "no file name holds a line break here";
  TempFile file("kotu\n.\nQUIT", "abc");
  Message.AddAttachment(file.Path());
  const std::string bytes = Send();
  ASSERT_FALSE(Failure);
  ExpectNoEarlyEnd(bytes);
  const Lines lines = WireLines(bytes);
  EXPECT_THAT(lines, testing::Contains("        name=\"kotu"));
  EXPECT_THAT(lines, testing::Contains(" ."));
  EXPECT_THAT(lines, testing::Contains(" QUIT\""));
  // Contains compares whole lines, so the continuation " QUIT\"" does not count; only a line that
  // is exactly "QUIT" would fail the test.
  EXPECT_THAT(lines, testing::Not(testing::Contains("QUIT")));
}

TEST_F(MessageClientTest, QuotedPrintableTextPartsKeepTheRules) {
  // The locale's charset ISO-8859-1 takes the text in its own bytes.
  Message.Parts.Add<TPsText>(TPsStringList{msgtest::Cp1254("dünya"), ".nokta", "a\r\n.\r\nRSET"});
  Message.Parts.Add<TPsText>(TPsStringList{"second"});
  const std::string bytes = Send();
  ASSERT_FALSE(Failure);
  ExpectNoEarlyEnd(bytes);
  const Lines lines = WireLines(bytes);
  // Finds the header of the first text part; the seven lines from here are that header, the empty
  // line and the five lines of its text.
  const auto start = std::find(lines.begin(), lines.end(), "Content-Transfer-Encoding: quoted-printable");
  ASSERT_NE(start, lines.end());
  // Breaks inside an entry become real line ends and are not encoded as =0D=0A, so the dot rule
  // has to apply to the lines they create.
  EXPECT_EQ(Lines(start, start + 7),
            (Lines{"Content-Transfer-Encoding: quoted-printable", "", "d=FCnya", "..nokta", "a", "..", "RSET"}));
}

TEST_F(MessageClientTest, UueBeginLineWithBreaksCannotEndTheData) {
  if (!pstest::FileNamesMayHoldLineBreaks()) GTEST_SKIP() << "no file name holds a line break here";
  TempFile file("x\n.\nQUIT", "abc");
  // In this form the file name stands in the "begin" line of the data itself and not in a quoted
  // header parameter, so its breaks need handling there as well.
  Message.SetEncoding(meUU);
  Message.AddAttachment(file.Path());
  const std::string bytes = Send();
  ASSERT_FALSE(Failure);
  ExpectNoEarlyEnd(bytes);
  // Only the start of the line is compared, so the test leaves open how the rest of the name is
  // written.
  EXPECT_THAT(WireLines(bytes), testing::Contains(testing::StartsWith("begin 660 x")));
  EXPECT_THAT(WireLines(bytes), testing::Not(testing::Contains("QUIT")));
}

// Decodes the Q-form encoded words of an unfolded header value (RFC 2047); white space
// between two encoded words is dropped.
std::string DecodeQWords(const std::string& value) {
  // The first group is the charset, which is not used: the result keeps the bytes of that charset,
  // and the caller compares it with a text in the same one.
  static const std::regex word("=\\?([^?]+)\\?[Qq]\\?([^?]*)\\?=");
  std::string result;
  size_t last = 0;
  bool previousWasWord = false;
  for (auto it = std::sregex_iterator(value.begin(), value.end(), word); it != std::sregex_iterator(); ++it) {
    const std::string between = value.substr(last, static_cast<size_t>(it->position()) - last);
    // Space between two encoded words only separates them and is dropped; space next to plain text
    // belongs to the value. "a =?x?Q?b?= =?x?Q?c?=" therefore gives "a bc".
    if (!(previousWasWord && between.find_first_not_of(" \t") == std::string::npos)) result += between;
    const std::string text = (*it)[2];
    for (size_t i = 0; i < text.size(); ++i) {
      // In the Q form "_" stands for a space, since a real space would end the encoded word.
      // "Ay=FEe_Y" gives the bytes of "Ay", FE, "e", a space and "Y".
      if (text[i] == '_') result += ' ';
      else if (text[i] == '=' && i + 2 < text.size() + 0 + 1) {
        result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else result += text[i];
    }
    last = static_cast<size_t>(it->position() + it->length());
    previousWasWord = true;
  }
  // Adds the plain text after the last encoded word; a value without any encoded word comes back
  // unchanged, as last is then still 0.
  return result + value.substr(last);
}

TEST_F(MessageClientTest, LongTurkishSubjectKeepsTheHeaderBlockWhole) {
  // The handler replaces the locale's settings, so the result does not depend on the machine. With
  // "iso-8859-9" the texts of the message are taken as UTF-8 and converted for sending.
  Message.OnInitializeISO = [](TTransfer& kind, char& letter, std::string& charset) {
    kind = bit8;
    letter = 'Q';
    charset = "iso-8859-9";
  };
  const std::string subject = std::string("Gümüşhane Ağrı Iğdır Muş Çanakkale Şanlıurfa Kırşehir");
  Message.Subject = subject;
  const std::string bytes = Send();
  ASSERT_FALSE(Failure);
  ExpectNoEarlyEnd(bytes);
  const Lines lines = WireLines(bytes);
  const Lines header = HeaderBlock(lines);

  // Every header line present, in order; the block ends only at the empty line before the body.
  Lines names;
  std::string subjectValue;
  for (const std::string& line : header) {
    ASSERT_FALSE(line.empty());
    // A line that begins with a space or tab continues the header above it; the subject is joined
    // again with one space for each fold. All other lines must have a name and a colon.
    if (line[0] == ' ' || line[0] == '\t') {
      ASSERT_FALSE(names.empty()) << "continuation before any header";
      if (names.back() == "Subject") subjectValue += " " + line.substr(1);
      continue;
    }
    const size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    names.push_back(line.substr(0, colon));
    if (names.back() == "Subject") subjectValue = line.substr(colon + 1);
  }
  EXPECT_EQ(names, (Lines{"From", "Subject", "To", "Date", "X-Priority", "X-Library"}));
  // More lines than names means that at least one header was folded; without folding the test
  // would say nothing about it.
  EXPECT_GT(header.size(), names.size()) << "the subject is folded";
  // The number of header lines is also the index of the empty line after them, so the comparison
  // covers all that follows the block.
  EXPECT_EQ(Lines(lines.begin() + static_cast<long>(header.size()), lines.end()),
            (Lines{"", "Selam,", "", "..", "...iki", "son satir"}));
  // The decoded words are bytes of code page 1254, so the UTF-8 subject is converted before the
  // comparison.
  EXPECT_EQ(DecodeQWords(subjectValue.substr(subjectValue.find_first_not_of(' '))), msgtest::Cp1254(subject));
}

// ---- Texts outside ASCII ---------------------------------------------------------------

// The sends of the window: its handler sets the charset "iso-8859-9".
class ReaderFormsTest : public MessageClientTest {
protected:
  ReaderFormsTest() {
    // The transfer kind is left as the locale gives it; only the letter and the charset are
    // replaced.
    Message.OnInitializeISO = [](TTransfer&, char& letter, std::string& charset) {
      letter = 'Q';
      charset = "iso-8859-9";
    };
    Message.Body.Clear();
  }
  // The lines after the empty line that ends the header block.
  static Lines BodyOf(const Lines& lines) {
    const auto end = std::find(lines.begin(), lines.end(), "");
    // Without an empty line there is no body; the check also keeps end + 1 from going past the
    // end.
    return end == lines.end() ? Lines{} : Lines(end + 1, lines.end());
  }
};

// One byte of 0x80 or above is enough to put the whole body into quoted-printable. In ISO 8859-9
// "Ş" is DE, "ğ" is F0 and "ş" is FE. The leading dot is still doubled, and the empty line stays
// empty.
TEST_F(ReaderFormsTest, TurkishPlainBodyIsDeclaredAndQuotedPrintable) {
  Message.Body.AddStrings({std::string("Şubat raporu ektedir."), std::string(".nokta ğ"), "", std::string("Ayşe")});
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  ExpectHeaderLines(lines,
                    {"From: ali@example.com", "Subject: Merhaba", "To: veli@example.org", "Content-Type: text/plain;",
                     "\tcharset=\"iso-8859-9\"", "MIME-Version: 1.0", "Content-Transfer-Encoding: quoted-printable"},
                    {"X-Priority: 3", "X-Library: Postaci 1.0"});
  EXPECT_EQ(BodyOf(lines), (Lines{"=DEubat raporu ektedir.", "..nokta =F0", "", "Ay=FEe"}));
  EXPECT_EQ(Statuses, (Lines{"Encoding text"}));
}

// Tests both sides of the limit with ASCII text, so that only the length of the line can cause the
// encoding.
TEST_F(ReaderFormsTest, LinesLongerThan998BytesGoOutQuotedPrintable) {
  Message.Body.AddStrings({std::string(998, 'a')});
  Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  EXPECT_EQ(HeaderBlock(lines).size(), 6u) << "a line of 998 bytes goes out as it stands";
  EXPECT_EQ(BodyOf(lines), (Lines{std::string(998, 'a')}));

  Message.Body.Clear();
  Message.Body.AddStrings({std::string(999, 'a')});
  lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  EXPECT_THAT(HeaderBlock(lines), testing::Contains("Content-Transfer-Encoding: quoted-printable"));
  EXPECT_THAT(HeaderBlock(lines), testing::Contains("\tcharset=\"iso-8859-9\""));
  std::string decoded;
  for (const std::string& line : BodyOf(lines)) {
    ASSERT_LE(line.size(), 76u);
    // A "=" at the end of a line is a soft break: it is removed and the next line joined on. A "="
    // of the text itself would be written as =3D, so the two cannot be confused.
    decoded += line.back() == '=' ? line.substr(0, line.size() - 1) : line;
  }
  EXPECT_EQ(decoded, std::string(999, 'a'));
}

// One character outside code page 1254 anywhere puts the whole message into UTF-8: the
// subject's encoded words, the sender's name and the body's charset, and no character is
// lost or split between two encoded words.
TEST_F(ReaderFormsTest, TextOutsideTheCodePageSendsTheMessageInUtf8) {
  Message.Subject = "Привет 😀 Ελληνικά Şubat 日本語の件名がとても長い場合でも文字は分割されない";
  Message.From.Name = "Yılmaz, Ayşe";
  Message.Body.AddStrings({"Emoji 😀, Привет, naïve", "Şubat"});
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  const Lines header = HeaderBlock(lines);
  EXPECT_THAT(header, testing::Contains("\tcharset=\"utf-8\""));
  // The comma of the name lies inside the encoded word. Left outside and unquoted, it would
  // separate two addresses.
  EXPECT_THAT(header, testing::Contains("From: =?utf-8?B?WcSxbG1heiwgQXnFn2U=?= <ali@example.com>"));
  EXPECT_EQ(BodyOf(lines), (Lines{"Emoji =F0=9F=98=80, =D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82, na=C3=AFve", "=C5=9Eubat"}));
  // The subject's value unfolded: its first line and the continuation lines after it.
  std::string subject;
  bool inSubject = false;
  for (const std::string& line : header) {
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    // The order matters: a continuation is added while inSubject still describes the line before
    // it, and only then is the flag set for the current line.
    if (inSubject && continuation) subject += " " + line.substr(1);
    inSubject = line.rfind("Subject:", 0) == 0 || (inSubject && continuation);
    if (line.rfind("Subject:", 0) == 0) subject = line.substr(8);
  }
  // Each encoded word decodes to whole characters on its own.
  size_t start = 0;
  while ((start = subject.find("=?utf-8?Q?", start)) != std::string::npos) {
    // The search starts after the 10 characters of the opening. A word may begin with an encoded
    // byte, as in "?Q?=D0", and the "?=" formed there would otherwise be taken for the end of the
    // word.
    const size_t end = subject.find("?=", start + 10);
    ASSERT_NE(end, std::string::npos);
    // RFC 2047 allows an encoded word 75 characters, its opening and closing marks included; the 2
    // counts the closing "?=".
    EXPECT_LE(end + 2 - start, 75u);
    // Each word is decoded alone, because a character split over two words would be valid after
    // joining them but not in either word.
    EXPECT_TRUE(PsUtf8::IsValid(DecodeQWords(subject.substr(start, end + 2 - start)))) << subject.substr(start, end + 2 - start);
    start = end;
  }
  EXPECT_EQ(DecodeQWords(subject.substr(subject.find_first_not_of(' '))), Message.Subject);
}

// A text that is no UTF-8 is refused before anything of the message is written.
TEST_F(ReaderFormsTest, TextThatIsNoUtf8IsRefused) {
  // In UTF-8 the byte DE opens a sequence of two bytes, and "u" cannot be the second one.
  Message.Subject = "\xDE" "ubat";
  const std::string bytes = Send();
  ASSERT_TRUE(Failure);
  EXPECT_THROW_MSG(std::rethrow_exception(Failure), EPsMessageException,
                   "A text of the message is not valid UTF-8; nothing was sent.");
  EXPECT_EQ(bytes, "");
}

// One text and the charset label expected for it in the subject and in the body.
struct TCharsetCase {
  std::string Utf8;
  std::string Label;
};

class CharsetLabelTest : public ReaderFormsTest, public testing::WithParamInterface<TCharsetCase> {};

// Bytes 0x80-0x9F of code page 1254 are control characters in ISO 8859-9: a body and a
// subject holding one are labelled windows-1254; an attachment name is UTF-8 whatever the
// body's charset.
TEST_P(CharsetLabelTest, LabelFollowsTheBytes) {
  const std::string text = std::string(GetParam().Utf8);
  TempFile file("dosya.bin", "abc");
  TPsAttachment& part = Message.AddAttachment(file.Path());
  // The name given here takes the place of the file's own name, so the file on disk can keep a
  // plain ASCII one.
  part.AttachmentName = text;
  Message.Subject = text;
  Message.Body.Add(text);
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  const std::string label = GetParam().Label;
  EXPECT_THAT(lines, testing::Contains(testing::AllOf(testing::StartsWith("Subject: "),
                                                      testing::HasSubstr("=?" + label + "?Q?"))));
  EXPECT_THAT(lines, testing::Contains("\tcharset=\"" + label + "\""));
  // Only the start is compared, as the label is what matters here; the encoded values are compared
  // in full by AttachmentNameTest.
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("        name*=utf-8''")));
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("        filename*=utf-8''")));
}

// The letters of the first row have the same bytes in both charsets. The others hold characters
// that only windows-1254 has: the dash is 97, the euro sign 80, and the quotation marks are 84 and
// 93.
INSTANTIATE_TEST_SUITE_P(Texts, CharsetLabelTest,
                         testing::Values(TCharsetCase{"Şubat ğüşıöç", "iso-8859-9"},
                                         TCharsetCase{"Fatura — 12 €", "windows-1254"},
                                         TCharsetCase{"„alıntı“", "windows-1254"}));

// With an attachment the charset and the transfer encoding move from the message's header block to
// the text part. The same "Ş" appears as =DE in the body and as %C5%9E in the name, because names
// go out in UTF-8.
TEST_F(ReaderFormsTest, TurkishBodyWithAttachmentByteForByte) {
  TempFile file("kaynak.pdf", HundredBytes());
  Message.AddAttachment(file.Path()).AttachmentName = std::string("Şubat raporu.pdf");
  Message.Body.AddStrings({std::string("Şubat raporu ektedir."), std::string("Ayşe")});
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  ExpectHeaderLines(lines,
                    {"From: ali@example.com", "Subject: Merhaba", "To: veli@example.org",
                     "Content-Type: multipart/mixed; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"",
                     "MIME-Version: 1.0"},
                    {"X-Priority: 3", "X-Library: Postaci 1.0"});
  EXPECT_EQ(BodyOf(lines),
            (Lines{"This is a multi-part message in MIME format",
                   "",
                   "--=_NextPart_2rfkpostsadvnqw3nerasdf",
                   "Content-Type: text/plain;",
                   "\tcharset=\"iso-8859-9\"",
                   "Content-Transfer-Encoding: quoted-printable",
                   "",
                   "=DEubat raporu ektedir.",
                   "Ay=FEe",
                   "",
                   "--=_NextPart_2rfkpostsadvnqw3nerasdf",
                   "Content-Type: application/octet-stream;",
                   "        name*=utf-8''%C5%9Eubat%20raporu.pdf",
                   "Content-Transfer-Encoding: base64",
                   "Content-Disposition: attachment;",
                   "        filename*=utf-8''%C5%9Eubat%20raporu.pdf",
                   "",
                   HundredBytesLine1,
                   HundredBytesLine2,
                   "",
                   "--=_NextPart_2rfkpostsadvnqw3nerasdf--"}));
}

// A name and the parameter lines expected for it in Content-Type and in Content-Disposition, with
// CR LF between lines where the value is split.
struct TNameCase {
  std::string Name;  // UTF-8
  std::string NameLine;
  std::string FileNameLine;
};

class AttachmentNameTest : public ReaderFormsTest, public testing::WithParamInterface<TNameCase> {};

TEST_P(AttachmentNameTest, NameParametersByteForByte) {
  TempFile file("dosya.bin", "abc");
  Message.AddAttachment(file.Path()).AttachmentName = GetParam().Name;
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  // The parameter lines after each header's first line, joined by CR LF.
  const auto parameterLines = [&](const std::string& first, const std::string& next) {
    // Collects the lines between first and next. If first is missing the result is empty, so the
    // comparison fails and shows the expected text.
    auto line = std::find(lines.begin(), lines.end(), first);
    std::string joined;
    if (line == lines.end()) return joined;
    for (++line; line != lines.end() && *line != next; ++line) joined += (joined.empty() ? "" : "\r\n") + *line;
    return joined;
  };
  EXPECT_EQ(parameterLines("Content-Type: application/octet-stream;", "Content-Transfer-Encoding: base64"),
            GetParam().NameLine);
  // Content-Disposition is the last header of the part, so its parameters run up to the empty
  // line.
  EXPECT_EQ(parameterLines("Content-Disposition: attachment;", ""), GetParam().FileNameLine);
}

// ASCII names are quoted, with a backslash before each inner quote; others are percent-encoded
// without quotes. In the last row the first name line is exactly 78 columns with its ";". The word
// filename is four longer, so there the next letter would reach 82 and moves to the second
// section. Only section 0 names the charset.
INSTANTIATE_TEST_SUITE_P(
    Names, AttachmentNameTest,
    testing::Values(
        TNameCase{"rapor.pdf", "        name=\"rapor.pdf\"", "        filename=\"rapor.pdf\""},
        TNameCase{"q\"uote.txt", "        name=\"q\\\"uote.txt\"", "        filename=\"q\\\"uote.txt\""},
        TNameCase{"\"say\" \"hi\".txt", "        name=\"\\\"say\\\" \\\"hi\\\".txt\"",
                  "        filename=\"\\\"say\\\" \\\"hi\\\".txt\""},
        TNameCase{"Şubat raporu.pdf", "        name*=utf-8''%C5%9Eubat%20raporu.pdf",
                  "        filename*=utf-8''%C5%9Eubat%20raporu.pdf"},
        TNameCase{"ö\"z(1)=%x?.txt", "        name*=utf-8''%C3%B6%22z%281%29%3D%25x%3F.txt",
                  "        filename*=utf-8''%C3%B6%22z%281%29%3D%25x%3F.txt"},
        TNameCase{"€ fatura.pdf", "        name*=utf-8''%E2%82%AC%20fatura.pdf",
                  "        filename*=utf-8''%E2%82%AC%20fatura.pdf"},
        TNameCase{"Şubat 📊.pdf", "        name*=utf-8''%C5%9Eubat%20%F0%9F%93%8A.pdf",
                  "        filename*=utf-8''%C5%9Eubat%20%F0%9F%93%8A.pdf"},
        // RFC 2231 3: past 78 columns the value goes out in numbered sections, each on a
        // line of its own and none ending inside a character.
        TNameCase{"отчет за февраль по продажам.pdf",
                  "        name*0*=utf-8''%D0%BE%D1%82%D1%87%D0%B5%D1%82%20%D0%B7%D0%B0%20%D1%84;\r\n"
                  "        name*1*=%D0%B5%D0%B2%D1%80%D0%B0%D0%BB%D1%8C%20%D0%BF%D0%BE%20%D0%BF;\r\n"
                  "        name*2*=%D1%80%D0%BE%D0%B4%D0%B0%D0%B6%D0%B0%D0%BC.pdf",
                  "        filename*0*=utf-8''%D0%BE%D1%82%D1%87%D0%B5%D1%82%20%D0%B7%D0%B0%20;\r\n"
                  "        filename*1*=%D1%84%D0%B5%D0%B2%D1%80%D0%B0%D0%BB%D1%8C%20%D0%BF%D0%BE;\r\n"
                  "        filename*2*=%20%D0%BF%D1%80%D0%BE%D0%B4%D0%B0%D0%B6%D0%B0%D0%BC.pdf"}));

// A body line that holds the boundary would end the text part early in every reader: the
// message then uses a boundary of its own in the header and in every delimiter line.
TEST_F(ReaderFormsTest, BodyHoldingTheBoundaryGetsABoundaryOfItsOwn) {
  TempFile file("a.bin", "abc");
  Message.AddAttachment(file.Path());
  const std::string forged = "--=_NextPart_2rfkpostsadvnqw3nerasdf";
  // The forged delimiter is followed by a header and an empty line, so a reader that took it for
  // real would show "sahte" as an HTML part.
  Message.Body.AddStrings({"ilk", forged, "Content-Type: text/html", "", "sahte"});
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  ASSERT_GE(lines.size(), 4u);
  std::smatch match;
  // A named copy, because match keeps iterators into the string it was matched against. Index 3 is
  // the line after From, Subject and To.
  const std::string next = lines[3];
  ASSERT_TRUE(std::regex_match(
      next, match,
      std::regex("Content-Type: multipart/mixed; boundary=\"(=_NextPart_2rfkpostsadvnqw3nerasdf_[A-Za-z0-9]{16})\"")))
      << next;
  const std::string boundary = match[1];
  // The forged line goes out unchanged; it no longer ends the part, since the real delimiters
  // carry 16 more characters after an underscore.
  EXPECT_EQ(BodyOf(lines),
            (Lines{"This is a multi-part message in MIME format", "", "--" + boundary, "Content-Type: text/plain",
                   "Content-Transfer-Encoding: 7bit", "", "ilk", forged, "Content-Type: text/html", "", "sahte", "",
                   "--" + boundary, "Content-Type: application/octet-stream;", "        name=\"a.bin\"",
                   "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                   "        filename=\"a.bin\"", "", "YWJj", "", "--" + boundary + "--"}));
  // A second message draws another boundary.
  const Lines again = WireLines(Send());
  EXPECT_THAT(again, testing::Not(testing::Contains(next)));
}

// Only the parts that need it are encoded, so "1.250" stays readable. The space between the euro
// sign and the last word is written as "_" inside the encoded word, because a reader drops spaces
// between neighbouring encoded words.
TEST_F(ReaderFormsTest, SubjectWithDashAndEuroIsLabelledWindows1254) {
  Message.Subject = std::string("Fatura — 1.250 € ödendi");
  const Lines header = HeaderBlock(WireLines(Send()));
  ASSERT_FALSE(Failure);
  EXPECT_EQ(header[1], "Subject: Fatura =?windows-1254?Q?=97?= 1.250 =?windows-1254?Q?=80_=F6dendi?=");
}

// A word of 131,000 letters has no space to fold at, so although it is ASCII it has to be split
// into encoded words.
TEST_F(ReaderFormsTest, NoHeaderLineIsLongerThan998Bytes) {
  const std::string word(131000, 'k');
  Message.Subject = "Konu: " + word + " son";
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  const Lines header = HeaderBlock(lines);
  std::string subjectValue;
  bool inSubject = false;
  for (const std::string& line : header) {
    ASSERT_LE(line.size(), 998u);
    if (line.rfind("Subject: ", 0) == 0) {
      inSubject = true;
      subjectValue = line.substr(9);
    } else if (inSubject && (line[0] == ' ' || line[0] == '\t')) {
      subjectValue += " " + line.substr(1);
    } else {
      inSubject = false;
    }
  }
  // The short first word stays plain, and the encoding begins with the long one.
  EXPECT_EQ(subjectValue.rfind("Konu: =?iso-8859-9?Q?kkk", 0), 0u) << subjectValue.substr(0, 40);
  EXPECT_EQ(DecodeQWords(subjectValue), Message.Subject);
  // A long word that folds within the limit stays as it is.
  Message.Subject = std::string(900, 'k');
  // On a continuation line of its own the word takes 901 bytes with the leading space, which is
  // below the limit, so no encoding is needed.
  EXPECT_THAT(HeaderBlock(WireLines(Send())), testing::Contains(" " + std::string(900, 'k')));
}

// The identifier is stored without angle brackets, and the writer adds them. The other tests leave
// it empty and therefore expect no such header.
TEST_F(ReaderFormsTest, MessageIdFollowsTheDate) {
  Message.MessageId = "18c4f2a3b5d60.0123456789abcdef@example.com";
  const Lines lines = WireLines(Send());
  ASSERT_FALSE(Failure);
  ExpectHeaderLines(lines, {"From: ali@example.com", "Subject: Merhaba", "To: veli@example.org"},
                    {"Message-ID: <18c4f2a3b5d60.0123456789abcdef@example.com>", "X-Priority: 3",
                     "X-Library: Postaci 1.0"});
}

// The address must stay plain ASCII outside the encoded word, or it could not be read as an
// address; "ş" is FE and "ı" is FD.
TEST_F(ReaderFormsTest, SenderNameIsEncodedAndTheAddressKept) {
  Message.From.Name = std::string("Ayşe Yılmaz");
  Message.From.Address = "ayse@example.com.tr";
  const Lines header = HeaderBlock(WireLines(Send()));
  ASSERT_FALSE(Failure);
  EXPECT_EQ(header[0], "From: =?iso-8859-9?Q?Ay=FEe_Y=FDlmaz?= <ayse@example.com.tr>");
}

}  // namespace
