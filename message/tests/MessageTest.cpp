/*
 * Exercises a message object in memory: its date when composed, its reset, the choice of
 * attachment encoder, its parts and their headers, and the stack of MIME boundaries. Each test
 * builds its own object, so no state passes from one to another and they can run in any order.
 * They drive the setters and the part list first, then read the outcome back through getters,
 * header lines and counts. The part totals are read only after RecountParts. The files named as
 * attachments are never created here, so only their path texts matter.
 */
#include "PsMessage.h"

#include "PsException.h"
#include "PsInternetDate.h"
#include "PsMessageHeaders.h"
#include "PsTestAssertions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The rest of a new message's header (normal priority, no optional lines, MIME once a part
// is added, encoded words for a Turkish subject) is checked line by line by
// MessageHeadersTest's ComposeHeadersTest, whose fixture starts from a new message.
TEST(Message, NewMessageIsDatedWhenItIsComposed) {
  TPsMessage message;
  message.From.Address = "ali@example.com";
  message.Recipients.AddressesFromText("veli@example.org");
  // The clock is read on both sides of composing, since the second may change in between. If it
  // reads 10:00:01 here and ticks before the header is built, the header says 10:00:02 and matches
  // the later reading instead.
  const std::string before = FormatInternetDate(NowLocal(), false);
  const std::string date = ComposeHeaders(message)->HeaderValue("Date");
  const std::string after = FormatInternetDate(NowLocal(), false);
  EXPECT_TRUE(date == before || date == after) << date << " not within " << before << " .. " << after;
}

// The fields are filled before the reset because those of a new message may be empty already, and
// the checks would then pass without any clearing.
TEST(Message, ResetClearsFieldsAndPartsButKeepsSettings) {
  TPsMessage message;
  message.SetEncoding(meUU);
  // Must follow SetEncoding, which picks an attachment encoding itself: in the reverse order meUU
  // would replace "XXE" with "UUE". Being different from that choice, "XXE" also shows that the
  // reset does not derive the value again from the encoding.
  message.SetAttachmentEncoding("XXE");
  message.NoEncode = true;
  bool handlerCalled = false;
  message.OnInitializeISO = [&](TTransfer&, char&, std::string&) { handlerCalled = true; };

  message.From.SetText("a@b.c");
  message.Sender.SetText("s@b.c");
  message.ReceiptRecipient.SetText("r@b.c");
  message.Recipients.AddressesFromText("x@y.z, w@y.z");
  message.CCList.AddressesFromText("c@y.z");
  message.BccList.AddressesFromText("b@y.z");
  message.ReplyTo.AddressesFromText("rt@y.z");
  message.Subject = "subject";
  message.Organization = "org";
  message.References = "<ref@x>";
  message.ContentType = "text/plain";
  message.CharSet = "iso-8859-9";
  message.ContentTransferEncoding = "8bit";
  message.ContentDisposition = "inline";
  message.Priority = mpHighest;
  message.Date = EncodeDateTime(2003, 3, 5);
  message.NewsGroups.Add("comp.test");
  message.RawHeaders.Add("X-Raw: 1");
  message.ExtraHeaders.SetHeader("X-Mailer", "test");
  message.BoundaryStack.Push("b1");
  message.Body.Add("line");
  message.AddAttachment("/tmp/one.txt");
  message.AddAttachment("/tmp/two.txt");

  message.ResetMessage();

  EXPECT_EQ(message.From.Address, "");
  EXPECT_EQ(message.From.Name, "");
  EXPECT_EQ(message.Sender.Text(), "");
  EXPECT_EQ(message.ReceiptRecipient.Text(), "");
  EXPECT_EQ(message.Recipients.Count(), 0);
  EXPECT_EQ(message.CCList.Count(), 0);
  EXPECT_EQ(message.BccList.Count(), 0);
  EXPECT_EQ(message.ReplyTo.Count(), 0);
  EXPECT_EQ(message.Subject, "");
  EXPECT_EQ(message.Organization, "");
  EXPECT_EQ(message.References, "");
  EXPECT_EQ(message.ContentType, "");
  EXPECT_EQ(message.CharSet, "");
  EXPECT_EQ(message.ContentTransferEncoding, "");
  EXPECT_EQ(message.ContentDisposition, "");
  EXPECT_EQ(message.Priority, mpNormal);
  // The date set above is gone: a message without its own date, with Date at 0, takes the current
  // time.
  EXPECT_TRUE(message.UseNowForDate());
  EXPECT_EQ(message.NewsGroups.Count(), 0);
  EXPECT_EQ(message.RawHeaders.Count(), 0);
  EXPECT_EQ(message.ExtraHeaders.Count(), 0);
  EXPECT_EQ(message.BoundaryStack.Count(), 0);
  EXPECT_EQ(message.Body.Count(), 0);
  EXPECT_EQ(message.Parts.Count(), 0);

  EXPECT_EQ(message.Encoding(), meUU);
  EXPECT_EQ(message.AttachmentEncoding(), "XXE");
  EXPECT_TRUE(message.NoEncode);
  // Firing the event afterwards shows that the handler kept is the one installed above, not merely
  // that some handler is present.
  ASSERT_TRUE(message.OnInitializeISO);
  TTransfer kind = bit8;
  char letter = 'Q';
  std::string charset;
  message.FireInitializeIso(kind, letter, charset);
  EXPECT_TRUE(handlerCalled);
}

TEST(Message, EncodingSelectsTheAttachmentEncoding) {
  TPsMessage message;
  message.SetEncoding(meUU);
  EXPECT_EQ(message.AttachmentEncoding(), "UUE");
  message.SetEncoding(meMIME);
  EXPECT_EQ(message.AttachmentEncoding(), "MIME");
}

TEST(Message, UnknownAttachmentEncodingKeepsThePreviousOne) {
  TPsMessage message;
  message.SetAttachmentEncoding("XXE");
  EXPECT_EQ(message.AttachmentEncoding(), "XXE");
  // The address is compared as well as the name, so a failed change that swapped the encoder but
  // left the name alone would be noticed.
  const TPsMessageEncoderInfo* before = &message.Parts.EncoderInfo();
  EXPECT_THROW_MSG(message.SetAttachmentEncoding("BINHEX"), EPsException, "Message encoder not found: BINHEX");
  EXPECT_EQ(message.AttachmentEncoding(), "XXE");
  EXPECT_EQ(&message.Parts.EncoderInfo(), before);
}

// The name is what follows the last slash, backslash or drive colon, on whichever platform the
// test runs: "C:report.txt" gives "report.txt". A path with none of these is the name itself. The
// part's header entries start out empty.
TEST(Message, AddAttachmentAnnouncesTheFileNamePart) {
  struct Case {
    std::string Path, Name;
  };
  const Case cases[] = {{"C:\\a\\b\\report.txt", "report.txt"},
                        {"report.txt", "report.txt"},
                        {"C:report.txt", "report.txt"},
                        {"/home/u/dokumler/rapor.pdf", "rapor.pdf"}};
  TPsMessage message;
  for (const Case& c : cases) {
    TPsAttachment& part = message.AddAttachment(c.Path);
    EXPECT_EQ(part.SourcePath, c.Path);
    EXPECT_EQ(part.AttachmentName, c.Name);
    EXPECT_EQ(part.ContentType(), "");
    EXPECT_EQ(part.ContentTransfer(), "");
    EXPECT_EQ(part.ContentDisposition(), "");
    EXPECT_EQ(&message.Parts[message.Parts.Count() - 1], &part);  // appended last
  }
}

// A related part still counts as an attachment: of five parts, two are texts and three are
// attachments, and b.png, the one with a Content-ID value, is in both the 3 and the 1.
TEST(Message, RecountPartsCountsTextAttachmentAndRelatedParts) {
  TPsMessage message;
  message.Parts.Add<TPsText>();
  message.AddAttachment("a.txt");
  message.AddAttachment("b.png").ExtraHeaders.SetHeader("Content-ID", "<img1>");
  message.Parts.Add<TPsText>(TPsStringList{"alternative"});
  message.AddAttachment("c.txt").ExtraHeaders.Add("Content-ID:");  // empty value: not related
  message.Parts.RecountParts();
  EXPECT_EQ(message.Parts.TextPartTotal(), 2);
  EXPECT_EQ(message.Parts.AttachmentTotal(), 3);
  EXPECT_EQ(message.Parts.RelatedPartTotal(), 1);
  EXPECT_EQ(message.AttachmentTotal(), 3);  // the layout the encoder registry reads

  message.ResetMessage();
  // Recounting has to start from zero: adding to the earlier totals would leave 2, 3 and 1 for a
  // message that has no parts.
  message.Parts.RecountParts();
  EXPECT_EQ(message.Parts.TextPartTotal(), 0);
  EXPECT_EQ(message.Parts.AttachmentTotal(), 0);
  EXPECT_EQ(message.Parts.RelatedPartTotal(), 0);
}

// Adding the base type compiles and is refused only at run time. The count of 0 shows that the
// refused part leaves no entry behind.
TEST(Message, BasePartCannotBeCreated) {
  TPsMessage message;
  EXPECT_THROW_MSG(message.Parts.Add<TPsMessagePart>(), EPsCanNotCreateMessagePart, "TPsMessagePart can not be created.  Use descendant classes. ");
  EXPECT_EQ(message.Parts.Count(), 0);
}

TEST(Message, PartHeaderPropertiesReadAndWriteTheirEntries) {
  TPsMessage message;
  TPsAttachment& part = message.AddAttachment("x.png");
  part.SetContentType("image/png");
  part.SetContentTransfer("base64");
  part.SetContentDisposition("inline");
  EXPECT_EQ(part.PartHeaders.Lines(), (std::vector<std::string>{"Content-Type: image/png",
                                                                "Content-Transfer-Encoding: base64",
                                                                "Content-Disposition: inline"}));
  EXPECT_EQ(part.ContentType(), "image/png");
  // Setting an empty value removes the whole entry, so no bare "Content-Type:" line stays behind.
  // The getter returns an empty text for a missing entry.
  part.SetContentType("");
  EXPECT_EQ(part.PartHeaders.IndexOfHeader("Content-Type"), -1);
  EXPECT_EQ(part.ContentType(), "");
}

TEST(Message, DateAndUseNowForDate) {
  TPsMessage message;
  message.Date = EncodeDateTime(2003, 3, 5, 14, 3, 9);
  EXPECT_FALSE(message.UseNowForDate());
  message.SetUseNowForDate(false);  // leaves a set date alone
  EXPECT_EQ(message.Date, EncodeDateTime(2003, 3, 5, 14, 3, 9));
  // Turning this on discards the stored date, so 14:03:09 is lost, whereas passing false above
  // kept it.
  message.SetUseNowForDate(true);
  EXPECT_EQ(message.Date, 0);
  EXPECT_TRUE(message.UseNowForDate());
}

TEST(Message, FireInitializeIsoWithoutHandlerChangesNothing) {
  TPsMessage message;
  TTransfer kind = bit7;
  char letter = 'Q';
  // Starts non-empty so that clearing it would show. The arguments go by reference for a handler
  // to overwrite, and without one the caller's values must come back as they were.
  std::string charset = "x";
  message.FireInitializeIso(kind, letter, charset);
  EXPECT_EQ(kind, bit7);
  EXPECT_EQ(letter, 'Q');
  EXPECT_EQ(charset, "x");
}

TEST(MIMEBoundary, PushesOnTopUnlessEmptyOrEqualToTop) {
  TPsMIMEBoundary stack;
  EXPECT_EQ(stack.Boundary(), "");
  // An empty boundary is not stored: it would look the same as the empty text that Boundary()
  // returns for an empty stack.
  stack.Push("");
  EXPECT_EQ(stack.Count(), 0);
  stack.Push("outer");
  stack.Push("inner");
  EXPECT_EQ(stack.Boundary(), "inner");
  // The comparison with the top ignores case, so "INNER" counts as "inner" again and the depth
  // stays 2. One Pop is then enough to reach "outer".
  stack.Push("INNER");
  EXPECT_EQ(stack.Count(), 2);
  EXPECT_TRUE(stack.NewBoundary);
  stack.Pop();
  EXPECT_EQ(stack.Boundary(), "outer");
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
}

}  // namespace
