// The "MIME" attachment encoder: Base64 lines of 57 bytes (76 characters) each.
#pragma once

#include "PsMessageCoder.h"

class TPsMessageEncoderMIME : public TPsMessageEncoder {
public:
  // Every line, the last included, ends with CR LF; an empty source writes nothing. The
  // lines go to the destination in blocks of whole lines (up to 1149 lines, from less than
  // 64 KiB of the source), one write per block.
  void WriteEncoded(TPsStream& source, TPsStream& destination) override;
};

class TPsMessageEncoderInfoMIME : public TPsMessageEncoderInfoOf<TPsMessageEncoderMIME> {
public:
  // The multipart content type for the message's parts: related, else mixed (with
  // attachments), else alternative (with text parts); unchanged without parts.
  void SetupMessageHeaders(TPsMessageLayout& message) const override;
};
