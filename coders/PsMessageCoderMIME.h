// The "MIME" attachment encoder: Base64 lines of 57 bytes (76 characters) each.
#pragma once

#include "PsMessageCoder.h"

#include <cstddef>

class TPsMessageEncoderMIME : public TPsMessageEncoder {
public:
  // Lines per block: the bytes of one block stay below 256 KiB, so memory is flat in the
  // size of the file, and few large reads and writes carry a large file.
  static constexpr size_t BlockLines = 4596;

  // Every line, the last included, ends with CR LF; an empty source writes nothing. The
  // lines go to the destination in blocks of whole lines (up to BlockLines lines), one
  // write per block.
  void WriteEncoded(TPsStream& source, TPsStream& destination) override;
  // Exact: four characters per three bytes (the last group padded), CR LF after each line.
  int64_t EncodedSizeBound(int64_t sourceSize) const override;
};

class TPsMessageEncoderInfoMIME : public TPsMessageEncoderInfoOf<TPsMessageEncoderMIME> {
public:
  // The multipart content type for the message's parts: related, else mixed (with
  // attachments), else alternative (with text parts); unchanged without parts.
  void SetupMessageHeaders(TPsMessageLayout& message) const override;
};
