#include "PsBase64Lines.h"

#include "PsCoder3to4.h"

#include <bit>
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

namespace {

// The two characters of the 12-bit value in bits 0..11, as they lie in memory.
uint64_t PairAt(const char* pairs, uint64_t value) {
  uint16_t pair;
  std::memcpy(&pair, pairs + 2 * (value & 0xFFF), 2);
  return pair;
}

}  // namespace

char* TPsBase64Lines::EncodeGroups(const unsigned char* in, size_t groups, char* out) const {
  const char* pairs = Pairs.data();
  size_t g = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Two groups per step: one 8-byte load (the 2 bytes past the 6 used still belong to
    // the groups, hence the third group left over) and one 8-byte store.
    for (; g + 3 <= groups; g += 2, in += 6, out += 8) {
      uint64_t bytes;
      std::memcpy(&bytes, in, 8);
      bytes = __builtin_bswap64(bytes);
      const uint64_t chars = PairAt(pairs, bytes >> 52) | PairAt(pairs, bytes >> 40) << 16 |
                             PairAt(pairs, bytes >> 28) << 32 | PairAt(pairs, bytes >> 16) << 48;
      std::memcpy(out, &chars, 8);
    }
  }
  for (; g < groups; ++g, in += 3, out += 4) {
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
