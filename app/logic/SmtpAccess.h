// How the send command reaches the server besides its host and port: the protection, the
// login and the trusted certificates. The password lives in memory only: it is never
// saved, shown or reported.
#pragma once

#include <optional>
#include <string>

#include "PsSMTP.h"

class TPlatformFiles;

// CAFile is a code page text like every text of the logic; the user name and the password
// are kept in UTF-8 as typed, since they go to the server unchanged (RFC 4616) and need
// every character, also those code page 1254 cannot hold.
struct TSmtpAccess {
  TPsSecurity Security = seNone;
  std::string User;                     // empty: no login
  std::optional<std::string> Password;  // nothing until given or asked
  std::string CAFile;                   // empty: the system's trusted roots
};

// With a user: a login of atAutomatic (PLAIN, else LOGIN) with the user name in UTF-8
// (RFC 4616) and the password; without one: no login and neither is kept. The certificate
// file is given by its path in the file system's own encoding.
void ApplySmtpAccess(TPsSMTP& smtp, const TSmtpAccess& access, TPlatformFiles& files);

// The text with every form in which the login's secrets can be quoted back (the password
// as sent and in the code page, the Base64 answers of AUTH PLAIN and AUTH LOGIN) shown as
// "***": a server's refusal that quotes the AUTH line must not print them.
std::string HideCredentials(const TSmtpAccess& access, std::string text);
