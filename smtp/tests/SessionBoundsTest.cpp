// The session against servers that stall, drip, flood or answer early: each step ends by
// its bound (set short here through Timeouts), the failure is the connection's own, and a
// message is never reported as sent when its end mark was not answered in turn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PsException.h"
#include "PsIOHandler.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "PsTestSmtpPeer.h"
#include "PsTestSocket.h"

using pstest::Ms;
using pstest::TPeerSession;
using pstest::TPeerStep;
using pstest::TScriptedPeer;
using pstest::TScriptedSmtpPeer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace peer = pstest::peer;

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Answers 250 to every line until `until` arrives (which gets no answer), then behaves.
std::function<void(TPeerSession&)> AnswerUntil(const std::string& until, std::function<void(TPeerSession&)> then) {
  return [until, then](TPeerSession& s) {
    s.Send("220 peer.test\r\n");
    for (std::string line = s.ReadLine(); line.rfind(until, 0) != 0; line = s.ReadLine()) s.Send("250 OK\r\n");
    then(s);
  };
}

struct StallCase {
  const char* Name;
  std::function<void(TPeerSession&)> Server;
  std::string Failure;
  friend void PrintTo(const StallCase& c, std::ostream* os) { *os << c.Name; }
};

class SessionWithShortBounds : public ::testing::Test {
protected:
  SessionWithShortBounds() {
    Smtp.HeloName = "client.test";
    Smtp.SetHost("127.0.0.1");
    Smtp.Timeouts.SetAll(400);
    Message.From.Address = "a@x.test";
    Message.Recipients.AddressesFromText("b@y.test");
    Message.Subject = "s";
    Message.Body = {"line"};
  }
  TPsSMTP Smtp;
  TPsMessage Message;
};

class SessionBounds : public SessionWithShortBounds, public ::testing::WithParamInterface<StallCase> {};

// Every server below would hold a send without bounds for the peer's whole 8 s or more.
TEST_P(SessionBounds, EachStepEndsByItsBound) {
  TScriptedPeer server(GetParam().Server, Ms(8000));
  Smtp.SetPort(server.Port());
  const auto start = std::chrono::steady_clock::now();
  try {
    Smtp.OpenSession(1000);
    Smtp.SendMail(Message);
    ADD_FAILURE() << "the send succeeded";
  } catch (const EPsException& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().Failure);
  }
  Smtp.CloseSession();
  EXPECT_LT(ElapsedMs(start), 4000) << "a wait outlived its bound";
}

const auto Silent = [](TPeerSession& s) { s.StaySilent(Ms(8000)); };

INSTANTIATE_TEST_SUITE_P(
    Table, SessionBounds,
    ::testing::Values(
        StallCase{"SilentServer", Silent, "Read Timeout"},
        StallCase{"GreetingByteBySecond", [](TPeerSession& s) { s.Drip("220 peer.test\r", Ms(100), Ms(8000)); },
                  "Read Timeout"},
        StallCase{"EndlessGreeting", [](TPeerSession& s) { s.Flood("220-" + std::string(70, 'g') + "\r\n", Ms(8000)); },
                  "Reply too long"},
        StallCase{"EndlessEhloReply",
                  [](TPeerSession& s) {
                    s.Send("220 peer.test\r\n");
                    s.ReadLine();
                    s.Flood("250-SIZE 1000\r\n", Ms(8000));
                  },
                  "Reply too long"},
        StallCase{"BlankLinesAfterMail", AnswerUntil("MAIL", [](TPeerSession& s) { s.Drip("\r\n", Ms(20), Ms(8000)); }),
                  "Read Timeout"},
        StallCase{"SilentAfterRcpt", AnswerUntil("RCPT", Silent), "Read Timeout"},
        StallCase{"SilentAfterData", AnswerUntil("DATA", Silent), "Read Timeout"},
        StallCase{"SilentAfterTheEndMark",
                  AnswerUntil("DATA",
                              [](TPeerSession& s) {
                                s.Send("354 go\r\n");
                                s.ReadUntilLine(".");
                                s.StaySilent(Ms(8000));
                              }),
                  "Read Timeout"}),
    [](const auto& row) { return std::string(row.param.Name); });

// The server that stops reading needs a message larger than both socket buffers. Both are
// made small, so that they fill within the first lines of the message wherever each line
// is a system call of its own (under Wine one costs about 0.1 ms).
TEST_F(SessionWithShortBounds, WriteBoundEndsAMessageTheServerStopsReading) {
  Message.Body.Assign(std::vector<std::string>(400000, std::string(76, 'm')));  // about 30 MB
  TScriptedPeer server(AnswerUntil("DATA",
                                   [](TPeerSession& s) {
                                     s.SetReceiveBuffer(4096);
                                     s.Send("354 go\r\n");
                                     s.StayDeaf(Ms(8000));
                                   }),
                       Ms(8000));
  Smtp.SetPort(server.Port());
  Smtp.OpenSession(1000);
  auto* socketHandler = dynamic_cast<TPsIOHandlerSocket*>(Smtp.IOHandler());
  ASSERT_TRUE(socketHandler != nullptr && socketHandler->SocketBinding() != nullptr);
  pstest::net::SetSendBuffer(socketHandler->SocketBinding()->OsHandle(), 4096);
  const auto start = std::chrono::steady_clock::now();
  try {
    Smtp.SendMail(Message);
    ADD_FAILURE() << "the send succeeded";
  } catch (const EPsWriteTimeout& e) {
    EXPECT_STREQ(e.what(), "Write Timeout");
  }
  EXPECT_LT(ElapsedMs(start), 4000);
  EXPECT_FALSE(Smtp.IsConnected());
  Smtp.CloseSession();
}

// A server that answers DATA and the end mark in one go, before it has read the message,
// must not see the send reported as done.
TEST(SessionEarlyReplies, EndMarkAnsweredBeforeTheMessageFailsAndSendsNoEndMark) {
  TPsSMTP smtp;
  smtp.HeloName = "client.test";
  TPsMessage message;
  message.From.Address = "a@x.test";
  message.Recipients.AddressesFromText("b@y.test");
  message.Body = {"text"};
  auto script = peer::HappySend(1);
  script[script.size() - 2] = peer::Reply("354 go\r\n250 queued before reading");
  script.pop_back();
  TScriptedSmtpPeer server(script, 3000);
  smtp.SetHost("127.0.0.1");
  smtp.SetPort(server.Port());
  smtp.OpenSession(1000);
  try {
    smtp.SendMail(message);
    ADD_FAILURE() << "the early reply was taken as the answer";
  } catch (const EPsProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode, 250);
    EXPECT_EQ(e.Message(), "Reply before the command was sent: \"250 queued before reading\"");
  }
  smtp.CloseSession();
  // The peer reads the DATA text up to an end mark that never comes.
  EXPECT_THAT(server.Finish(), ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<a@x.test>", "RCPT TO:<b@y.test>",
                                           "DATA"));
}

TEST(SessionTimeouts, DefaultsFollowTheSmtpStandardAndSetAllSetsEach) {
  TPsSMTPTimeouts t;
  EXPECT_EQ(t.Greeting, 300000);
  EXPECT_EQ(t.Command, 300000);
  EXPECT_EQ(t.Mail, 300000);
  EXPECT_EQ(t.Rcpt, 300000);
  EXPECT_EQ(t.DataStart, 120000);
  EXPECT_EQ(t.DataBlock, 180000);
  EXPECT_EQ(t.DataEnd, 600000);
  t.SetAll(7000);
  for (int32_t v : {t.Greeting, t.Command, t.Mail, t.Rcpt, t.DataStart, t.DataBlock, t.DataEnd}) EXPECT_EQ(v, 7000);
}

}  // namespace
