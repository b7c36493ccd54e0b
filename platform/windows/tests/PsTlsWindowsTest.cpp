// Schannel sessions under Wine against TLS servers on loopback (tls_servers.py starts them
// and names their ports and the test CA in the environment): a verified exchange, each kind
// of certificate failure with its text, a silent server within the handshake limit, and a
// server that closes during the handshake; and the host-name rules of the certificate
// decision.
#include "PsComponent.h"
#include "PsServerCertificateWindows.h"
#include "PsSocketHandle.h"
#include "PsSocketTransport.h"
#include "PsStack.h"
#include "PsTls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// An unset variable reads as an empty string, since building a std::string from a null pointer is
// undefined.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class SchannelSession : public testing::Test {
protected:
  void SetUp() override {
    if (Environment("POSTACI_TLS_CA").empty()) GTEST_SKIP() << "run by tls_servers.py";
  }
  void TearDown() override {
    Session.reset();
    Transport.reset();
    Socket.ShutdownAndClose();
  }
  static TPsStack& Stack() { return TPsComponent::Stack(); }

  // A session for host over a connection to the server named by the variable.
  TPsTlsSession& Connect(const char* portVariable, const std::string& host = "localhost", int32_t timeout = 5000,
                         const std::string& caFile = Environment("POSTACI_TLS_CA")) {
    Socket.CreateSocket();
    Socket.SetPeerAddress("127.0.0.1", std::stoi(Environment(portVariable)));
    EXPECT_EQ(Socket.ConnectToPeer(), 0);
    Transport = std::make_unique<TPsSocketTransport>(Stack(), Socket, NoCancel);
    TPsTlsSettings settings;
    settings.HostName = host;
    settings.CAFile = caFile;
    settings.HandshakeTimeout = timeout;
    Session = CreatePlatformTlsSession(*Transport, settings);
    return *Session;
  }

  // The failure of the handshake with the server named by the variable.
  EPsTlsError HandshakeFailure(const char* portVariable, const std::string& host = "localhost", int32_t timeout = 5000) {
    try {
      // Creating the session and shaking hands share one try block, so an EPsTlsError from either
      // is returned.
      Connect(portVariable, host, timeout).Handshake();
    } catch (const EPsTlsError& e) {
      return e;
    }
    ADD_FAILURE() << "the handshake succeeded";
    // ADD_FAILURE does not leave the function, so a value is still needed; tfTransfer is a kind
    // that no test here expects.
    return EPsTlsError(TPsTlsFailure::tfTransfer, "none");
  }

  TPsStackUse Use;
  TPsSocketHandle Socket;
  TPsWakeup* NoCancel = nullptr;  // these sessions are never cancelled
  std::unique_ptr<TPsSocketTransport> Transport;
  std::unique_ptr<TPsTlsSession> Session;
};

TEST_F(SchannelSession, VerifiedServerEchoesALineAndEndsTheStream) {
  TPsTlsSession& session = Connect("POSTACI_TLS_GOOD");
  session.Handshake();
  EXPECT_TRUE(session.ProtocolName() == "TLS 1.2" || session.ProtocolName() == "TLS 1.3") << session.ProtocolName();
  const std::string line = "EHLO istemci\r\n";
  session.Write(line.data(), static_cast<int32_t>(line.size()), 5000);
  ASSERT_TRUE(session.WaitReadable(5000));
  std::string echoed;
  char buffer[64];
  // The reply may come in pieces, so the loop gathers up to 64 bytes at a time until Read returns
  // zero or less. For the 14 bytes sent, 18 are expected back: "250 " and the line.
  for (int32_t n; (n = session.Read(buffer, sizeof buffer)) > 0;) echoed.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(echoed, "250 " + line);
  session.Shutdown();
}

TEST_F(SchannelSession, EveryCertificateFailureHasItsText) {
  EPsTlsError expired = HandshakeFailure("POSTACI_TLS_EXPIRED");
  EXPECT_EQ(expired.Failure, TPsTlsFailure::tfExpired) << expired.what();
  EXPECT_STREQ(expired.what(), "TLS failure: the server's certificate has expired.");
  TearDown();
  EPsTlsError wrongName = HandshakeFailure("POSTACI_TLS_WRONGNAME");
  EXPECT_EQ(wrongName.Failure, TPsTlsFailure::tfWrongName) << wrongName.what();
  EXPECT_STREQ(wrongName.what(), "TLS failure: the server's certificate is not issued for localhost.");
  TearDown();
  EPsTlsError untrusted = HandshakeFailure("POSTACI_TLS_UNTRUSTED");
  EXPECT_EQ(untrusted.Failure, TPsTlsFailure::tfNotTrusted) << untrusted.what();
  // rfind from position 0 can match at the start alone, so this is a prefix test; the detail in
  // the parentheses is left open.
  EXPECT_EQ(std::string(untrusted.what()).rfind("TLS failure: the server's certificate is not trusted (", 0), 0u);
}

TEST_F(SchannelSession, SilentServerTimesOutAndAClosingOneIsReported) {
  // The short limit keeps the test quick, and the same 300 must appear in the text checked below.
  EPsTlsError silent = HandshakeFailure("POSTACI_TLS_SILENT", "localhost", 300);
  EXPECT_EQ(silent.Failure, TPsTlsFailure::tfTimeout);
  EXPECT_STREQ(silent.what(), "TLS failure: the handshake did not finish within 300 ms.");
  TearDown();
  EPsTlsError closing = HandshakeFailure("POSTACI_TLS_CLOSING");
  EXPECT_EQ(closing.Failure, TPsTlsFailure::tfClosed) << closing.what();
}

TEST_F(SchannelSession, UnreadableCertificateFileIsNamed) {
  try {
    // Handshake is not called, so the exception has to come out of Connect itself.
    Connect("POSTACI_TLS_GOOD", "localhost", 5000, "Z:\\no\\such\\ca.pem");
    FAIL() << "a missing file was taken";
  } catch (const EPsTlsError& e) {
    EXPECT_EQ(e.Failure, TPsTlsFailure::tfCertificateFile);
    EXPECT_NE(std::string(e.what()).find("Z:\\no\\such\\ca.pem"), std::string::npos) << e.what();
  }
}

// The host-name rules the other platform's library applies: exact names without regard to
// ASCII case; a wildcard only as the whole first label, for one label, never directly
// under a one-label suffix.
struct TNameRow {
  const char* Pattern;
  const char* Host;
  bool Matches;
};

class CertificateName : public testing::TestWithParam<TNameRow> {};

TEST_P(CertificateName, MatchesAsTheOtherPlatformDoes) {
  EXPECT_EQ(CertificateNameMatches(GetParam().Pattern, GetParam().Host), GetParam().Matches)
      << GetParam().Pattern << " for " << GetParam().Host;
}

INSTANTIATE_TEST_SUITE_P(Rules, CertificateName,
                         testing::Values(TNameRow{"mail.example.test", "mail.example.test", true},
                                         TNameRow{"MAIL.Example.TEST", "mail.example.test", true},
                                         TNameRow{"mail.example.test", "mail.example.tes", false},
                                         TNameRow{"*.example.test", "mail.example.test", true},
                                         TNameRow{"*.example.test", "a.b.example.test", false},
                                         TNameRow{"*.example.test", "example.test", false},
                                         TNameRow{"*.example.test", ".example.test", false},
                                         TNameRow{"*.test", "example.test", false},
                                         TNameRow{"*.test", "*.test", true},
                                         TNameRow{"m*.example.test", "mail.example.test", false},
                                         TNameRow{"*mail.example.test", "mail.example.test", false},
                                         TNameRow{"mail.*.test", "mail.example.test", false},
                                         TNameRow{"*.*.test", "a.b.test", false},
                                         TNameRow{"*.example.test", "m_l.example.test", false},
                                         TNameRow{"", "", false}));

}  // namespace
