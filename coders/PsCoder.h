// Base of the byte-to-text encoders.
#pragma once

#include "PsComponent.h"

#include <cstdint>
#include <string>
#include <vector>

class TPsStream;

class TPsEncoder : public TPsBaseComponent {
public:
  // The count that stands for every byte up to the end of the stream.
  static constexpr int32_t AllBytes = 2147483647;

  // Reads up to count bytes from the stream's current position (which advances by the
  // bytes read) and returns their encoded text. Read errors of the stream propagate.
  virtual std::string EncodeStream(TPsStream& source, int32_t count) = 0;

  // Encodes the bytes of text, read in place through a read-only stream.
  std::string EncodeText(const std::string& text);

  // Encodes text with a fresh encoder of the given class, released on every path.
  template <class TEncoderClass>
  static std::string EncodeTextOnce(const std::string& text) {
    TEncoderClass encoder;
    return encoder.EncodeText(text);
  }

protected:
  // Reads min(count, bytes left) bytes into buffer, which is resized to the number read.
  static void ReadBlockOf(TPsStream& source, int64_t count, std::vector<unsigned char>& buffer);
};
