// International domain names through libidn2: IDNA 2008 with the UTS #46 mapping,
// non-transitional (so "ß" stays a letter of its own), the input normalised to NFC.
#include "PsInternationalDomain.h"

#include <idn2.h>

#include <cstdlib>
#include <string>

std::optional<std::string> DomainToAscii(std::string_view domain) {
  const std::string input(domain);
  char* output = nullptr;
  const int status = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (status != IDN2_OK || output == nullptr) {
    idn2_free(output);
    return std::nullopt;
  }
  std::string ascii(output);
  idn2_free(output);
  return ascii;
}
