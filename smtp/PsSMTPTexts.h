// The status and failure texts of the SMTP session, each spelled once. (The refusal of a
// command argument is composed in one place, RaiseInvalid in PsSMTP.cpp.)
#pragma once

#include <cstdint>

enum class TPsSMTPText : uint8_t {
  NoLoginScheme,
  StartingTls,
  TlsWithHostFormat,  // "%s" the protocol, "%s" the host
  NoStartTls,
  StartTlsRefusedPrefix,
  ClearLogin,
  MessageTooLargeFormat,  // "%s" the message's size, "%s" the server's limit (UTF-8)
};

const char* SMTPText(TPsSMTPText id);
