#include "PsUtf8.h"

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed sequence at text[at] (RFC 3629 section 4), 0 when none
// starts there.
size_t WellFormedLength(std::string_view text, size_t at) {
  const unsigned char lead = Byte(text[at]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  const unsigned char second = Byte(text[at + 1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(Byte(text[at + i]))) return 0;
  }
  return length;
}

}  // namespace

namespace PsUtf8 {

bool IsValid(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = WellFormedLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

size_t CharLength(std::string_view text, size_t at) {
  const size_t length = WellFormedLength(text, at);
  return length == 0 ? 1 : length;
}

bool HoldsNonAscii(std::string_view text) {
  for (char c : text) {
    if (Byte(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace PsUtf8
