#include "PsMessageHeaders.h"

#include "PsException.h"
#include "PsMessage.h"
#include "PsMessageTexts.h"
#include "PsCodePage.h"
#include "PsInternationalDomain.h"
#include "PsText.h"
#include "PsUtf8.h"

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
  // The first encoded word stays beside the name: the folding counts the CR LF that joins
  // it to the next word as two columns of its line.
  const size_t used = name.size() + headers.Separator.size() + 2;
  const size_t width = static_cast<size_t>(headers.FoldWidth);
  const size_t room = used < width ? width - used : 0;
  std::string text = EncodeHeaderText(value, "", iso.Letter, iso.Transfer, iso.CharSet, 0, room);
  if (FoldsWithinLineLimit(headers, name + headers.Separator + text)) return text;
  const char letter = iso.Letter == '8' ? 'Q' : iso.Letter;
  return EncodeHeaderText(value, "", letter, iso.Transfer, iso.CharSet, static_cast<size_t>(headers.FoldWidth - 1), room);
}

// The item as it goes out: its name in the message's charset, its domain in ASCII.
TPsEMailAddressItem WireItem(const TPsEMailAddressItem& item, const TPsIsoSettings& iso) {
  TPsEMailAddressItem wire;
  wire.Address = AddressWithAsciiDomain(item.Address);
  wire.Name = WireText(iso, item.Name);
  return wire;
}

std::string AddressHeader(const TPsEMailAddressItem& item, const TPsIsoSettings& iso) {
  return AddressToHeaderText(WireItem(item, iso), iso.Letter, iso.Transfer, iso.CharSet);
}

std::string AddressListHeader(const TPsEMailAddressList& list, const TPsIsoSettings& iso) {
  TPsEMailAddressList wire;
  for (int i = 0; i < list.Count(); ++i) wire.Add().Assign(WireItem(list[i], iso));
  return AddressesToText(wire, iso.Letter, iso.Transfer, iso.CharSet);
}

void SetEntries(TPsHeaderList& headers, const TPsMessage& message, const TPsIsoSettings& iso) {
  headers.SetHeader("From", AddressHeader(message.From, iso));
  headers.SetHeader("Subject", FittingHeaderText(headers, "Subject", WireText(iso, message.Subject), iso));
  headers.SetHeader("To", AddressListHeader(message.Recipients, iso));
  headers.SetHeader("Cc", AddressListHeader(message.CCList, iso));
  headers.SetHeader("Newsgroups", message.NewsGroups.CommaText());
  if (message.Encoding() == meMIME) {
    const TMimeEntries mime = MimeEntries(message, iso);
    headers.SetHeader("Content-Type", mime.ContentType);
    headers.SetHeader("MIME-Version", mime.Version);
    headers.SetHeader("Content-Transfer-Encoding", mime.Transfer);
  }
  headers.SetHeader("Sender", WireItem(message.Sender, iso).Text());
  headers.SetHeader("Reply-To", AddressListHeader(message.ReplyTo, iso));
  headers.SetHeader("Organization", FittingHeaderText(headers, "Organization", WireText(iso, message.Organization), iso));
  headers.SetHeader("Disposition-Notification-To", AddressHeader(message.ReceiptRecipient, iso));
  headers.SetHeader("References", message.References);
  headers.SetHeader("Date", FormatInternetDate(message.UseNowForDate() ? NowLocal() : message.Date, false));
  headers.SetHeader("Message-ID", message.MessageId.empty() ? std::string() : "<" + message.MessageId + ">");
  headers.SetHeader("X-Priority", std::to_string(static_cast<int>(message.Priority) + 1));
  headers.SetHeader("X-Library", "Postaci 1.0");
}

enum class TTextCheck { FitsCodePage, NeedsUtf8, NotUtf8 };

// The texts of a message that its charset decision weighs. Attachment names are not
// among them: they go out in UTF-8 whatever the charset.
class TMessageTexts {
public:
  void Add(const std::string& text) { Texts.push_back(&text); }
  void AddNames(const TPsEMailAddressList& list) {
    for (int i = 0; i < list.Count(); ++i) Add(list[i].Name);
  }
  void AddLines(const TPsStringList& lines) {
    for (const std::string& line : lines.Lines()) Add(line);
  }

  TTextCheck Check() const {
    bool fits = true;
    for (const std::string* text : Texts) {
      if (!PsUtf8::HoldsNonAscii(*text)) continue;
      if (!PsUtf8::IsValid(*text)) return TTextCheck::NotUtf8;
      fits = fits && FitsCodePage1254(*text);
    }
    return fits ? TTextCheck::FitsCodePage : TTextCheck::NeedsUtf8;
  }

private:
  std::vector<const std::string*> Texts;
};

TMessageTexts TextsOf(const TPsMessage& message) {
  TMessageTexts texts;
  texts.Add(message.Subject);
  texts.Add(message.Organization);
  texts.Add(message.From.Name);
  texts.Add(message.Sender.Name);
  texts.Add(message.ReceiptRecipient.Name);
  texts.AddNames(message.Recipients);
  texts.AddNames(message.CCList);
  texts.AddNames(message.ReplyTo);
  texts.AddLines(message.Body);
  for (int32_t i = 0; i < message.Parts.Count(); ++i) {
    if (auto* text = dynamic_cast<const TPsText*>(&message.Parts[i])) texts.AddLines(text->TextBody);
  }
  return texts;
}

}  // namespace

std::string WithCharset(const std::string& type, const std::string& charset) {
  const std::string parameter = "charset=\"" + charset + "\"";
  // "text/plain" with "utf-8" becomes "text/plain;", a line break, a tab and charset="utf-8"; the
  // tab makes the second line a continuation.
  return type.empty() ? parameter : type + ";\r\n\t" + parameter;
}

bool HoldsUtf8Texts(const std::string& charset) {
  return PsText::SameTextAscii(charset, "utf-8") || PsText::SameTextAscii(charset, "iso-8859-9") ||
         PsText::SameTextAscii(charset, "windows-1254");
}

TPsIsoSettings IsoSettingsOf(TPsMessage& message) {
  TPsIsoSettings iso;
  DefaultIsoSettings(iso.Transfer, iso.Letter, iso.CharSet);
  message.FireInitializeIso(iso.Transfer, iso.Letter, iso.CharSet);
  if (iso.Transfer == iso2022jp || !HoldsUtf8Texts(iso.CharSet)) return iso;
  switch (TextsOf(message).Check()) {
    case TTextCheck::NotUtf8:
      throw EPsMessageException(MessageText(TPsMessageText::TextNotUtf8));
    case TTextCheck::FitsCodePage:
      iso.FromUtf8ToCodePage = !PsText::SameTextAscii(iso.CharSet, "utf-8");
      break;
    case TTextCheck::NeedsUtf8:
      iso.CharSet = "utf-8";
      break;
  }
  return iso;
}

std::string WireText(const TPsIsoSettings& iso, const std::string& text) {
  return iso.FromUtf8ToCodePage ? Utf8ToAnsi(text) : text;
}

TPsTextForm TextFormOf(const TPsStringList& lines, const TPsIsoSettings& iso) {
  TPsTextForm form;
  if (iso.Transfer == iso2022jp) return form;
  std::string all;
  for (const std::string& line : lines.Lines()) {
    const bool eightBit = std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    form.QuotedPrintable = form.QuotedPrintable || eightBit || line.size() > MaxLineLength;
    if (eightBit) all += WireText(iso, line);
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
