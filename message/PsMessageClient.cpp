#include "PsMessageClient.h"

#include "PsAnsiText.h"
#include "PsCoderHeader.h"
#include "PsCoderQuotedPrintable.h"
#include "PsDataText.h"
#include "PsMessage.h"
#include "PsMessageTexts.h"
#include "PsText.h"

#include <algorithm>
#include <memory>

namespace {

const std::string Preamble = "This is a multi-part message in MIME format";
// The bytes a quoted parameter value needs escaped when an encoded word stands inside it.
const std::string QuotedStringSpecials = "\"\\";

bool BeginsWithDot(const std::string& line) { return !line.empty() && line[0] == '.'; }

bool HoldsEightBit(const std::string& text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and the test
  // would never be true.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool DeclaresCharset(const std::string& contentType) {
  // Lowered first, so that "Charset=" is found as well.
  return PsText::LowerAsciiText(contentType).find("charset=") != std::string::npos;
}

// The "name" and "filename" parameters of an attachment part.
struct TNameParameters {
  std::string Name;
  std::string FileName;
};

// ASCII names as quoted strings; other names as encoded words (Q form) in "name" and as
// an RFC 2231 extended value in "filename*", which readers take over "name".
TNameParameters NameParameters(const std::string& name, const TPsIsoSettings& iso) {
  // A name such as a.txt gives name="a.txt" and filename="a.txt"; escaping keeps a quote or
  // backslash in the name from ending the quoted string early.
  if (!HoldsEightBit(name)) {
    const std::string quoted = "\"" + PsText::EscapeQuoted(name) + "\"";
    return {"name=" + quoted, "filename=" + quoted};
  }
  // Only the extended value needs the name converted here. EncodeWholeHeaderText gets the
  // unconverted name together with iso.Transfer.
  const std::string wireName = iso.Transfer == iso2022jp ? ShiftJisToIso2022Jp(name) : name;
  return {"name=\"" + EncodeWholeHeaderText(name, QuotedStringSpecials, 'Q', iso.Transfer, iso.CharSet) + "\"",
          "filename*=" + ExtendedParameterValue(wireName, iso.CharSet)};
}

// Closes the write work span on every way out of the body.
class TWriteWorkSpan {
public:
  explicit TWriteWorkSpan(TPsComponent& component) : Component(component) {
    // If StartWork throws, the object was never constructed, so its destructor does not run and
    // FinishWork is not called.
    Component.StartWork(wmWrite, 0);
  }
  ~TWriteWorkSpan() {
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    try {
      Component.FinishWork(wmWrite);
    } catch (...) {
      // An end-of-work handler that throws must not replace the error in flight.
    }
  }
  TWriteWorkSpan(const TWriteWorkSpan&) = delete;
  TWriteWorkSpan& operator=(const TWriteWorkSpan&) = delete;

private:
  TPsComponent& Component;
};

}  // namespace

void TPsMessageClient::WriteDataLine(const std::string& line) {
  std::string out;
  AppendDataLine(out, line);
  WriteText(out);
}

void TPsMessageClient::WriteHeaderLine(const std::string& line) {
  std::string out;
  AppendHeaderDataLines(out, line);
  WriteText(out);
}

void TPsMessageClient::WriteHeaderLines(const TPsStringList& lines) {
  for (const std::string& line : lines.Lines()) WriteHeaderLine(line);
}

void TPsMessageClient::WriteMessage(TPsMessage& message, bool headerBlockOnly) {
  if (message.NoEncode) {
    // This path skips ComposeHeaders: nothing is recounted, no boundary is chosen, and neither the
    // parts nor ExtraHeaders are written.
    WriteHeaderLines(message.RawHeaders);
    WriteLine("");
    if (!headerBlockOnly) WriteBodyLines(message);
    return;
  }
  WriteHeaderBlock(message);
  WriteLine("");
  if (!headerBlockOnly) WriteBody(message);
}

void TPsMessageClient::WriteHeaderBlock(TPsMessage& message) {
  const std::unique_ptr<TPsHeaderList> headers = ComposeHeaders(message);
  WriteHeaderLines(*headers);
}

void TPsMessageClient::WriteBodyLines(TPsMessage& message) { WriteTextLines(message.Body, false, false); }

void TPsMessageClient::WriteBody(TPsMessage& message) {
  TBodyContext context;
  // Raises OnInitializeISO a second time, after ComposeHeaders did. The handler has to give the
  // same answers both times, or the charset named in the headers will not match the body.
  context.Iso = IsoSettingsOf(message);
  context.Boundaries = message.Boundaries();
  context.ToIso2022Jp = context.Iso.Transfer == iso2022jp;

  TWriteWorkSpan span(*this);
  const TPsMessageParts& parts = message.Parts;
  // With no attachment, 0 or 1 text parts lead to the single body and 2 to the text parts layout.
  // The encoding decides only once there is an attachment.
  if (parts.AttachmentTotal() == 0 && parts.TextPartTotal() <= 1) {
    WriteSingleTextBody(message, context);
  } else if (parts.AttachmentTotal() == 0) {
    WriteTextPartsBody(message, context);
  } else if (message.Encoding() == meMIME) {
    WriteMimeAttachmentsBody(message, context);
  } else {
    WriteUuAttachmentsBody(message, context);
  }
}

void TPsMessageClient::WriteSingleTextBody(TPsMessage& message, const TBodyContext& context) {
  ReportStatus(hsStatusText, {MessageText(TPsMessageText::EncodingText)});
  // MimeEntries asks PlainBodyForm the same question for the header block, so the announced
  // transfer encoding and the form written here agree.
  WriteTextLines(message.Body, PlainBodyForm(message, context.Iso).QuotedPrintable, context.ToIso2022Jp);
}

void TPsMessageClient::WriteTextPartsBody(TPsMessage& message, const TBodyContext& context) {
  const std::string boundary = context.Boundaries.Mixed();
  WritePreamble();
  WriteTextParts(message, boundary, false, context);
  WriteClosingDelimiter(boundary);
}

void TPsMessageClient::WriteMimeAttachmentsBody(TPsMessage& message, const TBodyContext& context) {
  const TPsMimeBoundaries& boundaries = context.Boundaries;
  // One attachment with a Content-ID is enough to switch the whole message to the related
  // boundary. It has to be the one the message's Content-Type names, or readers will not find the
  // parts.
  const std::string outer = message.Parts.RelatedPartTotal() > 0 ? boundaries.Related() : boundaries.Mixed();
  WritePreamble();
  WriteDelimiter(outer);
  // From two text parts on, they form a multipart nested in the first outer part, and Body is not
  // written. The inner boundary is closed before the first attachment's outer delimiter.
  if (message.Parts.TextPartTotal() >= 2) {
    const std::string alternative = boundaries.Alternative();
    WriteLine("Content-Type: multipart/alternative; ");
    WriteLine("        boundary=\"" + alternative + "\"");
    WriteLine("");
    WriteTextParts(message, alternative, true, context);
    WriteClosingDelimiter(alternative);
  } else {
    // TextFormOf is asked directly, since PlainBodyForm does not look at the text once the message
    // has parts.
    const TPsTextForm form = TextFormOf(message.Body, context.Iso);
    if (form.QuotedPrintable) {
      WriteTextPart(WithCharset("text/plain", form.CharSet), "quoted-printable", {}, message.Body, true, false);
    } else {
      WriteTextPart("text/plain", "7bit", {}, message.Body, false, false);
    }
  }
  WriteAttachments(message, outer, context);
  WriteClosingDelimiter(outer);
}

void TPsMessageClient::WriteUuAttachmentsBody(TPsMessage& message, const TBodyContext& context) {
  WriteBodyLines(message);
  WriteLine("");
  // The empty boundary tells WriteAttachments to leave out delimiters and part headers, so only
  // the encoded blocks follow the body.
  WriteAttachments(message, "", context);
}

void TPsMessageClient::WriteTextParts(TPsMessage& message, const std::string& boundary, bool blankAfterEach,
                                      const TBodyContext& context) {
  for (int32_t i = 0; i < message.Parts.Count(); ++i) {
    auto* text = dynamic_cast<TPsText*>(&message.Parts[i]);
    if (text == nullptr) continue;
    WriteDelimiter(boundary);
    ReportStatus(hsStatusText, {MessageText(TPsMessageText::EncodingText)});
    EmitTextPart(*text, context);
    if (blankAfterEach) WriteLine("");
  }
}

void TPsMessageClient::EmitTextPart(TPsText& part, const TBodyContext& context) {
  // The defaults are stored in the part, so a later write of the same message finds them already
  // set.
  if (part.ContentType().empty()) part.SetContentType("text/plain");
  if (part.ContentTransfer().empty()) part.SetContentTransfer("quoted-printable");
  const bool quotedPrintable = SameText(part.ContentTransfer(), "quoted-printable");
  std::string contentType = part.ContentType();
  const TPsTextForm form = TextFormOf(part.TextBody, context.Iso);
  // A charset the part already declares is kept. Short ASCII lines need none: such a part goes out
  // as text/plain with quoted-printable and no charset parameter.
  if (quotedPrintable && form.QuotedPrintable && !DeclaresCharset(contentType)) {
    contentType = WithCharset(contentType, form.CharSet);
  }
  WriteTextPart(contentType, part.ContentTransfer(), part.ExtraHeaders, part.TextBody, quotedPrintable,
                quotedPrintable && context.ToIso2022Jp);
  WriteLine("");
}

void TPsMessageClient::WriteTextPart(const std::string& contentType, const std::string& transfer,
                                     const TPsStringList& extraHeaders, const TPsStringList& lines,
                                     bool quotedPrintable, bool toIso2022Jp) {
  WriteHeaderLine("Content-Type: " + contentType);
  WriteHeaderLine("Content-Transfer-Encoding: " + transfer);
  WriteHeaderLines(extraHeaders);
  WriteLine("");
  WriteTextLines(lines, quotedPrintable, toIso2022Jp);
}

void TPsMessageClient::WriteTextLines(const TPsStringList& lines, bool quotedPrintable, bool toIso2022Jp) {
  if (!quotedPrintable) {
    for (const std::string& line : lines.Lines()) WriteDataLine(toIso2022Jp ? ShiftJisToIso2022Jp(line) : line);
    return;
  }
  // Each line is dot-stuffed before it is encoded; the encoded text then goes through
  // the DATA text rules for the lines the encoder itself breaks off.
  TPsDataTextFilter rules;
  std::string out;
  for (const std::string& line : lines.Lines()) {
    const bool dotted = BeginsWithDot(line);
    // The line ".abc" reaches the encoder as "..abc" plus CR LF. FirstLineAlreadyStuffed then
    // keeps the filter from adding a further dot to that first line, while lines the encoder
    // breaks off still get theirs.
    std::string encoded = TPsEncoder::EncodeTextOnce<TPsEncoderQuotedPrintable>((dotted ? "." : "") + line + "\r\n");
    if (toIso2022Jp) encoded = ShiftJisToIso2022Jp(encoded);
    out.clear();
    if (dotted) rules.FirstLineAlreadyStuffed();
    rules.Filter(encoded.data(), encoded.size(), out);
    if (!out.empty()) WriteText(out);
  }
  // One filter serves the whole text, so what it still holds back is fetched once, after the last
  // line.
  out.clear();
  rules.Finish(out);
  if (!out.empty()) WriteText(out);
}

void TPsMessageClient::WriteAttachments(TPsMessage& message, const std::string& boundary, const TBodyContext& context) {
  for (int32_t i = 0; i < message.Parts.Count(); ++i) {
    auto* attachment = dynamic_cast<TPsAttachment*>(&message.Parts[i]);
    if (attachment == nullptr) continue;
    ReportStatus(hsStatusText, {MessageText(TPsMessageText::EncodingAttachment)});
    if (!boundary.empty()) {
      WriteLine("");
      WriteDelimiter(boundary);
      WriteAttachmentHeaders(*attachment, context.Iso);
    }
    WriteAttachmentContent(*attachment);
    WriteLine("");
  }
}

void TPsMessageClient::WriteAttachmentContent(TPsAttachment& attachment) {
  TPsTCPStream connectionStream(*this);
  TPsDataTextStream data(connectionStream);
  attachment.EncodeAttachment(data);
  data.Finish();
}

void TPsMessageClient::WriteAttachmentHeaders(TPsAttachment& part, const TPsIsoSettings& iso) {
  // Set first, because the content type default below depends on it: a part with neither value
  // becomes base64 and application/octet-stream.
  if (part.ContentTransfer().empty()) part.SetContentTransfer("base64");
  if (part.ContentDisposition().empty()) part.SetContentDisposition("attachment");
  if (part.ContentType().empty() && part.ContentTransfer() == "base64") part.SetContentType("application/octet-stream");

  // AttachmentName can be assigned directly, so any folders are cut off here too: "/tmp/a.pdf" is
  // announced as "a.pdf".
  const TNameParameters name = NameParameters(AnnouncedFileName(part.AttachmentName), iso);
  WriteHeaderLine("Content-Type: " + part.ContentType() + ";");
  // The leading spaces make this a continuation of the Content-Type line above, not a header of
  // its own.
  WriteHeaderLine("        " + name.Name);
  WriteHeaderLine("Content-Transfer-Encoding: " + part.ContentTransfer());
  WriteHeaderLine("Content-Disposition: " + part.ContentDisposition() + ";");
  WriteHeaderLine("        " + name.FileName);
  WriteHeaderLines(part.ExtraHeaders);
  WriteLine("");
}

void TPsMessageClient::WritePreamble() {
  WriteLine(Preamble);
  WriteLine("");
}

void TPsMessageClient::WriteDelimiter(const std::string& boundary) { WriteLine("--" + boundary); }

// Boundary "b" gives "--b" before a part and "--b--" after the last one; the trailing dashes tell
// readers that no further part follows.
void TPsMessageClient::WriteClosingDelimiter(const std::string& boundary) { WriteLine("--" + boundary + "--"); }
