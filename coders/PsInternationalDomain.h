// International domain names (RFC 5890): a domain outside ASCII travels as its A-labels
// ("xn--..."), IDNA 2008 with the UTS #46 mapping, while the user sees it as typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The ASCII form of a UTF-8 domain, each label outside ASCII as its A-label; nothing
// when the domain is no valid international domain name. An ASCII domain is returned as
// it stands. Provided by the platform (platform/<name>/PsIdna<Name>.cpp).
std::optional<std::string> DomainToAscii(std::string_view domain);

// The address (local@domain) with its domain in ASCII; an address whose domain is ASCII,
// or which has no "@", as it stands. Throws EPsEmailParseError naming the address when
// its domain is no valid international domain name.
std::string AddressWithAsciiDomain(const std::string& address);

// True when the part of the address before its last "@" holds a character outside ASCII
// (such an address needs SMTPUTF8, RFC 6531).
bool HasInternationalLocalPart(std::string_view address);
