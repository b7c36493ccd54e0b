// The message writer: puts a whole message onto an open connection after DATA, as the
// header block, the empty line that ends it and the body in its layout. The end mark is
// not written here.
#pragma once

#include "PsMessageHeaders.h"
#include "PsMimeBoundary.h"
#include "PsTCPClient.h"

class TPsMessage;
class TPsAttachment;
class TPsStringList;
class TPsText;

class TPsMessageClient : public TPsTCPClient {
public:
  // Writes the header block, an empty line and (unless headerBlockOnly) the body; with
  // NoEncode, RawHeaders and Body as they stand. Every line follows the DATA text rules
  // (dot rule, no bare CR or LF, header values never start a header line of their own).
  // Passes on every error of the composition, the connection or an attachment file;
  // nothing is written after the point of failure.
  virtual void WriteMessage(TPsMessage& message, bool headerBlockOnly);
  // Writes the lines of ComposeHeaders(message).
  virtual void WriteHeaderBlock(TPsMessage& message);
  // Writes everything after the empty line that ends the header block in the message's
  // layout, reporting "Encoding text" and "Encoding attachment" on the way. Fills the
  // parts' empty content type, transfer encoding and disposition with the defaults it
  // writes. Uses the boundaries ComposeHeaders chose.
  virtual void WriteBody(TPsMessage& message);
  // Writes every line of the message's Body.
  virtual void WriteBodyLines(TPsMessage& message);

protected:
  // What one call of WriteBody writes with.
  struct TBodyContext {
    TPsIsoSettings Iso;
    TPsMimeBoundaries Boundaries;
    bool ToIso2022Jp = false;
  };

  // The layouts, one function each.
  // No attachment and at most one text part: the Body alone.
  void WriteSingleTextBody(TPsMessage& message, const TBodyContext& context);
  // No attachment, two or more text parts: the parts between the mixed boundary.
  void WriteTextPartsBody(TPsMessage& message, const TBodyContext& context);
  // meMIME with attachments: the Body (or the text parts as alternatives), then each
  // attachment, between the outer boundary.
  void WriteMimeAttachmentsBody(TPsMessage& message, const TBodyContext& context);
  // meUU with attachments: the Body, then each attachment's block.
  void WriteUuAttachmentsBody(TPsMessage& message, const TBodyContext& context);

  // Writes each text part after its delimiter line, with an empty line after each part
  // when blankAfterEach.
  void WriteTextParts(TPsMessage& message, const std::string& boundary, bool blankAfterEach,
                      const TBodyContext& context);
  // Writes one text part: its header lines, an empty line, its lines and an empty line.
  void EmitTextPart(TPsText& part, const TBodyContext& context);
  // The one writer of a text part's header lines, the empty line after them and its lines.
  void WriteTextPart(const std::string& contentType, const std::string& transfer, const TPsStringList& extraHeaders,
                     const TPsStringList& lines, bool quotedPrintable, bool toIso2022Jp);
  // Writes lines quoted-printable or as they stand; toIso2022Jp converts them.
  void WriteTextLines(const TPsStringList& lines, bool quotedPrintable, bool toIso2022Jp);
  // Writes every attachment: after a delimiter line of boundary unless it is empty.
  void WriteAttachments(TPsMessage& message, const std::string& boundary, const TBodyContext& context);
  // Fills the empty defaults of an attachment part and writes its header lines and the
  // empty line after them; a name outside ASCII goes out as encoded words and as an
  // RFC 2231 file name.
  void WriteAttachmentHeaders(TPsAttachment& part, const TPsIsoSettings& iso);
  // The encoded file of one attachment, under the DATA text rules.
  virtual void WriteAttachmentContent(TPsAttachment& attachment);
  // The preamble of a multipart body and the empty line after it.
  void WritePreamble();
  void WriteDelimiter(const std::string& boundary);
  void WriteClosingDelimiter(const std::string& boundary);

  // One line of DATA text (dot rule; CR or LF inside it become line breaks).
  void WriteDataLine(const std::string& line);
  // One header line (dot rule; its line breaks continue the header, no empty line).
  void WriteHeaderLine(const std::string& line);
  void WriteHeaderLines(const TPsStringList& lines);
};
