// The TLS refusals a scripted peer shows best, line by line of what the client wrote: no
// STARTTLS offered, STARTTLS refused, a login in the clear, a handshake that never comes.
// They need no certificate and no server process, so they run on every platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PsComponent.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "PsTestSmtpPeer.h"
#include "PsTls.h"
#include "SessionLogin.h"

using ::testing::ElementsAre;

namespace {

namespace peer = pstest::peer;
using namespace sessionlogin;

class SessionTlsScripted : public LoginSession {
protected:
  SessionTlsScripted() { Message.Body = {"Birinci satir"}; }

  // The scripted peer on loopback, reached with STARTTLS.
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

// A cancel from another thread ends a handshake the server never gives within a second,
// although the session would wait for it for a minute.
TEST_F(SessionTlsScripted, CancelEndsAStalledHandshakeAtOnce) {
  Serve({peer::Reply("220 peer.test"), peer::Reply("250-peer.test\r\n250 STARTTLS"), peer::Reply("220 go ahead")});
  Smtp.Timeouts.SetAll(60000);
  const std::unique_ptr<TPsWakeup> cancel = TPsComponent::Stack().CreateWakeup();
  Smtp.SetCancel(cancel.get());
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->Signal();
  });
  const auto started = std::chrono::steady_clock::now();

  const std::string failure = SendExpectingFailure<EPsCancelled>();

  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(failure, EPsCancelled().what());
  EXPECT_FALSE(Smtp.IsConnected());
  Smtp.SetCancel(nullptr);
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
