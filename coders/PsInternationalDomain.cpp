#include "PsInternationalDomain.h"

#include "PsCoderTexts.h"
#include "PsException.h"
#include "PsUtf8.h"

std::string AddressWithAsciiDomain(const std::string& address) {
  const size_t at = address.rfind('@');
  if (at == std::string::npos) return address;
  const std::string_view domain = std::string_view(address).substr(at + 1);
  if (!PsUtf8::HoldsNonAscii(domain)) return address;
  const std::optional<std::string> ascii = DomainToAscii(domain);
  if (!ascii) throw EPsEmailParseError(CoderText(TPsCoderText::InvalidInternationalDomain) + address + "\"");
  return address.substr(0, at + 1) + *ascii;
}

bool HasInternationalLocalPart(std::string_view address) {
  const size_t at = address.rfind('@');
  return PsUtf8::HoldsNonAscii(address.substr(0, at == std::string_view::npos ? address.size() : at));
}
