// The protected session end to end: aiosmtpd with STARTTLS and with TLS from the first
// byte, its login checking the password, certificates made for the test by the openssl
// command line; each refusal (certificate expired, not trusted, for another name; no
// STARTTLS, STARTTLS refused, a login in the clear, a wrong password, a stalled handshake)
// ends the send with its own failure, nothing of the message or the login goes out after
// it, and the password shows in no status text and no failure text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MailServerProcess.h"
#include "PsCoder3to4.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "WindowSend.h"
#include "PsTestSmtpPeer.h"
#include "PsTls.h"
#include "TestCertificates.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace peer = pstest::peer;

const std::string kUser = "posta.kullanici";
const std::string kPassword = "Gizli-Parola-42!";

std::string Base64(const std::string& text) { return TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(text); }

// Every form in which the password could leak: as it is, and Base64 alone or in the
// PLAIN answer.
std::vector<std::string> SecretForms() {
  return {kPassword, Base64(kPassword), Base64(std::string(1, '\0') + kUser + '\0' + kPassword)};
}

void ExpectNoSecret(const std::string& text) {
  for (const std::string& secret : SecretForms()) EXPECT_THAT(text, Not(HasSubstr(secret)));
}

class SessionTls : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Certificates = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete Certificates;
    Certificates = nullptr;
  }

  SessionTls() {
    Smtp.HeloName = "client.test";
    Smtp.Timeouts.SetAll(10000);
    Smtp.OnStatus = [this](TPsComponent*, TPsStatus, const std::string& text) { Statuses.push_back(text); };
    Message.ResetMessage();
    Message.From.Address = "gonderen@example.com";
    Message.Recipients.AddressesFromText("alici@example.com");
    Message.Subject = "TLS ile rapor";
    Message.Body = {ToWindows1254("Birinci satır"), ToWindows1254("İkinci satır")};
  }

  // aiosmtpd with the certificate NAME, in mode starttls or implicit, with a login.
  void StartServer(const std::string& certificate, const std::string& mode, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--tls-cert", Certificates->Certificate(certificate), "--tls-key",
                                       Certificates->Key(certificate), "--tls-mode", mode,
                                       "--auth-user", kUser + ":" + kPassword};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    Server = std::make_unique<MailServerProcess>(Received.Path(), arguments);
  }

  void UseServer(int port, TPsSecurity security, const std::string& host = "localhost") {
    Smtp.SetHost(host);
    Smtp.SetPort(port);
    Smtp.Security = security;
    Smtp.CAFile = Certificates->CaFile();
    Smtp.Username = kUser;
    Smtp.Password = kPassword;
    Smtp.SetAuthenticationType(atAutomatic);
  }

  void SendAsTheWindowDoes() { ::SendAsTheWindowDoes(Smtp, Message); }

  // The send's failure text; fails the test when the send succeeds.
  template <class E>
  std::string SendExpectingFailure() {
    try {
      SendAsTheWindowDoes();
    } catch (const E& failure) {
      return failure.what();
    }
    ADD_FAILURE() << "the send succeeded";
    return {};
  }

  void ExpectNoSecretAnywhere(const std::string& failure) {
    ExpectNoSecret(failure);
    for (const std::string& text : Statuses) ExpectNoSecret(text);
  }

  void ExpectArrivedAsSent() {
    ASSERT_EQ(CountReceivedMessages(Received.Path()), 1);
    const ReceivedMessage got = LoadReceivedMessage(Received.Path(), 1);
    EXPECT_EQ(got.Value("mail_from"), "gonderen@example.com");
    EXPECT_EQ(got.Values("rcpt"), std::vector<std::string>{"alici@example.com"});
    EXPECT_EQ(got.Value("auth_user"), kUser);
    EXPECT_EQ(got.Value("decoded.Subject"), "TLS ile rapor");
    EXPECT_EQ(got.Value("defects"), "");
    ASSERT_EQ(got.Parts.size(), 1u);
    EXPECT_EQ(got.Parts[0], ToWindows1254("Birinci satır\r\nİkinci satır\r\n"));
  }

  static TestCertificates* Certificates;
  TempDir Received;
  std::unique_ptr<MailServerProcess> Server;
  TPsSMTP Smtp;
  TPsMessage Message;
  std::vector<std::string> Statuses;
};

TestCertificates* SessionTls::Certificates = nullptr;

TEST_F(SessionTls, StartTlsThenPlainLoginDeliversTheMessage) {
  StartServer("good", "starttls");
  UseServer(Server->Port(), seStartTls);

  Smtp.OpenSession(1000);
  // aiosmtpd offers its login only over TLS: the schemes are those of the second EHLO.
  EXPECT_THAT(Smtp.OfferedAuthSchemes(), ElementsAre("LOGIN", "PLAIN"));
  Smtp.SendMail(Message);
  Smtp.CloseSession();

  ExpectArrivedAsSent();
  EXPECT_EQ(LoadReceivedMessage(Received.Path(), 1).Value("auth_mechanism"), "PLAIN");
  EXPECT_THAT(Statuses, ElementsAre("Resolving hostname localhost.", "Connecting to 127.0.0.1.", "Connected.",
                                    "Starting TLS.", "TLS 1.3 with localhost.", "Encoding text", "Disconnecting.",
                                    "Disconnected."));
  ExpectNoSecretAnywhere("");
}

TEST_F(SessionTls, ImplicitTlsWithLoginSchemeDeliversTheMessage) {
  StartServer("good", "implicit", {"--auth-exclude", "PLAIN"});
  UseServer(Server->Port(), seTls, "127.0.0.1");

  SendAsTheWindowDoes();

  ExpectArrivedAsSent();
  EXPECT_EQ(LoadReceivedMessage(Received.Path(), 1).Value("auth_mechanism"), "LOGIN");
  EXPECT_THAT(Statuses, Contains("TLS 1.3 with 127.0.0.1."));
  ExpectNoSecretAnywhere("");
}

// Reads of one byte leave the rest of each record inside the TLS session, where the
// socket's readiness cannot see it: the wait must count those bytes.
TEST_F(SessionTls, BytesBufferedInsideTlsEndTheReadWait) {
  StartServer("good", "starttls");
  UseServer(Server->Port(), seStartTls);
  Smtp.RecvBufferSize = 1;
  Smtp.Timeouts.SetAll(3000);

  SendAsTheWindowDoes();

  ExpectArrivedAsSent();
}

// A TLS record goes out whole, beneath the line connection's own wait for room: a server
// that stops reading during DATA still ends the send with the write bound.
TEST_F(SessionTls, ServerThatStopsReadingEndsTheTlsWriteWithinTheWriteBound) {
  StartServer("good", "implicit", {"--stall-data"});
  UseServer(Server->Port(), seTls);
  Smtp.Timeouts.SetAll(1000);
  Message.Body.Assign(std::vector<std::string>(400000, std::string(76, 'x')));  // about 30 MB

  const std::string failure = SendExpectingFailure<EPsWriteTimeout>();

  EXPECT_EQ(failure, "Write Timeout");
  EXPECT_FALSE(Smtp.IsConnected());
}

TEST_F(SessionTls, WrongPasswordShowsTheServersWordsAndSendsNothing) {
  StartServer("good", "starttls");
  UseServer(Server->Port(), seStartTls);
  Smtp.Password = "Yanlis-Parola";

  const std::string failure = SendExpectingFailure<EPsProtocolReplyError>();

  EXPECT_THAT(failure, HasSubstr("Authentication credentials invalid"));
  EXPECT_THAT(failure, Not(HasSubstr("Yanlis-Parola")));
  EXPECT_THAT(failure, Not(HasSubstr(Base64("Yanlis-Parola"))));
  EXPECT_EQ(CountReceivedMessages(Received.Path()), 0);
  ExpectNoSecretAnywhere(failure);
}

// One row per certificate the client must refuse, in both modes.
struct CertificateRefusal {
  const char* Name;
  const char* Certificate;
  const char* Host;
  TPsSecurity Security;
  TPsTlsFailure Failure;
  const char* Text;
};
void PrintTo(const CertificateRefusal& c, std::ostream* os) { *os << c.Name; }

class SessionCertificateRefusal : public SessionTls, public ::testing::WithParamInterface<CertificateRefusal> {};

TEST_P(SessionCertificateRefusal, EndsTheSendSayingWhyAndSendsNothingMore) {
  const CertificateRefusal& c = GetParam();
  StartServer(c.Certificate, c.Security == seTls ? "implicit" : "starttls");
  UseServer(Server->Port(), c.Security, c.Host);

  try {
    SendAsTheWindowDoes();
    FAIL() << "the certificate was accepted";
  } catch (const EPsTlsError& failure) {
    EXPECT_EQ(failure.Failure, c.Failure);
    EXPECT_STREQ(failure.what(), c.Text);
    ExpectNoSecretAnywhere(failure.what());
  }
  EXPECT_FALSE(Smtp.IsConnected());
  EXPECT_EQ(CountReceivedMessages(Received.Path()), 0);
  EXPECT_THAT(Statuses, Contains("Starting TLS."));
  EXPECT_THAT(Statuses, Not(Contains(HasSubstr(" with "))));
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, SessionCertificateRefusal,
    ::testing::Values(
        CertificateRefusal{"Expired", "expired", "localhost", seStartTls, TPsTlsFailure::tfExpired,
                           "TLS failure: the server's certificate has expired."},
        CertificateRefusal{"ExpiredImplicit", "expired", "127.0.0.1", seTls, TPsTlsFailure::tfExpired,
                           "TLS failure: the server's certificate has expired."},
        CertificateRefusal{"SelfSigned", "untrusted", "localhost", seStartTls, TPsTlsFailure::tfNotTrusted,
                           "TLS failure: the server's certificate is not trusted (self-signed certificate)."},
        CertificateRefusal{"WrongName", "wrongname", "localhost", seStartTls, TPsTlsFailure::tfWrongName,
                           "TLS failure: the server's certificate is not issued for localhost."},
        CertificateRefusal{"WrongAddress", "wrongname", "127.0.0.1", seTls, TPsTlsFailure::tfWrongName,
                           "TLS failure: the server's certificate is not issued for 127.0.0.1."}),
    [](const auto& row) { return std::string(row.param.Name); });

// TLS 1.2 at least: a server that speaks nothing newer than TLS 1.1 gets no session (it
// drops the connection on the client's hello, without an alert).
TEST_F(SessionTls, ServerOfferingOnlyTls11IsRefused) {
  StartServer("good", "implicit", {"--tls-max-version", "1.1"});
  UseServer(Server->Port(), seTls);

  const std::string failure = SendExpectingFailure<EPsTlsError>();

  EXPECT_EQ(failure, "TLS failure: the server closed the connection during the handshake.");
  EXPECT_EQ(CountReceivedMessages(Received.Path()), 0);
  EXPECT_THAT(Statuses, Not(Contains(HasSubstr(" with "))));
}

TEST_F(SessionTls, SystemRootsDoNotTrustTheTestCa) {
  StartServer("good", "starttls");
  UseServer(Server->Port(), seStartTls);
  Smtp.CAFile.clear();

  const std::string failure = SendExpectingFailure<EPsTlsError>();

  EXPECT_EQ(failure, "TLS failure: the server's certificate is not trusted (unable to get local issuer certificate).");
}

TEST_F(SessionTls, ServersOwnCertificateCanBeNamedAsTheTrustedFile) {
  StartServer("untrusted", "implicit");
  UseServer(Server->Port(), seTls);
  Smtp.CAFile = Certificates->Certificate("untrusted");

  SendAsTheWindowDoes();

  ExpectArrivedAsSent();
}

TEST_F(SessionTls, UnreadableCertificateFileIsNamedInTheFailure) {
  StartServer("good", "implicit");
  UseServer(Server->Port(), seTls);
  Smtp.CAFile = Received.Path() + "/missing.pem";

  const std::string failure = SendExpectingFailure<EPsTlsError>();

  EXPECT_THAT(failure, HasSubstr("TLS failure: cannot use the certificate file \"" + Smtp.CAFile + "\""));
}

// The refusals a scripted peer shows best: what the client wrote, line by line.
class SessionTlsScripted : public SessionTls {
protected:
  void Serve(std::vector<pstest::TPeerStep> script) {
    Peer = std::make_unique<pstest::TScriptedSmtpPeer>(std::move(script));
    UseServer(Peer->Port(), seStartTls, "127.0.0.1");
  }
  std::unique_ptr<pstest::TScriptedSmtpPeer> Peer;
};

TEST_F(SessionTlsScripted, ServerWithoutStartTlsEndsTheSessionInTheClear) {
  Serve({peer::Reply("220 peer.test"), peer::Reply("250-peer.test\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME")});

  const std::string failure = SendExpectingFailure<EPsException>();

  EXPECT_EQ(failure, "The server does not offer STARTTLS; nothing is sent without TLS.");
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "QUIT"));
  ExpectNoSecretAnywhere(failure);
}

TEST_F(SessionTlsScripted, RefusedStartTlsShowsTheServersWords) {
  Serve({peer::Reply("220 peer.test"), peer::Reply("250-peer.test\r\n250 STARTTLS"),
         peer::Reply("454 4.7.0 TLS not available due to local problem")});

  const std::string failure = SendExpectingFailure<EPsProtocolReplyError>();

  EXPECT_EQ(failure, "The server refused STARTTLS: 4.7.0 TLS not available due to local problem\r\n");
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "STARTTLS", "QUIT"));
}

TEST_F(SessionTlsScripted, LoginInTheClearIsRefusedBeforeAnyOfItIsSent) {
  Serve({peer::Reply("220 peer.test"), peer::Reply("250-peer.test\r\n250 AUTH PLAIN LOGIN"), peer::Ok()});
  Smtp.Security = seNone;

  const std::string failure = SendExpectingFailure<EPsException>();

  EXPECT_EQ(failure, "The login needs TLS: the password is not sent over a connection without it.");
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "RSET", "QUIT"));
  ExpectNoSecretAnywhere(failure);
}

TEST_F(SessionTlsScripted, StalledHandshakeEndsWithinTheReadTimeout) {
  Serve({peer::Reply("220 peer.test"), peer::Reply("250-peer.test\r\n250 STARTTLS"), peer::Reply("220 go ahead")});
  Smtp.Timeouts.SetAll(300);

  const std::string failure = SendExpectingFailure<EPsTlsError>();

  EXPECT_EQ(failure, "TLS failure: the handshake did not finish within 300 ms.");
  EXPECT_FALSE(Smtp.IsConnected());
}

TEST(SessionDefaults, PortFollowsTheSecurityMode) {
  EXPECT_EQ(TPsSMTP::DefaultPort(seNone), 25);
  EXPECT_EQ(TPsSMTP::DefaultPort(seStartTls), 587);
  EXPECT_EQ(TPsSMTP::DefaultPort(seTls), 465);
  TPsSMTP smtp;
  EXPECT_EQ(smtp.Security, seNone);
  EXPECT_EQ(smtp.Port(), 25);
}

}  // namespace
