#include "PsSMTP.h"

#include <algorithm>

#include "PsCoder3to4.h"
#include "PsEMailAddress.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsMessageFile.h"
#include "PsText.h"

namespace {

// Reply codes accepted at each step (RFC 5321 4.3.2).
const std::vector<int16_t> kGreetingCodes{220};
const std::vector<int16_t> kOkCodes{250};
const std::vector<int16_t> kRecipientCodes{250, 251};
const std::vector<int16_t> kDataCodes{354};
const std::vector<int16_t> kAuthContinueCodes{334};
const std::vector<int16_t> kAuthSuccessCodes{235};
const std::vector<int16_t> kAnyCode{};

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The text with CR, LF and NUL written as <CR>, <LF> and <NUL>, so a failure message
// shows what the address holds without the bytes breaking the message's own lines.
std::string WithControlBytesVisible(const std::string& text) {
  std::string shown;
  for (char c : text) {
    switch (c) {
      case '\r': shown += "<CR>"; break;
      case '\n': shown += "<LF>"; break;
      case '\0': shown += "<NUL>"; break;
      default: shown += c; break;
    }
  }
  return shown;
}

// A command argument taken from data (an address, a name to verify) must stay one line of
// the command: a CR or LF would end the command early and let the rest of the text be
// read as further commands (RFC 5321 2.3.8), and a NUL is not allowed in SMTP text.
// Throws EPsException naming the kind of address and the reason.
void CheckCommandArgument(const std::string& kind, const std::string& text) {
  std::string reason;
  if (std::any_of(text.begin(), text.end(), IsLineBreak)) {
    reason = "it contains a line break.";
  } else if (text.find('\0') != std::string::npos) {
    reason = "it contains a NUL byte.";
  } else {
    return;
  }
  throw EPsException("Invalid " + kind + " \"" + WithControlBytesVisible(text) + "\": " + reason);
}

void CheckAddressList(const std::string& kind, const TPsEMailAddressList& list) {
  for (int i = 0; i < list.Count(); ++i) CheckCommandArgument(kind, list[i].Address);
}

// Every envelope address is checked before the first command of the send goes out.
void CheckEnvelope(const TPsMessage& message) {
  CheckCommandArgument("sender address", message.From.Address);
  CheckAddressList("recipient address", message.Recipients);
  CheckAddressList("Cc recipient address", message.CCList);
  CheckAddressList("Bcc recipient address", message.BccList);
}

}  // namespace

TPsSMTP::TPsSMTP() { SetPort(25); }

TPsSMTP::~TPsSMTP() = default;

void TPsSMTP::SetAuthenticationType(TAuthenticationType value) {
  FAuthenticationType = value;
  if (value == atLogin) FUseEhlo = true;
}

void TPsSMTP::SetUseEhlo(bool value) {
  FUseEhlo = value;
  if (!value) FAuthenticationType = atNone;
}

void TPsSMTP::EnterState(TSessionState state) {
  switch (state) {
    case TSessionState::Closed:
      FLoggedIn = false;
      break;
    case TSessionState::Greeted:
      // Refilled by every EHLO; a refused EHLO leaves no scheme, so no login follows.
      FOfferedAuthSchemes.clear();
      FLoggedIn = false;
      break;
    case TSessionState::LoggedIn:
      FLoggedIn = true;
      break;
  }
}

void TPsSMTP::OpenConnection(int32_t timeout) { OpenSession(timeout); }

void TPsSMTP::CloseConnection() { CloseSession(); }

void TPsSMTP::OpenSession(int32_t timeout) {
  TPsMessageClient::OpenConnection(timeout);
  try {
    ReceiveReply(kGreetingCodes);
    EnterState(TSessionState::Greeted);
    Greet(HeloName.empty() ? LocalHostName() : HeloName);
  } catch (...) {
    CloseSessionQuietly();
    throw;
  }
}

void TPsSMTP::Greet(const std::string& name) {
  if (FUseEhlo && SendCommand("EHLO " + name, kAnyCode) == 250) {
    CollectAuthSchemes();
    return;
  }
  SendCommand("HELO " + name, kOkCodes);
}

// RFC 4954 4: the EHLO keyword "AUTH" followed by the scheme names; some servers also
// send the older form "AUTH=LOGIN PLAIN". Lines of any other keyword are ignored.
void TPsSMTP::CollectAuthSchemes() {
  for (const std::string& line : LastReply().Text()) {
    std::string upper = PsText::UpperAsciiText(line);
    if (upper.compare(0, 5, "AUTH ") != 0 && upper.compare(0, 5, "AUTH=") != 0) continue;
    std::string rest = upper.substr(4);
    std::replace(rest.begin(), rest.end(), '=', ' ');
    size_t start = 0;
    while ((start = rest.find_first_not_of(' ', start)) != std::string::npos) {
      size_t end = rest.find(' ', start);
      std::string scheme = rest.substr(start, end - start);
      if (std::find(FOfferedAuthSchemes.begin(), FOfferedAuthSchemes.end(), scheme) == FOfferedAuthSchemes.end()) {
        FOfferedAuthSchemes.push_back(scheme);
      }
      start = end;
    }
  }
}

bool TPsSMTP::ServerOffersScheme(TAuthenticationType type) const {
  switch (type) {
    case atNone:
      return false;
    case atLogin:
      return std::find(FOfferedAuthSchemes.begin(), FOfferedAuthSchemes.end(), "LOGIN") != FOfferedAuthSchemes.end();
  }
  return false;
}

// RFC 4954 and the LOGIN scheme: the user name and the password go out only as Base64
// answers to the server's 334 prompts; neither is ever passed to a status report.
void TPsSMTP::PerformLogin() {
  switch (FAuthenticationType) {
    case atNone:
      break;
    case atLogin:
      SendCommand("AUTH LOGIN", kAuthContinueCodes);
      SendCommand(TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(Username), kAuthContinueCodes);
      SendCommand(TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(Password), kAuthSuccessCodes);
      break;
  }
  EnterState(TSessionState::LoggedIn);
}

void TPsSMTP::SendMail(TPsMessage& message) {
  CheckEnvelope(message);
  SendCommand("RSET", kAnyCode);
  if (FAuthenticationType != atNone && ServerOffersScheme(FAuthenticationType) && !FLoggedIn) {
    PerformLogin();
  }
  SendCommand("MAIL FROM:<" + message.From.Address + ">", kOkCodes);
  SendRecipients(message.Recipients);
  SendRecipients(message.CCList);
  SendRecipients(message.BccList);
  SendCommand("DATA", kDataCodes);
  message.ExtraHeaders.SetHeader("X-Mailer", MailAgent);
  WriteMessage(message, false);
  SendCommand(".", kOkCodes);
}

void TPsSMTP::SaveMail(TPsMessage& message, TPsStream& target) {
  CheckEnvelope(message);
  message.ExtraHeaders.SetHeader("X-Mailer", MailAgent);
  WriteMessageFile(message, target, [this](TPsComponent*, TPsStatus status, const std::string& text) {
    if (OnStatus) OnStatus(this, status, text);
  });
}

void TPsSMTP::SendRecipients(const TPsEMailAddressList& list) {
  for (int i = 0; i < list.Count(); ++i) SendCommand("RCPT TO:<" + list[i].Address + ">", kRecipientCodes);
}

void TPsSMTP::CloseSession() {
  try {
    if (IsConnected()) WriteLine("QUIT");
  } catch (const EPsException&) {
    // The goodbye is a courtesy (RFC 5321 4.1.1.10); a connection that fails while it is
    // written is closed below all the same.
  }
  try {
    TPsMessageClient::CloseConnection();
  } catch (...) {
    EnterState(TSessionState::Closed);
    throw;
  }
  EnterState(TSessionState::Closed);
}

void TPsSMTP::CloseSessionQuietly() noexcept {
  try {
    CloseSession();
  } catch (...) {
    // The failure that made the session close is the one the caller must see.
  }
}

void TPsSMTP::ExpandAddress(const std::string& name) {
  CheckCommandArgument("address to expand", name);
  SendCommand("EXPN " + name, kRecipientCodes);
}

std::string TPsSMTP::VerifyAddress(const std::string& name) {
  CheckCommandArgument("address to verify", name);
  SendCommand("VRFY " + name, kRecipientCodes);
  const std::vector<std::string>& lines = LastReply().Text();
  return lines.empty() ? std::string() : lines.front();
}

void TPsSMTP::Assign(const TPsSMTP& source) {
  SetAuthenticationType(source.FAuthenticationType);
  SetHost(source.Host());
  MailAgent = source.MailAgent;
  Password = source.Password;
  SetPort(source.Port());
  Username = source.Username;
}
