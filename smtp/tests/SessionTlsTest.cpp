// The protected session end to end: aiosmtpd with STARTTLS and with TLS from the first
// byte, its login checking the password, certificates made for the test by the openssl
// command line; each refusal (certificate expired, not trusted, for another name; an old
// protocol; a wrong password) ends the send with its own failure, nothing of the message
// or the login goes out after it, and the password shows in no status text and no failure
// text. The refusals a scripted peer shows are in SessionTlsRefusalTest.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MailServerProcess.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "SessionLogin.h"
#include "PsTls.h"
#include "TestCertificates.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using namespace sessionlogin;

class SessionTls : public LoginSession {
protected:
  static void SetUpTestSuite() { Certificates = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete Certificates;
    Certificates = nullptr;
  }

  SessionTls() { Message.Body = {ToWindows1254("Birinci satır"), ToWindows1254("İkinci satır")}; }

  // aiosmtpd with the certificate NAME, in mode starttls or implicit, with a login.
  void StartServer(const std::string& certificate, const std::string& mode, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--tls-cert", Certificates->Certificate(certificate), "--tls-key",
                                       Certificates->Key(certificate), "--tls-mode", mode,
                                       "--auth-user", kUser + ":" + kPassword};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    Server = std::make_unique<MailServerProcess>(Received.Path(), arguments);
  }

  // The server, trusting the test CA.
  void UseServer(int port, TPsSecurity security, const std::string& host = "localhost") {
    LoginSession::UseServer(port, security, host);
    Smtp.CAFile = Certificates->CaFile();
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

}  // namespace
