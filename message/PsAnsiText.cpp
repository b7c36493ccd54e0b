#include "PsAnsiText.h"

#include <array>

namespace {

// Lower-case partner of each byte of Windows-1254 that has one.
std::array<unsigned char, 256> BuildLowerTable() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<unsigned char>(c + 32);
  // Accented capitals 0xC0..0xDE map to 0xE0..0xFE, except the multiplication sign and
  // the dotted capital I (whose partner is the ASCII i, not the dotless i at 0xFD).
  for (int c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7 && c != 0xDD) table[c] = static_cast<unsigned char>(c + 32);
  }
  table[0x8A] = 0x9A;  // S caron
  table[0x8C] = 0x9C;  // OE ligature
  table[0x9F] = 0xFF;  // Y diaeresis
  return table;
}

unsigned char Lower(char c) {
  static const std::array<unsigned char, 256> table = BuildLowerTable();
  return table[static_cast<unsigned char>(c)];
}

}  // namespace

size_t CharPos(char c, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsSystemLeadByte(text[i])) {
      ++i;  // the trail byte is part of the same character
      continue;
    }
    if (text[i] == c) return i + 1;
  }
  return 0;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}
