// The login exchanges of the SMTP session (RFC 4954): AUTH PLAIN and AUTH LOGIN. The user
// name and the password go out only Base64-encoded inside the exchange.
#pragma once

#include <string>

class TPsTCPConnection;

// RFC 4616: "AUTH PLAIN" with the initial answer (no authorization identity, NUL, user,
// NUL, password) in Base64; 235 ends it. Throws EPsProtocolReplyError with the server's
// words when refused.
void LoginWithPlain(TPsTCPConnection& connection, const std::string& user, const std::string& password);
// "AUTH LOGIN", then the user name and the password each as the answer to a 334 prompt;
// 235 ends it. Throws EPsProtocolReplyError with the server's words when refused.
void LoginWithLogin(TPsTCPConnection& connection, const std::string& user, const std::string& password);
