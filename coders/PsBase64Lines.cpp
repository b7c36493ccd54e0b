#include "PsBase64Lines.h"

#include "PsCoder3to4.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PS_BASE64_SSSE3 1
#endif

namespace {

const char StandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

#ifdef PS_BASE64_SSSE3
// 12 bytes (of the 16 readable at in) as 16 characters of the standard alphabet: the
// bytes of each group are spread over a 32-bit lane, the four 6-bit values are moved into
// the lane's bytes by two multiplications, and each value gets the offset of its range of
// the alphabet (A-Z, a-z, 0-9, "+", "/") from a 16-entry table.
__attribute__((target("ssse3"))) inline void EncodeTwelveBytes(const unsigned char* in, char* out) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  v = _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m128i first = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
  const __m128i second = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
  const __m128i values = _mm_or_si128(first, second);
  // Range number: 0 for a-z, 1..10 for 0-9, 11 "+", 12 "/", 13 for A-Z.
  __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
  range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(_mm_shuffle_epi8(offsets, range), values));
}
#endif

bool VectorLinesAvailable(const char* table) {
#ifdef PS_BASE64_SSSE3
  return std::memcmp(table, StandardAlphabet, 64) == 0 && __builtin_cpu_supports("ssse3");
#else
  (void)table;
  (void)StandardAlphabet;
  return false;
#endif
}

}  // namespace

TPsBase64Lines::TPsBase64Lines(const std::string& codingTable, char fillChar)
    : Pairs(2 * 4096), Table(codingTable.data()), Fill(fillChar), VectorLines(VectorLinesAvailable(Table)) {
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

#ifdef PS_BASE64_SSSE3
// Every line but the last in five vector steps: the fifth takes the line's last three
// groups and reads ahead into the next line; the four characters it makes too many are
// overwritten by the line end and the next line. The last line takes four steps (up to
// byte 51 of its 57) and its last three groups through the pair table.
__attribute__((target("ssse3"))) char* TPsBase64Lines::EncodeVectorLines(const unsigned char* in, size_t lines,
                                                                         char* out) const {
  if (lines == 0) return out;
  for (size_t line = 1; line < lines; ++line, in += LineBytes, out += LineChars + 2) {
    for (size_t step = 0; step < 5; ++step) EncodeTwelveBytes(in + 12 * step, out + 16 * step);
    out[LineChars] = '\r';
    out[LineChars + 1] = '\n';
  }
  for (size_t step = 0; step < 4; ++step) EncodeTwelveBytes(in + 12 * step, out + 16 * step);
  out = EncodeGroups(in + 48, 3, out + 64);
  *out++ = '\r';
  *out++ = '\n';
  return out;
}
#else
char* TPsBase64Lines::EncodeVectorLines(const unsigned char*, size_t, char* out) const { return out; }
#endif

size_t TPsBase64Lines::EncodeLines(const unsigned char* in, size_t count, char* out) const {
  char* const start = out;
  if (VectorLines) {
    const size_t lines = count / LineBytes;
    out = EncodeVectorLines(in, lines, out);
    in += lines * LineBytes;
    count -= lines * LineBytes;
  }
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
