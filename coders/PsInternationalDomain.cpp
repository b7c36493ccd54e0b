#include "PsInternationalDomain.h"

#include "PsCoderTexts.h"
#include "PsException.h"
#include "PsUtf8.h"

#include <algorithm>

namespace {

// RFC 5891 4.2.3 / RFC 1123 host names on the ASCII form: labels of letters, digits and
// hyphens, 1 to 63 characters, no hyphen at either end, at most 253 characters in all.
// Checked here, not left to the platform's IDNA call, so that both platforms refuse alike.
bool IsHostName(std::string_view ascii) {
  if (ascii.empty() || ascii.size() > 253) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = ascii.find('.', start);
    const std::string_view label = ascii.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!letterOrDigit && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// RFC 5891 4.2.3.1: no label as typed begins or ends with a hyphen (the A-label of
// "-örnek" would pass the host-name rules; not every platform's IDNA call refuses it).
bool LabelsAvoidHyphenEnds(std::string_view domain) {
  for (size_t start = 0; start <= domain.size();) {
    const size_t dot = std::min(domain.find('.', start), domain.size());
    const std::string_view label = domain.substr(start, dot - start);
    if (!label.empty() && (label.front() == '-' || label.back() == '-')) return false;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::string AddressWithAsciiDomain(const std::string& address) {
  const size_t at = address.rfind('@');
  if (at == std::string::npos) return address;
  const std::string_view domain = std::string_view(address).substr(at + 1);
  if (!PsUtf8::HoldsNonAscii(domain)) return address;
  const std::optional<std::string> ascii = LabelsAvoidHyphenEnds(domain) ? DomainToAscii(domain) : std::nullopt;
  if (!ascii || !IsHostName(*ascii)) throw EPsEmailParseError(CoderText(TPsCoderText::InvalidInternationalDomain) + address + "\"");
  return address.substr(0, at + 1) + *ascii;
}

bool HasInternationalLocalPart(std::string_view address) {
  const size_t at = address.rfind('@');
  return PsUtf8::HoldsNonAscii(address.substr(0, at == std::string_view::npos ? address.size() : at));
}
