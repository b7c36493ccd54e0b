#include "PsMessageHeaders.h"

#include "MessageTestSupport.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsTestAssertions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using msgtest::ScopedZone;
using Lines = std::vector<std::string>;

const std::string MixedType = "multipart/mixed; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"";

// The message the send command builds: sender, one recipient, subject, a fixed date.
class ComposeHeadersTest : public testing::Test {
protected:
  // POSIX zone strings count westward as positive, so XXX-2 lies two hours east of UTC and gives
  // the +0200 of the expected dates.
  ComposeHeadersTest() : Zone("XXX-2") {
    Message.From.Address = "ali@example.com";
    Message.Recipients.AddressesFromText("veli@example.org");
    Message.Subject = "Hello";
    Message.Date = EncodeDateTime(2003, 3, 5, 14, 3, 9);
  }
  Lines Compose() { return ComposeHeaders(Message)->Lines(); }
  // Declared before Message, so the zone is in force before the message is built and is restored
  // after the message is gone.
  ScopedZone Zone;
  TPsMessage Message;
};

const std::string FixedDate = "Date: Wed, 5 Mar 2003 14:03:09 +0200";

TEST_F(ComposeHeadersTest, PlainMessageGivesSixLines) {
  EXPECT_EQ(Compose(), (Lines{"From: ali@example.com", "Subject: Hello", "To: veli@example.org", FixedDate,
                              "X-Priority: 3", "X-Library: Postaci 1.0"}));
}

TEST_F(ComposeHeadersTest, AttachmentAddsContentTypeAndMimeVersion) {
  Message.AddAttachment("/tmp/a.txt");
  const Lines lines = Compose();
  EXPECT_EQ(lines, (Lines{"From: ali@example.com", "Subject: Hello", "To: veli@example.org",
                          "Content-Type: " + MixedType, "MIME-Version: 1.0", FixedDate, "X-Priority: 3",
                          "X-Library: Postaci 1.0"}));
  // The name with its colon and space takes 14 characters and the value 62, so the header has 76
  // and stays on one line.
  EXPECT_EQ(lines[3].size(), 76u);
  // The chosen type is written back to the message, so the second composition below starts from a
  // filled field and must still give the same lines.
  EXPECT_EQ(Message.ContentType, MixedType);
  // Composing again gives the same header.
  EXPECT_EQ(Compose(), lines);
}

TEST_F(ComposeHeadersTest, ContentTypeFollowsThePartCounters) {
  struct Case {
    int Texts, Attachments, Related;
    std::string Type;
  };
  // Two texts make alternatives, a text with an attachment is mixed, and one related part is
  // enough for multipart/related even beside an ordinary attachment.
  const Case cases[] = {
      {2, 0, 0, "multipart/alternative; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\""},
      {1, 1, 0, MixedType},
      {0, 2, 1, "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_2relrfksadvnqpostw3nerasdf\""},
  };
  for (const Case& c : cases) {
    Message.Parts.Clear();
    // The previous case left its own type in this field; clearing it makes the parts decide again.
    Message.ContentType.clear();
    for (int i = 0; i < c.Texts; ++i) Message.Parts.Add<TPsText>();
    for (int i = 0; i < c.Attachments; ++i) {
      TPsAttachment& part = Message.AddAttachment("f" + std::to_string(i));
      // A Content-ID makes an attachment count as related: in the last case i = 0 gets <id0> and i
      // = 1 stays an ordinary attachment.
      if (i < c.Related) part.ExtraHeaders.SetHeader("Content-ID", "<id" + std::to_string(i) + ">");
    }
    ComposeHeaders(Message);
    EXPECT_EQ(Message.ContentType, c.Type);
  }
}

TEST_F(ComposeHeadersTest, PriorityIsOrdinalPlusOne) {
  const std::pair<TPsMessagePriority, std::string> cases[] = {
      {mpHighest, "1"}, {mpHigh, "2"}, {mpNormal, "3"}, {mpLow, "4"}, {mpLowest, "5"}};
  for (const auto& [priority, text] : cases) {
    Message.Priority = priority;
    EXPECT_EQ(ComposeHeaders(Message)->HeaderValue("X-Priority"), text);
  }
}

TEST_F(ComposeHeadersTest, EmptyFieldsGiveNoLine) {
  Message.Subject.clear();
  Message.Recipients.Clear();
  const auto headers = ComposeHeaders(Message);
  EXPECT_EQ(headers->IndexOfHeader("Subject"), -1);
  EXPECT_EQ(headers->IndexOfHeader("To"), -1);
  // The six lines of the plain message less Subject and To: From, Date, X-Priority and X-Library
  // remain.
  EXPECT_EQ(headers->Count(), 4);
}

TEST_F(ComposeHeadersTest, EveryFieldInItsPlace) {
  Message.CCList.AddressesFromText("c@example.org");
  // The blind copy address has no line in the expected list, so the comparison fails if it shows
  // up in the headers.
  Message.BccList.AddressesFromText("hidden@example.org");
  Message.NewsGroups.AddStrings({"comp.a", "comp.b"});
  Message.ContentType = "text/plain";
  Message.ContentTransferEncoding = "8bit";
  Message.Sender.SetText("Sec <s@example.com>");
  Message.ReplyTo.AddressesFromText("r@example.com");
  Message.Organization = "Org";
  Message.ReceiptRecipient.Address = "n@example.com";
  Message.References = "<a@b>";
  EXPECT_EQ(Compose(), (Lines{"From: ali@example.com", "Subject: Hello", "To: veli@example.org",
                              "Cc: c@example.org", "Newsgroups: comp.a,comp.b", "Content-Type: text/plain",
                              "Content-Transfer-Encoding: 8bit", "Sender: Sec <s@example.com>",
                              "Reply-To: r@example.com", "Organization: Org",
                              "Disposition-Notification-To: n@example.com", "References: <a@b>", FixedDate,
                              "X-Priority: 3", "X-Library: Postaci 1.0"}));
}

TEST_F(ComposeHeadersTest, UuEncodingWritesNoMimeLines) {
  Message.SetEncoding(meUU);
  Message.ContentType = "text/plain";
  Message.ContentTransferEncoding = "8bit";
  // An attachment is accepted under UU, yet neither it nor the two fields set by hand may produce
  // a MIME line.
  Message.AddAttachment("/tmp/a.txt");
  const auto headers = ComposeHeaders(Message);
  EXPECT_EQ(headers->IndexOfHeader("Content-Type"), -1);
  EXPECT_EQ(headers->IndexOfHeader("MIME-Version"), -1);
  EXPECT_EQ(headers->IndexOfHeader("Content-Transfer-Encoding"), -1);
}

TEST_F(ComposeHeadersTest, UuEncodingRefusesTextAndRelatedParts) {
  Message.SetEncoding(meUU);
  Message.Parts.Add<TPsText>();
  EXPECT_THROW_MSG(ComposeHeaders(Message), EPsMessageException, "Invalid Encoding. UU only allows Body and Attachments");
  // Without this the text part would still raise the exception, and the related attachment would
  // not be tested on its own.
  Message.Parts.Clear();
  Message.AddAttachment("x").ExtraHeaders.SetHeader("Content-ID", "<x>");
  EXPECT_THROW_MSG(ComposeHeaders(Message), EPsMessageException, "Invalid Encoding. UU only allows Body and Attachments");
}

TEST_F(ComposeHeadersTest, CharSetGoesOnALineOfItsOwn) {
  Message.ContentType = "text/plain";
  Message.CharSet = "iso-8859-9";
  const auto headers = ComposeHeaders(Message);
  const int32_t i = headers->IndexOfHeader("Content-Type");
  // The lines at i and i + 1 are read directly below, so a missing header, reported as -1, has to
  // stop the test here.
  ASSERT_GE(i, 0);
  EXPECT_EQ((*headers)[i], "Content-Type: text/plain;");
  EXPECT_EQ((*headers)[i + 1], "\tcharset=\"iso-8859-9\"");

  Message.ContentType.clear();
  EXPECT_EQ(ComposeHeaders(Message)->HeaderValue("Content-Type"), "charset=\"iso-8859-9\"");
}

TEST_F(ComposeHeadersTest, RawHeadersFirstExtraHeadersLast) {
  // The raw Subject is overwritten where it stands, second in the list, while From, which has no
  // raw line, is added behind it. The raw Cc disappears together with its continuation line
  // because CCList is empty.
  Message.RawHeaders.AddStrings({"X-First: 1", "Subject: raw", "Cc: old@example.org", " old continuation"});
  // Extra headers are appended after the composed ones: this Date follows the composed Date and
  // does not replace it.
  Message.ExtraHeaders.SetHeader("Date", "extra date");
  Message.ExtraHeaders.SetHeader("X-Mailer", "Mailer");
  EXPECT_EQ(Compose(), (Lines{"X-First: 1", "Subject: Hello", "From: ali@example.com", "To: veli@example.org",
                              FixedDate, "X-Priority: 3", "X-Library: Postaci 1.0", "Date: extra date",
                              "X-Mailer: Mailer"}));
}

TEST_F(ComposeHeadersTest, LongSubjectIsFolded) {
  // The text has 80 characters, 89 with the header name, so it cannot fit the 78 checked below.
  // HeaderValue must join the folded pieces back into exactly this text.
  Message.Subject = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  const auto headers = ComposeHeaders(Message);
  const int32_t i = headers->IndexOfHeader("Subject");
  ASSERT_GE(i, 0);
  EXPECT_LE((*headers)[i].size(), 78u);
  EXPECT_EQ((*headers)[i + 1][0], ' ');
  EXPECT_EQ(headers->HeaderValue("Subject"), Message.Subject);
}

TEST_F(ComposeHeadersTest, InitializeIsoHandlerSetsTheCharsetOnly) {
  TTransfer seenKind = iso2022jp;
  char seenLetter = '?';
  std::string seenCharset;
  Message.OnInitializeISO = [&](TTransfer& kind, char& letter, std::string& charset) {
    seenKind = kind;
    seenLetter = letter;
    seenCharset = charset;
    charset = "iso-8859-9";
  };
  Message.Subject = std::string("Merhaba dünya");
  const auto headers = ComposeHeaders(Message);

  TTransfer kind = bit7;
  char letter = 0;
  std::string charset;
  DefaultIsoSettings(kind, letter, charset);
  EXPECT_EQ(seenKind, kind);
  EXPECT_EQ(seenLetter, letter);
  EXPECT_EQ(seenCharset, charset);
  EXPECT_EQ(headers->HeaderValue("Subject"),
            EncodeHeaderText(msgtest::Cp1254(Message.Subject), "", letter, kind, "iso-8859-9"));
  EXPECT_NE(headers->HeaderValue("Subject").find("=?iso-8859-9?"), std::string::npos);
}

TEST_F(ComposeHeadersTest, TurkishSubjectWithTheWindowsSettings) {
  // The settings of a Turkish system with the window's handler: bit8, "Q", iso-8859-9.
  Message.OnInitializeISO = [](TTransfer& kind, char& letter, std::string& charset) {
    kind = bit8;
    letter = 'Q';
    charset = "iso-8859-9";
  };
  Message.Subject = std::string("Merhaba dünya");
  EXPECT_EQ(ComposeHeaders(Message)->HeaderValue("Subject"), "Merhaba =?iso-8859-9?Q?d=FCnya?=");
  Message.Subject = std::string("Gül Dünya");
  EXPECT_EQ(ComposeHeaders(Message)->HeaderValue("Subject"), "=?iso-8859-9?Q?G=FCl_D=FCnya?=");
}

TEST_F(ComposeHeadersTest, WithoutHandlerTheDefaultCharsetIsNamed) {
  TTransfer kind = bit7;
  char letter = 0;
  std::string charset;
  DefaultIsoSettings(kind, letter, charset);
  Message.Subject = std::string("dünya");
  EXPECT_NE(ComposeHeaders(Message)->HeaderValue("Subject").find("=?" + charset + "?"), std::string::npos);
}

TEST_F(ComposeHeadersTest, ZeroDateUsesTheCurrentTime) {
  Message.Date = 0;
  // The clock may move on to the next second while composing, so the time is formatted on both
  // sides of the call and either text is accepted.
  const std::string before = FormatInternetDate(NowLocal(), false);
  const std::string date = ComposeHeaders(Message)->HeaderValue("Date");
  const std::string after = FormatInternetDate(NowLocal(), false);
  EXPECT_TRUE(date == before || date == after) << date << " not within " << before << " .. " << after;
  // Checked separately, since the two reference texts would carry the same wrong offset if the
  // zone were not applied.
  EXPECT_EQ(date.substr(date.size() - 5), "+0200");
}

}  // namespace
