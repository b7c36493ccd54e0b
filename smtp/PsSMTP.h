// The SMTP client: opens a session (connection, greeting, EHLO or HELO), logs in when
// asked and offered, sends one message at a time (envelope, DATA, the message, the end
// mark) and closes the session. Every exchange goes through SendCommand/ReceiveReply of
// the line connection; every line is written with WriteLine, the end mark with
// WriteLineAtOnce, so that it does not wait for the server's delayed acknowledgement.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PsMessageClient.h"

class TPsMessage;
class TPsEMailAddressList;

// atAutomatic: AUTH PLAIN when the server offers it, else AUTH LOGIN; a server that offers
// neither ends the send.
enum TAuthenticationType : uint8_t { atNone, atLogin, atAutomatic };

// How the session is protected: not at all (seNone), by STARTTLS after EHLO (seStartTls,
// RFC 3207), or by TLS from the first byte (seTls, RFC 8314).
enum TPsSecurity : uint8_t { seNone, seStartTls, seTls };

// The bounds of the session's waits in ms (RFC 5321 4.5.3.2); 0 waits without limit. A
// bound covers a whole reply, however the server spreads it out.
struct TPsSMTPTimeouts {
  int32_t Greeting = 5 * 60 * 1000;   // the 220 greeting
  int32_t Command = 5 * 60 * 1000;    // EHLO, HELO, RSET, AUTH, EXPN, VRFY and QUIT
  int32_t Mail = 5 * 60 * 1000;       // the reply to MAIL FROM
  int32_t Rcpt = 5 * 60 * 1000;       // the reply to each RCPT TO
  int32_t DataStart = 2 * 60 * 1000;  // the reply to DATA
  int32_t DataBlock = 3 * 60 * 1000;  // each write of the message
  int32_t DataEnd = 10 * 60 * 1000;   // the reply to the end mark
  // One bound for every wait.
  void SetAll(int32_t ms) { Greeting = Command = Mail = Rcpt = DataStart = DataBlock = DataEnd = ms; }
};

class TPsSMTP : public TPsMessageClient {
public:
  // Port 25; no login, greeting with EHLO, no X-Mailer.
  TPsSMTP();
  ~TPsSMTP() override;

  // Connects (reporting the resolving, connecting and connected statuses), reads the 220
  // greeting and introduces the client with EHLO, or HELO when EHLO is not used or not
  // answered 250. With seTls the TLS handshake runs before the greeting is read; with
  // seStartTls, STARTTLS, the handshake and a second EHLO follow the first, and a server
  // that does not offer STARTTLS or refuses it ends the session (EPsException,
  // EPsProtocolReplyError): nothing goes on in the clear. Each handshake reports
  // "Starting TLS." and then "<protocol> with <host>."; a failed one throws EPsTlsError.
  // Throws what OpenConnection throws (the connection is then not made); any later failure
  // (EPsProtocolReplyError for a refused greeting or HELO, a read or write failure) closes
  // the session first and is then thrown again unchanged.
  void OpenSession(int32_t timeout);

  // The bound of the QUIT after a cancel (ms).
  static constexpr int32_t CancelledQuitBound = 1000;
  // Writes QUIT when connected (no reply is read, and a failed write is not reported;
  // after a cancel only when it goes out within CancelledQuitBound), unless a message was
  // cut off inside DATA or a failure stopped the reading of a command group before the
  // reply to its DATA (the server then drops the message when the connection ends), then
  // closes in every case, reporting "Disconnecting." and "Disconnected.", and
  // forgets the login.
  void CloseSession();

  // The SMTP forms of the connection's own open and close.
  void OpenConnection(int32_t timeout) override;
  void CloseConnection() override;

  // The operations this class adds, in their slot order.

  // For atLogin: the server's EHLO reply offered "LOGIN"; for atAutomatic: "PLAIN" or
  // "LOGIN".
  virtual bool ServerOffersScheme(TAuthenticationType type) const;
  // Runs the login exchange of AuthenticationType (AUTH LOGIN, then the Base64 user name
  // and password; for atAutomatic AUTH PLAIN with its one Base64 answer when offered;
  // nothing for atNone) and marks the session logged in. Throws EPsException before any
  // of it is sent when the connection does not protect it (ConnectionProtectsLogin),
  // EPsProtocolReplyError when a step is refused.
  virtual void PerformLogin();
  // Sends one message over the open session: RSET, the login when due (atAutomatic with
  // no usable scheme offered throws EPsException), MAIL FROM with the
  // sender's bare address, RCPT TO for Recipients, CCList and BccList in that order, DATA,
  // the message and the end mark. When the server offers PIPELINING, the login goes first
  // and RSET, MAIL FROM, the RCPT TOs and DATA leave in one write; their replies are judged
  // in order as before. When it offers SIZE, MAIL FROM declares the message's size (a
  // bound, see MessageFileSizeBound), and a message over the server's limit throws
  // EPsException before anything is sent; a session whose server may still take lines as
  // an earlier message's throws EPsNotConnected. Sets (or, for an empty MailAgent, removes) the
  // message's "X-Mailer" extra header, and gives a message without a MessageId a new one
  // (NewMessageId from the sender and the local host name). Throws EPsException for an
  // envelope address holding a control character, white space, "<", ">" or a byte outside
  // ASCII before anything is sent; EPsProtocolReplyError for a refused step (a
  // refused recipient ends the send); the connection's failures unchanged. Leaves the
  // session open in every case.
  virtual void SendMail(TPsMessage& message);
  // Writes what SendMail would put after DATA into target instead, without the dot rule's
  // extra dots (an .eml file): the same envelope check, "X-Mailer" and Message-ID headers; no
  // connection is used. Status reports go to OnStatus. Throws as WriteMessageFile does.
  void SaveMail(TPsMessage& message, TPsStream& target);
  // "EXPN name"; the reply stays in LastReply. Throws EPsProtocolReplyError unless 250/251,
  // EPsException for a name holding CR, LF or NUL (nothing is sent).
  virtual void ExpandAddress(const std::string& name);
  // "VRFY name"; returns the first reply line's text. Throws as ExpandAddress does.
  virtual std::string VerifyAddress(const std::string& name);

  // Takes over AuthenticationType (through its setter), Host, MailAgent, Password, Port,
  // Username, Security and CAFile.
  void Assign(const TPsSMTP& source);

  // The usual port of each security mode: 25, 587 (submission) and 465 (submissions).
  static int32_t DefaultPort(TPsSecurity security);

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

protected:
  // Whether the open connection keeps the login secret: it runs TLS. Only a test's
  // subclass, whose peer speaks in the clear, answers otherwise.
  virtual bool ConnectionProtectsLogin() const;

public:
  std::string MailAgent;  // value of "X-Mailer"; empty writes none
  std::string HeloName;   // name sent with EHLO/HELO; empty means the local host name
  TPsSecurity Security = seNone;
  // Trusted certificates (PEM: a CA or the server's own) in place of the system's roots.
  std::string CAFile;
  // The bounds of the waits; they stand in for ReadTimeout and WriteTimeout while the
  // session runs.
  TPsSMTPTimeouts Timeouts;
  // Asked by SendMail after the message, just before the end mark: false keeps the end
  // mark back (the server discards the message when the connection ends) and SendMail
  // throws EPsCancelled. From the end mark on, the message may be delivered.
  std::function<bool()> OnDataEnd;

private:
  bool FUseEhlo = true;
  // The server may take the next line as part of a message (one cut off after DATA, or a
  // command group whose reply to DATA was not read): no QUIT and no further message.
  bool FOutOfStep = false;
  // What the last EHLO reply offered besides the login schemes.
  struct TExtensions {
    bool Pipelining = false;  // RFC 2920
    bool Size = false;        // RFC 1870
    int64_t SizeLimit = 0;    // the largest message the server takes; 0: no limit given
  };
  TExtensions FExtensions;

  // The session's stages. The stage itself is not stored: EnterState is the one place that
  // sets and clears the login mark (FLoggedIn), and entering Greeted empties the offered
  // schemes, which only CollectAuthSchemes fills again, from an EHLO reply.
  enum class TSessionState { Closed, Greeted, LoggedIn };
  void EnterState(TSessionState state);

  // The headers the session adds to every message: X-Mailer (or none for an empty
  // MailAgent) and a Message-ID when the message has none.
  void CompleteHeaders(TPsMessage& message);
  // Puts one bound in place of the connection's read and write time-outs while it lives.
  class TBound {
  public:
    TBound(TPsSMTP& session, int32_t readBound, int32_t writeBound)
        : Session(session), SavedRead(session.ReadTimeout), SavedWrite(session.WriteTimeout) {
      Session.ReadTimeout = readBound;
      Session.WriteTimeout = writeBound;
    }
    ~TBound() {
      Session.ReadTimeout = SavedRead;
      Session.WriteTimeout = SavedWrite;
    }
    TBound(const TBound&) = delete;
    TBound& operator=(const TBound&) = delete;

  private:
    TPsSMTP& Session;
    int32_t SavedRead;
    int32_t SavedWrite;
  };
  // SendCommand within one bound for the write and the whole reply.
  int16_t Exchange(const std::string& line, const std::vector<int16_t>& accepted, int32_t bound);
  void Greet(const std::string& name);
  // The handshake over the open connection, with its two status reports.
  void StartTlsOnConnection();
  // STARTTLS, the handshake and the second EHLO, whose reply replaces the first one's.
  void UpgradeWithStartTls(const std::string& name);
  void CheckLoginProtected();
  void CollectAuthSchemes();
  void CollectExtensions();
  void LoginWhenDue();
  // MAIL FROM, with SIZE=<bytes> when offered; throws when the message is over the limit.
  std::string MailCommand(TPsMessage& message);
  // The envelope and DATA, up to the 354.
  void SendEnvelopeInTurns(const TPsMessage& message, const std::string& mailCommand);
  void SendEnvelopeAsGroup(const TPsMessage& message, const std::string& mailCommand);
  void SendContent(TPsMessage& message);
  void SendRecipients(const TPsEMailAddressList& list);
  void CloseSessionQuietly() noexcept;
};
