#include "PsMessageHeaders.h"

#include "PsCoderHeader.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsMessageTexts.h"

#include <string>

namespace {

struct TIsoSettings {
  TTransfer Transfer = bit8;
  char Letter = 'B';
  std::string CharSet;
};

void CheckEncodingAllowsParts(const TPsMessage& message) {
  if (message.Encoding() == meUU && (message.RelatedPartTotal() > 0 || message.TextPartTotal() > 0)) {
    throw EPsMessageException(MessageText(TPsMessageText::UUOnlyBodyAndAttachments));
  }
}

void SetupMimeContentType(TPsMessage& message) {
  message.Parts.EncoderInfo().SetupMessageHeaders(message);
  if (message.CharSet.empty()) return;
  const std::string charset = "charset=\"" + message.CharSet + "\"";
  message.ContentType = message.ContentType.empty() ? charset : message.ContentType + ";\r\n\t" + charset;
}

void SetEntries(TPsHeaderList& headers, const TPsMessage& message, const TIsoSettings& iso) {
  const char letter = iso.Letter;
  const TTransfer kind = iso.Transfer;
  const std::string& charset = iso.CharSet;
  const bool mime = message.Encoding() == meMIME;

  headers.SetHeader("From", AddressToHeaderText(message.From, letter, kind, charset));
  headers.SetHeader("Subject", EncodeHeaderText(message.Subject, "", letter, kind, charset));
  headers.SetHeader("To", AddressesToText(message.Recipients, letter, kind, charset));
  headers.SetHeader("Cc", AddressesToText(message.CCList, letter, kind, charset));
  headers.SetHeader("Newsgroups", message.NewsGroups.CommaText());
  if (mime) {
    headers.SetHeader("Content-Type", message.ContentType);
    if (message.Parts.Count() > 0) headers.SetHeader("MIME-Version", "1.0");
    headers.SetHeader("Content-Transfer-Encoding", message.ContentTransferEncoding);
  }
  headers.SetHeader("Sender", message.Sender.Text());
  headers.SetHeader("Reply-To", AddressesToText(message.ReplyTo, letter, kind, charset));
  headers.SetHeader("Organization", EncodeHeaderText(message.Organization, "", letter, kind, charset));
  headers.SetHeader("Disposition-Notification-To", AddressToHeaderText(message.ReceiptRecipient, letter, kind, charset));
  headers.SetHeader("References", message.References);
  headers.SetHeader("Date", FormatInternetDate(message.UseNowForDate() ? NowLocal() : message.Date, false));
  headers.SetHeader("X-Priority", std::to_string(static_cast<int>(message.Priority) + 1));
  headers.SetHeader("X-Library", "Postaci 1.0");
}

}  // namespace

std::unique_ptr<TPsHeaderList> ComposeHeaders(TPsMessage& message) {
  message.Parts.RecountParts();
  CheckEncodingAllowsParts(message);
  if (message.Encoding() == meMIME) SetupMimeContentType(message);

  TIsoSettings iso;
  DefaultIsoSettings(iso.Transfer, iso.Letter, iso.CharSet);
  message.FireInitializeIso(iso.Transfer, iso.Letter, iso.CharSet);

  auto headers = std::make_unique<TPsHeaderList>();
  headers->AddStrings(message.RawHeaders);
  SetEntries(*headers, message, iso);
  headers->AddStrings(message.ExtraHeaders);
  return headers;
}
