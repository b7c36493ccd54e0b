#include "PsSMTP.h"

#include <algorithm>

#include "PsEMailAddress.h"
#include "PsInternationalDomain.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsMessageId.h"
#include "PsMessageFile.h"
#include "PsSMTPLogin.h"
#include "PsSMTPTexts.h"
#include "PsText.h"
#include "PsUtf8.h"

namespace {

// Reply codes accepted at each step (RFC 5321 4.3.2).
const std::vector<int16_t> kGreetingCodes{220};
const std::vector<int16_t> kOkCodes{250};
const std::vector<int16_t> kRecipientCodes{250, 251};
const std::vector<int16_t> kDataCodes{354};
const std::vector<int16_t> kAnyCode{};

// The text with control bytes written visibly (CR, LF and NUL by name, others as <xNN>),
// so a failure message shows what the address holds without the bytes breaking the
// message's own lines.
std::string WithControlBytesVisible(const std::string& text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': shown += "<CR>"; break;
      case '\n': shown += "<LF>"; break;
      case '\0': shown += "<NUL>"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          shown += '<';
          PsText::AppendHexEscape(shown, 'x', byte);
          shown += '>';
        } else {
          shown += c;
        }
        break;
    }
  }
  return shown;
}

// Why a command argument taken from data (an address, a name to verify) cannot go out, or
// empty. A CR or LF would end the command early and let the rest of the text be read as
// further commands (RFC 5321 2.3.8); a NUL or another control byte is not SMTP text.
std::string ArgumentFault(const std::string& text) {
  const auto has = [&](auto test) { return std::any_of(text.begin(), text.end(), test); };
  if (has([](char c) { return c == '\r' || c == '\n'; })) return "it contains a line break.";
  if (text.find('\0') != std::string::npos) return "it contains a NUL byte.";
  if (has([](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "it contains a control character.";
  }
  return {};
}

// Why an envelope address cannot stand between the angle brackets, or empty: besides the
// faults of any argument, a bracket or white space would end the path and let the rest be
// read as parameters of the command (RFC 5321 4.1.2). Characters outside ASCII must be
// UTF-8; a domain of them travels as its A-labels, a local part of them needs SMTPUTF8
// (RFC 6531), which the send checks against the server's offer.
std::string EnvelopeFault(const std::string& address) {
  if (std::string fault = ArgumentFault(address); !fault.empty()) return fault;
  for (char c : address) {
    if (c == '<' || c == '>') return std::string("it contains \"") + c + "\".";
    if (c == ' ') return "it contains white space.";
  }
  if (!PsUtf8::IsValid(address)) return "it is not valid UTF-8.";
  const size_t at = address.rfind('@');
  if (at != std::string::npos && PsUtf8::HoldsNonAscii(address.substr(at + 1)) &&
      !DomainToAscii(address.substr(at + 1))) {
    return "its domain is not a valid international domain name.";
  }
  return {};
}

[[noreturn]] void RaiseInvalid(const std::string& kind, const std::string& text, const std::string& reason) {
  throw EPsException("Invalid " + kind + " \"" + WithControlBytesVisible(text) + "\": " + reason);
}

// Throws EPsException naming the kind of argument and the reason.
void CheckCommandArgument(const std::string& kind, const std::string& text) {
  if (std::string fault = ArgumentFault(text); !fault.empty()) RaiseInvalid(kind, text, fault);
}

void CheckEnvelopeAddress(const std::string& kind, const std::string& address) {
  if (std::string fault = EnvelopeFault(address); !fault.empty()) RaiseInvalid(kind, address, fault);
}

void CheckAddressList(const std::string& kind, const TPsEMailAddressList& list) {
  for (int i = 0; i < list.Count(); ++i) CheckEnvelopeAddress(kind, list[i].Address);
}

// Every envelope address is checked before the first command of the send goes out.
void CheckEnvelope(const TPsMessage& message) {
  CheckEnvelopeAddress("sender address", message.From.Address);
  CheckAddressList("recipient address", message.Recipients);
  CheckAddressList("Cc recipient address", message.CCList);
  CheckAddressList("Bcc recipient address", message.BccList);
}

// The first envelope address whose local part lies outside ASCII, or nothing.
const std::string* FirstInternationalAddress(const TPsMessage& message) {
  if (HasInternationalLocalPart(message.From.Address)) return &message.From.Address;
  for (const TPsEMailAddressList* list : {&message.Recipients, &message.CCList, &message.BccList}) {
    for (int i = 0; i < list->Count(); ++i) {
      if (HasInternationalLocalPart((*list)[i].Address)) return &(*list)[i].Address;
    }
  }
  return nullptr;
}

// RFC 5321 4.1.1.2 with the SMTPUTF8 parameter of RFC 6531 3.4: the one place that
// builds the command and its parameters.
std::string MailFromCommand(const std::string& sender, bool smtpUtf8) {
  return "MAIL FROM:<" + AddressWithAsciiDomain(sender) + ">" + (smtpUtf8 ? " SMTPUTF8" : "");
}

}  // namespace

TPsSMTP::TPsSMTP() { SetPort(25); }

int16_t TPsSMTP::Exchange(const std::string& line, const std::vector<int16_t>& accepted, int32_t bound) {
  const TBound scope(*this, bound, bound);
  return SendCommand(line, accepted);
}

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
      FDataCutOff = false;
      break;
    case TSessionState::Greeted:
      // Refilled by every EHLO; a refused EHLO leaves no scheme, so no login follows.
      FOfferedAuthSchemes.clear();
      FOffersSmtpUtf8 = false;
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
    {
      const TBound scope(*this, Timeouts.Greeting, Timeouts.Greeting);
      if (Security == seTls) StartTlsOnConnection();
      ReceiveReply(kGreetingCodes);
    }
    EnterState(TSessionState::Greeted);
    const std::string name = HeloName.empty() ? LocalHostName() : HeloName;
    Greet(name);
    if (Security == seStartTls) UpgradeWithStartTls(name);
  } catch (...) {
    CloseSessionQuietly();
    throw;
  }
}

void TPsSMTP::Greet(const std::string& name) {
  if (FUseEhlo && Exchange("EHLO " + name, kAnyCode, Timeouts.Command) == 250) {
    CollectAuthSchemes();
    CollectSmtpUtf8();
    return;
  }
  Exchange("HELO " + name, kOkCodes, Timeouts.Command);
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

// RFC 6531 3.1: the EHLO keyword "SMTPUTF8" on a line of its own.
void TPsSMTP::CollectSmtpUtf8() {
  const std::vector<std::string>& lines = LastReply().Text();
  FOffersSmtpUtf8 = std::any_of(lines.begin(), lines.end(),
                                [](const std::string& line) { return PsText::SameTextAscii(PsText::Trim(line), "SMTPUTF8"); });
}

bool TPsSMTP::ServerOffersScheme(TAuthenticationType type) const {
  const auto offered = [this](const char* scheme) {
    return std::find(FOfferedAuthSchemes.begin(), FOfferedAuthSchemes.end(), scheme) != FOfferedAuthSchemes.end();
  };
  switch (type) {
    case atNone:
      return false;
    case atLogin:
      return offered("LOGIN");
    case atAutomatic:
      return offered("PLAIN") || offered("LOGIN");
  }
  return false;
}

// The user name and the password go out only as Base64 answers of the login exchange;
// neither is ever passed to a status report.
void TPsSMTP::PerformLogin() {
  if (FAuthenticationType != atNone) CheckLoginProtected();
  const TBound scope(*this, Timeouts.Command, Timeouts.Command);
  switch (FAuthenticationType) {
    case atNone:
      break;
    case atLogin:
      LoginWithLogin(*this, Username, Password);
      break;
    case atAutomatic:
      if (std::find(FOfferedAuthSchemes.begin(), FOfferedAuthSchemes.end(), "PLAIN") != FOfferedAuthSchemes.end())
        LoginWithPlain(*this, Username, Password);
      else
        LoginWithLogin(*this, Username, Password);
      break;
  }
  EnterState(TSessionState::LoggedIn);
}

void TPsSMTP::SendMail(TPsMessage& message) {
  CheckEnvelope(message);
  const std::string* international = FirstInternationalAddress(message);
  if (international != nullptr && !FOffersSmtpUtf8) {
    throw EPsException(FormatText(SMTPText(TPsSMTPText::NoInternationalAddressFormat), {*international}));
  }
  Exchange("RSET", kAnyCode, Timeouts.Command);
  if (FAuthenticationType != atNone && !FLoggedIn) {
    if (ServerOffersScheme(FAuthenticationType))
      PerformLogin();
    else if (FAuthenticationType == atAutomatic)
      throw EPsException(SMTPText(TPsSMTPText::NoLoginScheme));
  }
  Exchange(MailFromCommand(message.From.Address, international != nullptr), kOkCodes, Timeouts.Mail);
  SendRecipients(message.Recipients);
  SendRecipients(message.CCList);
  SendRecipients(message.BccList);
  Exchange("DATA", kDataCodes, Timeouts.DataStart);
  CompleteHeaders(message);
  try {
    const TBound scope(*this, Timeouts.DataBlock, Timeouts.DataBlock);
    WriteMessage(message, false);
  } catch (...) {
    // Without its end mark the server discards what came of the message.
    FDataCutOff = true;
    throw;
  }
  const TBound scope(*this, Timeouts.DataEnd, Timeouts.DataBlock);
  SendCommandAtOnce(".", kOkCodes);
}

void TPsSMTP::CompleteHeaders(TPsMessage& message) {
  message.ExtraHeaders.SetHeader("X-Mailer", MailAgent);
  if (message.MessageId.empty()) message.MessageId = NewMessageId(AddressWithAsciiDomain(message.From.Address), LocalHostName());
}

void TPsSMTP::SaveMail(TPsMessage& message, TPsStream& target) {
  CheckEnvelope(message);
  CompleteHeaders(message);
  WriteMessageFile(message, target, [this](TPsComponent*, TPsStatus status, const std::string& text) {
    if (OnStatus) OnStatus(this, status, text);
  });
}

void TPsSMTP::SendRecipients(const TPsEMailAddressList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    Exchange("RCPT TO:<" + AddressWithAsciiDomain(list[i].Address) + ">", kRecipientCodes, Timeouts.Rcpt);
  }
}

void TPsSMTP::CloseSession() {
  try {
    const TBound scope(*this, Timeouts.Command, Timeouts.Command);
    if (IsConnected() && !FDataCutOff) WriteLine("QUIT");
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
  Exchange("EXPN " + name, kRecipientCodes, Timeouts.Command);
}

std::string TPsSMTP::VerifyAddress(const std::string& name) {
  CheckCommandArgument("address to verify", name);
  Exchange("VRFY " + name, kRecipientCodes, Timeouts.Command);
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
  Security = source.Security;
  CAFile = source.CAFile;
}
