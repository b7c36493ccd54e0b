#include "PsMessageClient.h"

#include "PsAnsiText.h"
#include "PsCoderHeader.h"
#include "PsCoderQuotedPrintable.h"
#include "PsDataText.h"
#include "PsMessage.h"
#include "PsMessageHeaders.h"
#include "PsMessageTexts.h"

#include <memory>

namespace {

const std::string MixedBoundary = "=_NextPart_2rfkpostsadvnqw3nerasdf";
const std::string RelatedBoundary = "=_NextPart_2relrfksadvnqpostw3nerasdf";
const std::string AlternativeBoundary = "=_NextPart_2altrfkpostsadvnqw3nerasdf";
const std::string Preamble = "This is a multi-part message in MIME format";

bool BeginsWithDot(const std::string& line) { return !line.empty() && line[0] == '.'; }

// Closes the write work span on every way out of the body.
class TWriteWorkSpan {
public:
  explicit TWriteWorkSpan(TPsComponent& component) : Component(component) {
    Component.StartWork(wmWrite, 0);
  }
  ~TWriteWorkSpan() {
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

void TPsMessageClient::WriteBodyLines(TPsMessage& message) {
  for (const std::string& line : message.Body.Lines()) WriteDataLine(line);
}

void TPsMessageClient::WriteBody(TPsMessage& message) {
  TTransfer transfer = bit8;
  char letter = 'B';
  std::string charset;
  DefaultIsoSettings(transfer, letter, charset);
  const bool toIso2022Jp = transfer == iso2022jp;

  TWriteWorkSpan span(*this);
  TPsMessageParts& parts = message.Parts;
  auto forEachText = [&parts](auto&& action) {
    for (int32_t i = 0; i < parts.Count(); ++i) {
      if (auto* text = dynamic_cast<TPsText*>(&parts[i])) action(*text);
    }
  };

  if (parts.AttachmentTotal() == 0) {
    if (parts.TextPartTotal() <= 1) {
      ReportStatus(hsStatusText, {MessageText(TPsMessageText::EncodingText)});
      if (!toIso2022Jp) {
        WriteBodyLines(message);
      } else {
        for (const std::string& line : message.Body.Lines()) WriteDataLine(ShiftJisToIso2022Jp(line));
      }
      return;
    }
    WriteLine(Preamble);
    WriteLine("");
    forEachText([&](TPsText& text) {
      WriteLine("--" + MixedBoundary);
      ReportStatus(hsStatusText, {MessageText(TPsMessageText::EncodingText)});
      EmitTextPart(text, toIso2022Jp);
    });
    WriteLine("--" + MixedBoundary + "--");
    return;
  }

  const bool mime = message.Encoding() == meMIME;
  const std::string& outer = parts.RelatedPartTotal() > 0 ? RelatedBoundary : MixedBoundary;
  if (mime) {
    WriteLine(Preamble);
    WriteLine("");
    WriteLine("--" + outer);
  } else {
    WriteBodyLines(message);
    WriteLine("");
  }

  if (parts.TextPartTotal() >= 2) {
    WriteLine("Content-Type: multipart/alternative; ");
    WriteLine("        boundary=\"" + AlternativeBoundary + "\"");
    WriteLine("");
    forEachText([&](TPsText& text) {
      WriteLine("--" + AlternativeBoundary);
      ReportStatus(hsStatusText, {MessageText(TPsMessageText::EncodingText)});
      EmitTextPart(text, toIso2022Jp);
      WriteLine("");
    });
    WriteLine("--" + AlternativeBoundary + "--");
  } else if (mime) {
    WriteLine("Content-Type: text/plain");
    WriteLine("Content-Transfer-Encoding: 7bit");
    WriteLine("");
    WriteBodyLines(message);
  }

  for (int32_t i = 0; i < parts.Count(); ++i) {
    auto* attachment = dynamic_cast<TPsAttachment*>(&parts[i]);
    if (attachment == nullptr) continue;
    ReportStatus(hsStatusText, {MessageText(TPsMessageText::EncodingAttachment)});
    if (mime) {
      WriteLine("");
      WriteLine("--" + outer);
      WriteAttachmentHeaders(*attachment);
    }
    {
      TPsTCPStream connectionStream(*this);
      TPsDataTextStream data(connectionStream);
      attachment->EncodeAttachment(data);
      data.Finish();
    }
    WriteLine("");
  }
  if (mime) WriteLine("--" + outer + "--");
}

void TPsMessageClient::WriteAttachmentHeaders(TPsAttachment& part) {
  if (part.ContentTransfer().empty()) part.SetContentTransfer("base64");
  if (part.ContentDisposition().empty()) part.SetContentDisposition("attachment");
  if (part.ContentType().empty() && part.ContentTransfer() == "base64") part.SetContentType("application/octet-stream");

  const std::string name = AnnouncedFileName(part.AttachmentName);
  WriteHeaderLine("Content-Type: " + part.ContentType() + ";");
  WriteHeaderLine("        name=\"" + name + "\"");
  WriteHeaderLine("Content-Transfer-Encoding: " + part.ContentTransfer());
  WriteHeaderLine("Content-Disposition: " + part.ContentDisposition() + ";");
  WriteHeaderLine("        filename=\"" + name + "\"");
  WriteHeaderLines(part.ExtraHeaders);
  WriteLine("");
}

void TPsMessageClient::EmitTextPart(TPsText& part, bool toIso2022Jp) {
  if (part.ContentType().empty()) part.SetContentType("text/plain");
  if (part.ContentTransfer().empty()) part.SetContentTransfer("quoted-printable");
  WriteHeaderLine("Content-Type: " + part.ContentType());
  WriteHeaderLine("Content-Transfer-Encoding: " + part.ContentTransfer());
  WriteHeaderLines(part.ExtraHeaders);
  WriteLine("");

  if (SameText(part.ContentTransfer(), "quoted-printable")) {
    // Each line is dot-stuffed before it is encoded; the encoded text then goes through
    // the DATA text rules for the lines the encoder itself breaks off.
    TPsDataTextFilter rules;
    std::string out;
    for (const std::string& line : part.TextBody.Lines()) {
      const bool dotted = BeginsWithDot(line);
      std::string encoded = TPsEncoder::EncodeTextOnce<TPsEncoderQuotedPrintable>((dotted ? "." : "") + line + "\r\n");
      if (toIso2022Jp) encoded = ShiftJisToIso2022Jp(encoded);
      out.clear();
      if (dotted) rules.FirstLineAlreadyStuffed();
      rules.Filter(encoded.data(), encoded.size(), out);
      if (!out.empty()) WriteText(out);
    }
    out.clear();
    rules.Finish(out);
    if (!out.empty()) WriteText(out);
  } else {
    for (const std::string& line : part.TextBody.Lines()) WriteDataLine(line);
  }
  WriteLine("");
}
