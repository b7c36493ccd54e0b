#include "PsSMTP.h"

#include <algorithm>
#include <charconv>

#include "PsCodePage.h"
#include "PsConnectionTexts.h"
#include "PsEMailAddress.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsMessageId.h"
#include "PsMessageFile.h"
#include "PsSMTPLogin.h"
#include "PsSMTPTexts.h"
#include "PsStack.h"
#include "PsText.h"
#include "PsTls.h"

namespace {

// Reply codes accepted at each step (RFC 5321 4.3.2).
const std::vector<int16_t> kGreetingCodes{220};
const std::vector<int16_t> kOkCodes{250};
const std::vector<int16_t> kRecipientCodes{250, 251};
const std::vector<int16_t> kDataCodes{354};
const std::vector<int16_t> kAnyCode{};

// A size in megabytes (10^6 bytes) with one decimal after a comma, rounded up or down.
std::string Megabytes(int64_t bytes, bool roundUp) {
  constexpr int64_t tenth = 100000;
  const int64_t tenths = roundUp ? (bytes + tenth - 1) / tenth : bytes / tenth;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " MB";
}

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
// read as parameters of the command (RFC 5321 4.1.2), and a byte outside ASCII is no
// address character without the SMTPUTF8 extension, which is not used.
std::string EnvelopeFault(const std::string& address) {
  if (std::string fault = ArgumentFault(address); !fault.empty()) return fault;
  for (char c : address) {
    if (c == '<' || c == '>') return std::string("it contains \"") + c + "\".";
    if (c == ' ') return "it contains white space.";
    if (static_cast<unsigned char>(c) >= 0x80) return "it contains a character outside ASCII.";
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
      FOutOfStep = false;
      break;
    case TSessionState::Greeted:
      // Refilled by every EHLO; a refused EHLO leaves no scheme and no extension, so no
      // login follows and the dialogue goes one command at a time.
      FOfferedAuthSchemes.clear();
      FExtensions = {};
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
  // A certificate file that cannot be used is refused before the server hears from us.
  if (Security != seNone && !CAFile.empty()) CheckPlatformCertificateFile(CAFile);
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
    CollectExtensions();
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

// RFC 5321 4.1.1.1: each line after the first starts with an extension keyword. SIZE
// (RFC 1870 4) may carry the largest message the server takes; none, or 0, sets no limit.
void TPsSMTP::CollectExtensions() {
  const std::vector<std::string>& lines = LastReply().Text();
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t blank = line.find(' ');
    const std::string keyword = PsText::UpperAsciiText(line.substr(0, blank));
    if (keyword == "PIPELINING") FExtensions.Pipelining = true;
    if (keyword != "SIZE") continue;
    FExtensions.Size = true;
    FExtensions.SizeLimit = 0;
    if (blank == std::string::npos) continue;
    const std::string value = TrimText(line.substr(blank + 1));
    int64_t limit = 0;
    const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), limit);
    if (fault == std::errc() && end == value.data() + value.size() && limit > 0) FExtensions.SizeLimit = limit;
  }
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
  // The server may still take what comes as part of an earlier message.
  if (FOutOfStep) throw EPsNotConnected(ConnectionText(TPsConnectionText::NotConnected));
  CompleteHeaders(message);
  const std::string mail = MailCommand(message);
  if (FExtensions.Pipelining)
    SendEnvelopeAsGroup(message, mail);
  else
    SendEnvelopeInTurns(message, mail);
  SendContent(message);
}

void TPsSMTP::LoginWhenDue() {
  if (FAuthenticationType == atNone || FLoggedIn) return;
  if (ServerOffersScheme(FAuthenticationType))
    PerformLogin();
  else if (FAuthenticationType == atAutomatic)
    throw EPsException(SMTPText(TPsSMTPText::NoLoginScheme));
}

// RFC 1870 6: with SIZE offered, the message's size goes with MAIL FROM, and one larger
// than the server's limit is not offered at all.
std::string TPsSMTP::MailCommand(TPsMessage& message) {
  std::string line = "MAIL FROM:<" + message.From.Address + ">";
  if (!FExtensions.Size) return line;
  const int64_t size = MessageFileSizeBound(message);
  const int64_t limit = FExtensions.SizeLimit;
  if (limit > 0 && size > limit) {
    const std::string text =
        FormatText(SMTPText(TPsSMTPText::MessageTooLargeFormat), {Megabytes(size, true), Megabytes(limit, false)});
    throw EPsException(Utf8ToAnsi(text));
  }
  return line + " SIZE=" + std::to_string(size);
}

// One round trip per command, the login after RSET.
void TPsSMTP::SendEnvelopeInTurns(const TPsMessage& message, const std::string& mailCommand) {
  Exchange("RSET", kAnyCode, Timeouts.Command);
  LoginWhenDue();
  Exchange(mailCommand, kOkCodes, Timeouts.Mail);
  SendRecipients(message.Recipients);
  SendRecipients(message.CCList);
  SendRecipients(message.BccList);
  Exchange("DATA", kDataCodes, Timeouts.DataStart);
}

// RFC 2920 3.1: RSET, MAIL FROM, every RCPT TO and DATA (the last command of a group)
// leave in one write; the replies come in their order and are judged one by one, each
// within its own bound, as in SendEnvelopeInTurns. The login, which cannot stand inside a
// group, goes before it.
void TPsSMTP::SendEnvelopeAsGroup(const TPsMessage& message, const std::string& mailCommand) {
  LoginWhenDue();
  struct TGroupCommand {
    std::string Line;
    const std::vector<int16_t>& Accepted;
    int32_t Bound;
  };
  std::vector<TGroupCommand> group{{"RSET", kAnyCode, Timeouts.Command}, {mailCommand, kOkCodes, Timeouts.Mail}};
  for (const TPsEMailAddressList* list : {&message.Recipients, &message.CCList, &message.BccList}) {
    for (int i = 0; i < list->Count(); ++i) {
      group.push_back({"RCPT TO:<" + (*list)[i].Address + ">", kRecipientCodes, Timeouts.Rcpt});
    }
  }
  group.push_back({"DATA", kDataCodes, Timeouts.DataStart});
  std::vector<std::string> lines;
  for (const TGroupCommand& command : group) lines.push_back(command.Line);
  {
    const TBound scope(*this, Timeouts.Command, Timeouts.Command);
    WriteCommandGroup(lines);
  }
  // Until the reply to DATA is in, the server may answer DATA with 354 after a refusal
  // stopped the reading: then a QUIT would be taken as the message's first line.
  FOutOfStep = true;
  for (const TGroupCommand& command : group) {
    const TBound scope(*this, command.Bound, command.Bound);
    try {
      ReceiveReply(command.Accepted);
    } catch (const EPsProtocolReplyError&) {
      if (&command == &group.back()) FOutOfStep = false;  // DATA refused: every reply is in
      throw;
    }
  }
  FOutOfStep = false;
}

// The message and the end mark, after the 354 to DATA.
void TPsSMTP::SendContent(TPsMessage& message) {
  try {
    const TBound scope(*this, Timeouts.DataBlock, Timeouts.DataBlock);
    WriteMessage(message, false);
  } catch (...) {
    // Without its end mark the server discards what came of the message.
    FOutOfStep = true;
    throw;
  }
  if (OnDataEnd && !OnDataEnd()) {
    FOutOfStep = true;
    throw EPsCancelled();
  }
  const TBound scope(*this, Timeouts.DataEnd, Timeouts.DataBlock);
  SendCommandAtOnce(".", kOkCodes);
}

void TPsSMTP::CompleteHeaders(TPsMessage& message) {
  message.ExtraHeaders.SetHeader("X-Mailer", MailAgent);
  if (message.MessageId.empty()) message.MessageId = NewMessageId(message.From.Address, LocalHostName());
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
    Exchange("RCPT TO:<" + list[i].Address + ">", kRecipientCodes, Timeouts.Rcpt);
  }
}

void TPsSMTP::CloseSession() {
  // After a cancel the goodbye goes out only when the server takes it at once; the
  // cancel stays signalled, so it is set aside for the QUIT.
  TPsWakeup* const cancel = CancelSignal();
  const bool cancelled = cancel != nullptr && cancel->Signalled();
  if (cancelled) SetCancel(nullptr);
  struct TKeepCancel {
    TPsSMTP& Session;
    TPsWakeup* Cancel;
    ~TKeepCancel() { Session.SetCancel(Cancel); }
  } keep{*this, cancel};
  try {
    const int32_t bound = cancelled ? CancelledQuitBound : Timeouts.Command;
    const TBound scope(*this, bound, bound);
    if (IsConnected() && !FOutOfStep) WriteLine("QUIT");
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
