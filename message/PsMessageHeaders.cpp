/*
 * Builds the header list of a message and decides in which form its text is sent. ComposeHeaders
 * refreshes the part totals, checks them against the encoding, chooses boundaries and sets the
 * MIME content type before it fills the list, since each step reads what earlier ones left in the
 * message. The body writer uses the same form and settings functions, which keeps headers and body
 * in agreement. Composing therefore changes the message as well as returning a list.
 */
#include "PsMessageHeaders.h"

#include "PsException.h"
#include "PsMessage.h"
#include "PsMessageTexts.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// RFC 5322 2.1.1: a line holds at most 998 characters before its CR LF.
constexpr size_t MaxLineLength = 998;

// The MIME entries of the header block.
struct TMimeEntries {
  std::string ContentType;
  std::string Version;
  std::string Transfer;
};

void CheckEncodingAllowsParts(const TPsMessage& message) {
  // Reads the totals, so RecountParts has to come first. Under meUU, two plain attachments pass,
  // but a single text part or a Content-ID on an attachment throws before any header is written.
  if (message.Encoding() == meUU && (message.RelatedPartTotal() > 0 || message.TextPartTotal() > 0)) {
    throw EPsMessageException(MessageText(TPsMessageText::UUOnlyBodyAndAttachments));
  }
}

void SetupMimeContentType(TPsMessage& message) {
  message.Parts.EncoderInfo().SetupMessageHeaders(message);
  // Added after the encoder's setup, because the setup can replace ContentType through
  // SetContentType.
  if (!message.CharSet.empty()) message.ContentType = WithCharset(message.ContentType, message.CharSet);
}

// A line of the text holding a boundary gives the message boundaries of its own.
void ChooseBoundaries(TPsMessage& message) {
  // Holds pointers to the lines, not copies. Body is included even when the layout will send only
  // the text parts; attachments are not searched.
  std::vector<const std::vector<std::string>*> texts{&message.Body.Lines()};
  for (int32_t i = 0; i < message.Parts.Count(); ++i) {
    if (auto* text = dynamic_cast<const TPsText*>(&message.Parts[i])) texts.push_back(&text->TextBody.Lines());
  }
  message.ChosenBoundaries.ChooseFor(texts);
}

TMimeEntries MimeEntries(const TPsMessage& message, const TPsIsoSettings& iso) {
  const TPsTextForm body = PlainBodyForm(message, iso);
  if (body.QuotedPrintable) return {WithCharset("text/plain", body.CharSet), "1.0", "quoted-printable"};
  // Without parts the version is empty, so a plain ASCII body gets no MIME-Version header.
  return {message.ContentType, message.Parts.Count() > 0 ? "1.0" : "", message.ContentTransferEncoding};
}

bool FoldsWithinLineLimit(const TPsHeaderList& headers, const std::string& line) {
  const std::vector<std::string> folded = headers.FoldHeaderLine(line);
  // The limit applies to each folded piece, so a value far longer than 998 characters passes if it
  // folds into short ones.
  return std::all_of(folded.begin(), folded.end(), [](const std::string& piece) { return piece.size() <= MaxLineLength; });
}

// The encoded header text of value; when its folded line would still be longer than the
// line limit, the words longer than a folded line are encoded too, so the encoded words
// fold within it.
std::string FittingHeaderText(const TPsHeaderList& headers, const std::string& name, const std::string& value,
                              const TPsIsoSettings& iso) {
  std::string text = EncodeHeaderText(value, "", iso.Letter, iso.Transfer, iso.CharSet);
  // Name and separator are measured too, as they share the first line with the text.
  if (FoldsWithinLineLimit(headers, name + headers.Separator + text)) return text;
  // An encoded word can be marked only B or Q, so the letter '8' cannot be used for the words that
  // now have to be encoded.
  const char letter = iso.Letter == '8' ? 'Q' : iso.Letter;
  return EncodeHeaderText(value, "", letter, iso.Transfer, iso.CharSet, static_cast<size_t>(headers.FoldWidth - 1));
}

void SetEntries(TPsHeaderList& headers, const TPsMessage& message, const TPsIsoSettings& iso) {
  const char letter = iso.Letter;
  const TTransfer kind = iso.Transfer;
  const std::string& charset = iso.CharSet;

  headers.SetHeader("From", AddressToHeaderText(message.From, letter, kind, charset));
  headers.SetHeader("Subject", FittingHeaderText(headers, "Subject", message.Subject, iso));
  headers.SetHeader("To", AddressesToText(message.Recipients, letter, kind, charset));
  headers.SetHeader("Cc", AddressesToText(message.CCList, letter, kind, charset));
  headers.SetHeader("Newsgroups", message.NewsGroups.CommaText());
  // With meUU these three entries are not touched, so any that RawHeaders brought in stay.
  if (message.Encoding() == meMIME) {
    const TMimeEntries mime = MimeEntries(message, iso);
    headers.SetHeader("Content-Type", mime.ContentType);
    headers.SetHeader("MIME-Version", mime.Version);
    headers.SetHeader("Content-Transfer-Encoding", mime.Transfer);
  }
  headers.SetHeader("Sender", message.Sender.Text());
  headers.SetHeader("Reply-To", AddressesToText(message.ReplyTo, letter, kind, charset));
  headers.SetHeader("Organization", FittingHeaderText(headers, "Organization", message.Organization, iso));
  headers.SetHeader("Disposition-Notification-To", AddressToHeaderText(message.ReceiptRecipient, letter, kind, charset));
  headers.SetHeader("References", message.References);
  headers.SetHeader("Date", FormatInternetDate(message.UseNowForDate() ? NowLocal() : message.Date, false));
  // An empty id is passed on as an empty value, not as "<>", so the header is removed.
  headers.SetHeader("Message-ID", message.MessageId.empty() ? std::string() : "<" + message.MessageId + ">");
  // The enumeration starts at 0, so mpHighest gives 1, mpNormal 3 and mpLowest 5.
  headers.SetHeader("X-Priority", std::to_string(static_cast<int>(message.Priority) + 1));
  headers.SetHeader("X-Library", "Postaci 1.0");
}

}  // namespace

std::string WithCharset(const std::string& type, const std::string& charset) {
  const std::string parameter = "charset=\"" + charset + "\"";
  // "text/plain" with "utf-8" becomes "text/plain;", a line break, a tab and charset="utf-8"; the
  // tab makes the second line a continuation.
  return type.empty() ? parameter : type + ";\r\n\t" + parameter;
}

TPsIsoSettings IsoSettingsOf(TPsMessage& message) {
  TPsIsoSettings iso;
  // The defaults come first, so a handler may change just one setting, and without a handler they
  // stand.
  DefaultIsoSettings(iso.Transfer, iso.Letter, iso.CharSet);
  message.FireInitializeIso(iso.Transfer, iso.Letter, iso.CharSet);
  return iso;
}

TPsTextForm TextFormOf(const TPsStringList& lines, const TPsIsoSettings& iso) {
  TPsTextForm form;
  if (iso.Transfer == iso2022jp) return form;
  std::string all;
  for (const std::string& line : lines.Lines()) {
    const bool eightBit = std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Once set, the flag stays set for all lines. One ASCII line of 999 bytes is enough; 998 is
    // not.
    form.QuotedPrintable = form.QuotedPrintable || eightBit || line.size() > MaxLineLength;
    // Only lines with bytes from 0x80 up are gathered, since plain ASCII says nothing about which
    // charset label fits.
    if (eightBit) all += line;
  }
  form.CharSet = CharsetLabelFor(all, iso.CharSet);
  return form;
}

TPsTextForm PlainBodyForm(const TPsMessage& message, const TPsIsoSettings& iso) {
  // A type or transfer encoding already in the message is respected and the body is left as it
  // stands. In meMIME a CharSet has the same effect after composition, because
  // SetupMimeContentType has put it into ContentType.
  const bool ownForm = !message.ContentType.empty() || !message.ContentTransferEncoding.empty();
  if (message.Encoding() != meMIME || message.Parts.Count() > 0 || ownForm) return {};
  return TextFormOf(message.Body, iso);
}

std::unique_ptr<TPsHeaderList> ComposeHeaders(TPsMessage& message) {
  message.Parts.RecountParts();
  CheckEncodingAllowsParts(message);
  ChooseBoundaries(message);
  if (message.Encoding() == meMIME) SetupMimeContentType(message);
  const TPsIsoSettings iso = IsoSettingsOf(message);

  auto headers = std::make_unique<TPsHeaderList>();
  // RawHeaders go in first so that SetEntries works on top of them: a raw Subject is removed when
  // the message's Subject is empty.
  headers->AddStrings(message.RawHeaders);
  SetEntries(*headers, message, iso);
  // Added last, so SetEntries cannot replace or remove them; an extra header may stand beside a
  // composed one of the same name.
  headers->AddStrings(message.ExtraHeaders);
  return headers;
}
