// Message identifiers for the "Message-ID" header (RFC 5322 3.6.4).
#pragma once

#include <string>
#include <string_view>

// "UNIQUE@DOMAIN": UNIQUE is the current time in microseconds since 1970 and 64 random
// bits, both in lower-case hex, joined by "."; DOMAIN is the domain of senderAddress when
// it is a domain name, else localHostName when that is one, else "localhost".
std::string NewMessageId(const std::string& senderAddress, const std::string& localHostName);

// True for a domain name of letters, digits and hyphens (RFC 1035 2.3.1 as RFC 1123
// relaxes it): labels of 1 to 63 characters that neither begin nor end with a hyphen,
// separated by single dots, 253 characters at most.
bool IsDomainName(std::string_view text);
