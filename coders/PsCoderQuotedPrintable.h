// The quoted-printable encoder (RFC 2045 6.7) for text parts.
#pragma once

#include "PsCoder.h"

#include <string>

class TPsEncoderQuotedPrintable : public TPsEncoder {
public:
  static constexpr int64_t BlockSize = 8192;
  // Lines longer than this get a soft line break ("=" CR LF) after the byte that passes it.
  static constexpr size_t MaxLineLength = 71;

  // CR and LF pass through where they stand; a blank or TAB right before one is escaped;
  // "=", control and 8-bit bytes become "=XX". A "." that begins the line after a soft
  // break stays as it is: the DATA text rules of the message writer double it
  // (RFC 5321 4.5.2).
  std::string EncodeStream(TPsStream& source, int32_t count) override;
};

// Appends "=" and the two upper-case hex digits of c: the escape of quoted-printable, which
// the "Q" encoded words of headers share (RFC 2047 4.2).
void AppendQuotedPrintableEscape(std::string& out, unsigned char c);
