// How the send command reaches the server besides its host and port: the protection, the
// login and the trusted certificates. The password lives in memory only: it is never
// saved, shown or reported.
#pragma once

#include <optional>
#include <string>

#include "PsSMTP.h"

class TPlatformFiles;

// User and CAFile are code page texts like every text of the logic; the password is kept
// in UTF-8 as typed, since it goes to the server unchanged and needs every character.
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
