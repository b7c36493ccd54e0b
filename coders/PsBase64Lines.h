// Base64 lines in bulk for the "MIME" attachment encoder (internal header): many lines of
// 57 bytes per call, each written as 76 characters and CR LF. Three bytes are two 12-bit
// halves, and each half is looked up as a pair of characters, so a group of three bytes
// costs two table reads. On x86 processors with SSSE3, full lines of the standard alphabet
// are encoded twelve bytes per vector step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TPsBase64Lines {
public:
  static constexpr size_t LineBytes = 57;
  static constexpr size_t LineChars = 76;

  // codingTable: the 64 characters of the alphabet; fillChar completes a short last group.
  TPsBase64Lines(const std::string& codingTable, char fillChar);

  // Characters (line ends included) that EncodeLines writes for count bytes.
  static size_t EncodedSize(size_t count);

  // Writes count bytes as lines of LineBytes bytes each, the last one shorter when count
  // is not a multiple of LineBytes; every line ends with CR LF. out must hold
  // EncodedSize(count) characters. Returns the number written.
  size_t EncodeLines(const unsigned char* in, size_t count, char* out) const;

private:
  char* EncodeGroups(const unsigned char* in, size_t groups, char* out) const;
  // Full lines with vector instructions (the standard alphabet only).
  char* EncodeVectorLines(const unsigned char* in, size_t lines, char* out) const;

  std::vector<char> Pairs;  // 4096 pairs: the two characters of each 12-bit value
  const char* Table;
  char Fill;
  bool VectorLines;  // full lines go through EncodeVectorLines: standard alphabet, CPU with SSSE3
};
