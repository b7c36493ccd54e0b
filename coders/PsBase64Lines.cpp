#include "PsBase64Lines.h"

#include "PsCoder3to4.h"

#include <cstring>

TPsBase64Lines::TPsBase64Lines(const std::string& codingTable, char fillChar)
    : Pairs(2 * 4096), Table(codingTable.data()), Fill(fillChar) {
  for (size_t v = 0; v < 4096; ++v) {
    Pairs[2 * v] = Table[v >> 6];
    Pairs[2 * v + 1] = Table[v & 0x3F];
  }
}

size_t TPsBase64Lines::EncodedSize(size_t count) {
  const size_t fullLines = count / LineBytes;
  const size_t rest = count % LineBytes;
  return fullLines * (LineChars + 2) + (rest == 0 ? 0 : 4 * ((rest + 2) / 3) + 2);
}

char* TPsBase64Lines::EncodeGroups(const unsigned char* in, size_t groups, char* out) const {
  const char* pairs = Pairs.data();
  for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    const uint32_t v = static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
    std::memcpy(out, pairs + 2 * (v >> 12), 2);
    std::memcpy(out + 2, pairs + 2 * (v & 0xFFF), 2);
  }
  return out;
}

size_t TPsBase64Lines::EncodeLines(const unsigned char* in, size_t count, char* out) const {
  char* const start = out;
  for (; count >= LineBytes; count -= LineBytes, in += LineBytes) {
    out = EncodeGroups(in, LineBytes / 3, out);
    *out++ = '\r';
    *out++ = '\n';
  }
  if (count > 0) {
    const size_t groups = count / 3;
    out = EncodeGroups(in, groups, out);
    if (count % 3 != 0) {
      TPsEncoder3to4::EncodeLastGroupAt(Table, Fill, in + 3 * groups, count % 3, out);
      out += 4;
    }
    *out++ = '\r';
    *out++ = '\n';
  }
  return static_cast<size_t>(out - start);
}
