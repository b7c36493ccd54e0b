// International domain names through IdnToAscii (Normaliz): on Windows 8 and later it
// follows IDNA 2008 with the UTS #46 mapping. The host-name rules (IDN_USE_STD3_ASCII_RULES)
// are checked by the caller on the result: Wine's IdnToAscii refuses every non-ASCII label
// when that flag is given.
#include "PsInternationalDomain.h"
#include "PsWideText.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

// The characters of combining class Virama (Unicode 14).
constexpr std::array<char32_t, 63> Viramas{
    0x94D, 0x9CD, 0xA4D, 0xACD, 0xB4D, 0xBCD, 0xC4D, 0xCCD, 0xD3B, 0xD3C, 0xD4D, 0xDCA, 0xE3A, 0xEBA, 0xF84,
    0x1039, 0x103A, 0x1714, 0x1715, 0x1734, 0x17D2, 0x1A60, 0x1B44, 0x1BAA, 0x1BAB, 0x1BF2, 0x1BF3, 0x2D7F,
    0xA806, 0xA82C, 0xA8C4, 0xA953, 0xA9C0, 0xAAF6, 0xABED, 0x10A3F, 0x11046, 0x11070, 0x1107F, 0x110B9,
    0x11133, 0x11134, 0x111C0, 0x11235, 0x112EA, 0x1134D, 0x11442, 0x114C2, 0x115BF, 0x1163F, 0x116B6, 0x1172B,
    0x11839, 0x1193D, 0x1193E, 0x119E0, 0x11A34, 0x11A47, 0x11A99, 0x11C3F, 0x11D44, 0x11D45, 0x11D97};

// RFC 5892 A.2: a ZERO WIDTH JOINER only right after a virama. IdnToAscii applies the
// contextual rules on Windows; Wine's does not, so this one is checked here. (The
// ZERO WIDTH NON-JOINER's rule needs the joining types and is left to the system.)
bool JoinersFollowViramas(const std::wstring& wide) {
  char32_t previous = 0;
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    if (c == 0x200D && !std::binary_search(Viramas.begin(), Viramas.end(), previous)) return false;
    previous = c;
  }
  return true;
}

}  // namespace

std::optional<std::string> DomainToAscii(std::string_view domain) {
  if (domain.size() > 1024) return std::nullopt;
  const std::wstring wide = Utf8ToWide(domain);
  if (wide.empty() || !JoinersFollowViramas(wide)) return std::nullopt;
  wchar_t ascii[1024];
  const int n = ::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), ascii, 1024);
  if (n <= 0) return std::nullopt;
  return WideToUtf8(std::wstring(ascii, static_cast<size_t>(n)));
}
