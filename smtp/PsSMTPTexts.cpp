#include "PsSMTPTexts.h"

const char* SMTPText(TPsSMTPText id) {
  switch (id) {
    case TPsSMTPText::NoLoginScheme: return "The server offers no login this program can use (AUTH PLAIN or LOGIN).";
    case TPsSMTPText::StartingTls: return "Starting TLS.";
    case TPsSMTPText::TlsWithHostFormat: return "%s with %s.";
    case TPsSMTPText::NoStartTls: return "The server does not offer STARTTLS; nothing is sent without TLS.";
    case TPsSMTPText::StartTlsRefusedPrefix: return "The server refused STARTTLS: ";
    case TPsSMTPText::MessageTooLargeFormat: return "İleti sunucunun kabul ettiği boyuttan büyük: %s > %s.";
    case TPsSMTPText::ClearLogin: return "The login needs TLS: the password is not sent over a connection without it.";
  }
  return "";
}
