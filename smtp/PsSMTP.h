// The SMTP client: opens a session (connection, greeting, EHLO or HELO), logs in when
// asked and offered, sends one message at a time (envelope, DATA, the message, the end
// mark) and closes the session. Every exchange goes through SendCommand/ReceiveReply of
// the line connection; every line is written with WriteLine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PsMessageClient.h"

class TPsMessage;
class TPsEMailAddressList;

enum TAuthenticationType : uint8_t { atNone, atLogin };

class TPsSMTP : public TPsMessageClient {
public:
  // Port 25; no login, greeting with EHLO, no X-Mailer.
  TPsSMTP();
  ~TPsSMTP() override;

  // Connects (reporting the resolving, connecting and connected statuses), reads the 220
  // greeting and introduces the client with EHLO, or HELO when EHLO is not used or not
  // answered 250. Throws what OpenConnection throws (the connection is then not made);
  // any later failure (EPsProtocolReplyError for a refused greeting or HELO, a read or
  // write failure) closes the session first and is then thrown again unchanged.
  void OpenSession(int32_t timeout);

  // Writes QUIT when connected (no reply is read, and a failed write is not reported), then
  // closes in every case, reporting "Disconnecting." and "Disconnected.", and forgets the login.
  void CloseSession();

  // The SMTP forms of the connection's own open and close.
  void OpenConnection(int32_t timeout) override;
  void CloseConnection() override;

  // The operations this class adds, in their slot order.

  // True only for atLogin while the server's EHLO reply offered "LOGIN".
  virtual bool ServerOffersScheme(TAuthenticationType type) const;
  // Runs the login exchange of AuthenticationType (AUTH LOGIN, then the Base64 user name
  // and password; nothing for atNone) and marks the session logged in.
  // Throws EPsProtocolReplyError when a step is refused.
  virtual void PerformLogin();
  // Sends one message over the open session: RSET, the login when due, MAIL FROM with the
  // sender's bare address, RCPT TO for Recipients, CCList and BccList in that order, DATA,
  // the message and the end mark. Sets (or, for an empty MailAgent, removes) the
  // message's "X-Mailer" extra header. Throws EPsException for an envelope address holding
  // CR, LF or NUL before anything is sent; EPsProtocolReplyError for a refused step (a
  // refused recipient ends the send); the connection's failures unchanged. Leaves the
  // session open in every case.
  virtual void SendMail(TPsMessage& message);
  // Writes what SendMail would put after DATA into target instead, without the dot rule's
  // extra dots (an .eml file): the same envelope check and "X-Mailer" header; no
  // connection is used. Status reports go to OnStatus. Throws as WriteMessageFile does.
  void SaveMail(TPsMessage& message, TPsStream& target);
  // "EXPN name"; the reply stays in LastReply. Throws EPsProtocolReplyError unless 250/251,
  // EPsException for a name holding CR, LF or NUL (nothing is sent).
  virtual void ExpandAddress(const std::string& name);
  // "VRFY name"; returns the first reply line's text. Throws as ExpandAddress does.
  virtual std::string VerifyAddress(const std::string& name);

  // Takes over AuthenticationType (through its setter), Host, MailAgent, Password, Port
  // and Username.
  void Assign(const TPsSMTP& source);

  bool LoggedIn() const { return FLoggedIn; }
  // Upper-case scheme names of the last EHLO reply, each once, in the order offered.
  const std::vector<std::string>& OfferedAuthSchemes() const { return FOfferedAuthSchemes; }

  // Published settings. The two coupled ones are methods: atLogin needs EHLO, so setting
  // it turns UseEhlo on, and turning UseEhlo off sets atNone.
  TAuthenticationType AuthenticationType() const { return FAuthenticationType; }
  void SetAuthenticationType(TAuthenticationType value);
  bool UseEhlo() const { return FUseEhlo; }
  void SetUseEhlo(bool value);

private:
  // Fields in their published order; MailAgent and HeloName only store, so they are plain.
  bool FLoggedIn = false;
  TAuthenticationType FAuthenticationType = atNone;
  std::vector<std::string> FOfferedAuthSchemes;

public:
  std::string MailAgent;  // value of "X-Mailer"; empty writes none
  std::string HeloName;   // name sent with EHLO/HELO; empty means the local host name

private:
  bool FUseEhlo = true;

  // The session's states; EnterState is the one place that changes them.
  enum class TSessionState { Closed, Greeted, LoggedIn };
  void EnterState(TSessionState state);

  void Greet(const std::string& name);
  void CollectAuthSchemes();
  void SendRecipients(const TPsEMailAddressList& list);
  void CloseSessionQuietly() noexcept;
};
