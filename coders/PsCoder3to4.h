// The three-to-four encoders: every three bytes become four characters of a 64-character
// alphabet, a short last group completed with a fill character. Base64 (RFC 2045) and the
// uuencode and xxencode line forms.
#pragma once

#include "PsCoder.h"

#include <string>
#include <vector>

class TPsEncoder3to4 : public TPsEncoder {
public:
  // Throws EPsException "Uneven size in Encode." for a count that is neither AllBytes
  // nor a multiple of 3; nothing is read then.
  std::string EncodeStream(TPsStream& source, int32_t count) override;

  // Appends what EncodeStream returns to result, so a caller encoding line after line can
  // reuse one buffer.
  virtual void EncodeStreamAppend(TPsStream& source, int32_t count, std::string& result);

  // The four table characters of three bytes.
  std::string EncodeGroup(uint8_t b1, uint8_t b2, uint8_t b3) const;

  // The four characters of three bytes, written at out.
  static void EncodeGroupAt(const char* table, unsigned b1, unsigned b2, unsigned b3, char* out) {
    out[0] = table[b1 >> 2];
    out[1] = table[((b1 & 0x03) << 4) | (b2 >> 4)];
    out[2] = table[((b2 & 0x0F) << 2) | (b3 >> 6)];
    out[3] = table[b3 & 0x3F];
  }
  // The four characters of a last group of count (1 or 2) bytes: the missing bytes count
  // as zero, and the characters that stand only for them become fillChar.
  static void EncodeLastGroupAt(const char* table, char fillChar, const unsigned char* in, size_t count, char* out) {
    EncodeGroupAt(table, in[0], count > 1 ? in[1] : 0, 0, out);
    if (count < 2) out[2] = fillChar;
    out[3] = fillChar;
  }

  const std::string& CodingTable() const { return *Table; }
  char FillChar;

protected:
  TPsEncoder3to4(const std::string& codingTable, char fillChar);

  // Reads the bytes for one call (after the size check) into ReadBlock.
  void ReadGroups(TPsStream& source, int32_t count);
  // Appends the encoding of the bytes in ReadBlock.
  void AppendEncodedBlock(std::string& result) const;

  std::vector<unsigned char> ReadBlock;

private:
  const std::string* Table;
};

// Base64 with the RFC 2045 alphabet and "=" fill.
class TPsEncoderMIME : public TPsEncoder3to4 {
public:
  TPsEncoderMIME();
};

// A uuencode-style line: a length character (the table character of the byte count)
// before the encoded bytes. One call encodes at most 63 bytes.
class TPsEncoderUUEBase : public TPsEncoder3to4 {
public:
  static constexpr int32_t MaxLineBytes = 63;
  // Also throws EPsException "Too many bytes for one line in Encode." when more than 63
  // bytes would be encoded at once; nothing is read then.
  void EncodeStreamAppend(TPsStream& source, int32_t count, std::string& result) override;

protected:
  using TPsEncoder3to4::TPsEncoder3to4;
};

// uuencode: the grave accent for 0, then the characters of code 33 to 95.
class TPsEncoderUUE : public TPsEncoderUUEBase {
public:
  TPsEncoderUUE();
};

// xxencode: "+-0-9A-Za-z".
class TPsEncoderXXE : public TPsEncoderUUEBase {
public:
  TPsEncoderXXE();
};
