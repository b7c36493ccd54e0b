// The message writer: puts a whole message onto an open connection after DATA, as the
// header block, the empty line that ends it and the body in its layout. The end mark is
// not written here.
#pragma once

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
  // Writes everything after the empty line that ends the header block, reporting
  // "Encoding text" and "Encoding attachment" on the way. Fills the parts' empty content
  // type, transfer encoding and disposition with the defaults it writes.
  virtual void WriteBody(TPsMessage& message);
  // Writes every line of the message's Body.
  virtual void WriteBodyLines(TPsMessage& message);

protected:
  // Writes one text part: its header lines, an empty line, its lines and an empty line.
  void EmitTextPart(TPsText& part, bool toIso2022Jp);
  // Fills the empty defaults of an attachment part and writes its header lines and the
  // empty line after them.
  void WriteAttachmentHeaders(TPsAttachment& part);

  // One line of DATA text (dot rule; CR or LF inside it become line breaks).
  void WriteDataLine(const std::string& line);
  // One header line (dot rule; its line breaks continue the header, no empty line).
  void WriteHeaderLine(const std::string& line);
  void WriteHeaderLines(const TPsStringList& lines);
};
