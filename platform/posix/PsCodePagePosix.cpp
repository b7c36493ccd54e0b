// The system code page on POSIX: Windows-1254 (Turkish) byte texts, converted to and from
// UTF-8 through glibc iconv. Windows-1254 is a single-byte code page: it has no lead bytes.
#include "PsCodePage.h"

const std::bitset<256>& SystemLeadBytes() {
  static const std::bitset<256> none;
  return none;
}

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

#include "PsBaseTexts.h"

namespace {

class TIconv {
public:
  TIconv(const char* to, const char* from) : Handle(iconv_open(to, from)) {
    if (Handle == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(CodePageUnavailableText(from, to));
    }
  }
  ~TIconv() { iconv_close(Handle); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // Converts the whole input; skipUnit tells how many input bytes a failing character
  // occupies, so that it is replaced by one "?".
  template <typename SkipUnit>
  std::string Convert(std::string_view input, SkipUnit skipUnit) {
    std::string output;
    output.reserve(input.size() * 2 + 4);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
      char* out = buffer;
      size_t outLeft = sizeof buffer;
      const size_t r = iconv(Handle, &in, &inLeft, &out, &outLeft);
      output.append(buffer, static_cast<size_t>(out - buffer));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ (unmappable or invalid) or EINVAL (cut short at the end).
      const size_t skip = skipUnit(in, inLeft);
      output.push_back('?');
      in += skip;
      inLeft -= skip;
      iconv(Handle, nullptr, nullptr, nullptr, nullptr);
    }
    return output;
  }

private:
  iconv_t Handle;
};

// The bytes of the UTF-8 character at p: its lead byte and the continuation bytes that
// follow it, at most as many as the lead byte announces.
size_t Utf8SequenceLength(const char* p, size_t left) {
  const auto lead = static_cast<unsigned char>(p[0]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t n = 1;
  while (n < length && n < left && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  TIconv conversion("WINDOWS-1254", "UTF-8");
  return conversion.Convert(utf8, Utf8SequenceLength);
}

std::string AnsiToUtf8(std::string_view ansi) {
  TIconv conversion("UTF-8", "WINDOWS-1254");
  return conversion.Convert(ansi, [](const char*, size_t) -> size_t { return 1; });
}
