// Shift_JIS to ISO-2022-JP (RFC 1468) for header and body text on Japanese systems.
#include "PsCoderHeader.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::string_view EnterJis = "\x1B$B";
constexpr std::string_view EnterAscii = "\x1B(B";

// JIS X 0208 codes of the half-width katakana 0xA1 to 0xDF (JIS X 0201).
constexpr std::array<uint16_t, 63> HalfWidthKana{
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565,
    0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F, 0x2531, 0x2533,
    0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564,
    0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C};

constexpr unsigned char VoicedMark = 0xDE;
constexpr unsigned char SemiVoicedMark = 0xDF;

// The voiced form of a half-width kana, 0 when it has none: u becomes vu, the ka, sa and
// ta rows (0xB6 to 0xC4) and the ha row (0xCA to 0xCE) the next code.
uint16_t VoicedForm(unsigned char kana) {
  if (kana == 0xB3) return 0x2574;
  if ((kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE)) return HalfWidthKana[kana - 0xA1] + 1;
  return 0;
}

bool IsShiftJisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

class TJisWriter {
public:
  void Ascii(char c) {
    if (DoubleByte) {
      Out += EnterAscii;
      DoubleByte = false;
    }
    Out += c;
  }
  void Jis(uint16_t code) {
    if (!DoubleByte) {
      Out += EnterJis;
      DoubleByte = true;
    }
    Out += static_cast<char>(code >> 8);
    Out += static_cast<char>(code & 0xFF);
  }
  std::string Finish() {
    if (DoubleByte) Out += EnterAscii;
    return std::move(Out);
  }

private:
  std::string Out;
  bool DoubleByte = false;
};

uint16_t JisFromShiftJis(unsigned lead, unsigned trail) {
  unsigned first = 2 * (lead - (lead <= 0x9F ? 0x81 : 0xC1)) + 0x21;
  unsigned second;
  if (trail >= 0x9F) {
    ++first;
    second = trail - 0x7E;
  } else {
    second = trail <= 0x7E ? trail - 0x1F : trail - 0x20;
  }
  return static_cast<uint16_t>(first << 8 | second);
}

}  // namespace

std::string ShiftJisToIso2022Jp(const std::string& text) {
  TJisWriter out;
  const size_t n = text.size();
  const auto at = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < n;) {
    const unsigned char c = at(i);
    if (c < 0x80) {
      out.Ascii(static_cast<char>(c));
      i += 1;
    } else if (IsShiftJisLeadByte(c)) {
      if (i + 1 < n && IsTrailByte(at(i + 1))) out.Jis(JisFromShiftJis(c, at(i + 1)));
      i += 2;
    } else if (c >= 0xA1 && c <= 0xDF) {
      const uint16_t voiced = VoicedForm(c);
      const unsigned char next = i + 1 < n ? at(i + 1) : 0;
      if (voiced != 0 && next == VoicedMark) {
        out.Jis(voiced);
        i += 2;
      } else if (voiced >= 0x2550 && voiced <= 0x255C && next == SemiVoicedMark) {
        out.Jis(static_cast<uint16_t>(voiced + 1));
        i += 2;
      } else {
        out.Jis(HalfWidthKana[c - 0xA1]);
        i += 1;
      }
    } else if (c >= 0xF0 && c <= 0xFC) {
      i += 2;  // user-defined area: dropped with its trail byte
    } else {
      i += 1;  // 0x80, 0xA0, 0xFD to 0xFF
    }
  }
  return out.Finish();
}
