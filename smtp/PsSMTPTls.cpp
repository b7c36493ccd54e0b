// The protected forms of the session: TLS from the first byte (RFC 8314) and STARTTLS
// after EHLO (RFC 3207), and the rule that a login goes out only over TLS.
#include "PsSMTP.h"
#include "PsSMTPTexts.h"

#include <algorithm>

#include "PsException.h"
#include "PsIOHandler.h"
#include "PsText.h"
#include "PsTls.h"

namespace {

// The handshake's limit when the connection has no read time-out of its own.
constexpr int32_t kHandshakeLimit = 60000;  // ms

const std::vector<int16_t> kStartTlsCodes{220};


// RFC 5321 4.1.1.1: each line after the first starts with an extension keyword.
bool EhloOffers(const std::vector<std::string>& lines, const std::string& keyword) {
  return std::any_of(lines.begin() + std::min<size_t>(lines.size(), 1), lines.end(), [&](const std::string& line) {
    const std::string word = line.substr(0, line.find(' '));
    return PsText::SameTextAscii(word, keyword);
  });
}

}  // namespace

int32_t TPsSMTP::DefaultPort(TPsSecurity security) {
  switch (security) {
    case seNone: return 25;
    case seStartTls: return 587;
    case seTls: return 465;
  }
  return 25;
}

void TPsSMTP::StartTlsOnConnection() {
  ReportStatus(hsStatusText, {SMTPText(TPsSMTPText::StartingTls)});
  // RFC 3207 5: bytes that came before the handshake are not taken as coming after it.
  PendingInput().Clear();
  const TPsTlsSettings settings{Host(), CAFile, ReadTimeout > 0 ? ReadTimeout : kHandshakeLimit};
  IOHandler()->StartTls(settings);
  ReportStatus(hsStatusText, {FormatText(SMTPText(TPsSMTPText::TlsWithHostFormat), {IOHandler()->TlsProtocol(), Host()})});
}

void TPsSMTP::UpgradeWithStartTls(const std::string& name) {
  if (!EhloOffers(LastReply().Text(), "STARTTLS")) throw EPsException(SMTPText(TPsSMTPText::NoStartTls));
  try {
    Exchange("STARTTLS", kStartTlsCodes, Timeouts.Command);
  } catch (const EPsProtocolReplyError& refused) {
    throw EPsProtocolReplyError(refused.ReplyCode, SMTPText(TPsSMTPText::StartTlsRefusedPrefix) + refused.Message());
  }
  {
    const TBound scope(*this, Timeouts.Command, Timeouts.Command);
    StartTlsOnConnection();
  }
  // RFC 3207 4.2: what the server said in the clear is forgotten; the second EHLO's
  // capabilities are the ones that count.
  EnterState(TSessionState::Greeted);
  Greet(name);
}

bool TPsSMTP::ConnectionProtectsLogin() const {
  const TPsIOHandler* handler = IOHandler();
  return handler != nullptr && !handler->TlsProtocol().empty();
}

void TPsSMTP::CheckLoginProtected() {
  if (!ConnectionProtectsLogin()) throw EPsException(SMTPText(TPsSMTPText::ClearLogin));
}
