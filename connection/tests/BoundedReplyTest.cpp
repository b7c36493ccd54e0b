// Replies under hostile peers: every wait ends by its bound (a deadline for the whole
// reply, not for each receive), a reply cannot grow without limit, a line that is no
// reply line is refused, and bytes sent before a command are not taken as its answer.
#include "LoopbackFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

using pstest::Ms;
using pstest::TPeerSession;
using pstest::TScriptedPeer;

namespace {

// Uses the steady clock, so a change of the system time during a test does not distort the
// measured span.
int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// ---------------------------------------------------------------- bounded waits

struct HostileCase {
  const char* Name;
  std::function<void(TPeerSession&)> Behaviour;  // what the server does after accepting
  std::string Failure;                           // the failure the reply read ends with
  // GoogleTest calls this to print the parameter, so a failing row appears by its name instead of
  // as raw bytes.
  friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.Name; }
};

class HostileServer : public LoopbackTest, public ::testing::WithParamInterface<HostileCase> {};

// Each server would keep a reader without bounds busy for the peer's whole 8 s; with a
// bound of 400 ms the reply read ends well before that.
TEST_P(HostileServer, EndsTheReplyReadByItsBound) {
  TScriptedPeer peer(GetParam().Behaviour, Ms(8000));
  Open(peer);
  Client->ReadTimeout = 400;
  const auto start = std::chrono::steady_clock::now();
  // The rows end in different exception types, so the common base is caught and the message tells
  // a time-out from an exceeded limit.
  try {
    Client->ReceiveReply({220});
    ADD_FAILURE() << "a reply was accepted";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().Failure);
  }
  // 4000 ms is ten times the read bound, which leaves room for a slow machine, yet half of the
  // 8000 ms the peer keeps going.
  EXPECT_LT(ElapsedMs(start), 4000) << "the read outlived its bound";
  Client->CloseConnection();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileServer,
    ::testing::Values(
        HostileCase{"Silent", [](TPeerSession& s) { s.StaySilent(Ms(8000)); }, "Read Timeout"},
        HostileCase{"DripOfAGreetingLine", [](TPeerSession& s) { s.Drip("220 hello", Ms(50), Ms(8000)); },
                    "Read Timeout"},
        HostileCase{"DripOfBlankLines", [](TPeerSession& s) { s.Drip("\r\n", Ms(20), Ms(8000)); }, "Read Timeout"},
        HostileCase{"DripOfContinuationLines", [](TPeerSession& s) { s.Drip("220-x\r\n", Ms(10), Ms(8000)); },
                    "Read Timeout"},
        HostileCase{"EndlessMultiLineGreeting",
                    [](TPeerSession& s) { s.Flood("220-" + std::string(200, 'g') + "\r\n", Ms(8000)); },
                    "Reply too long"},
        HostileCase{"EndlessShortContinuationLines", [](TPeerSession& s) { s.Flood("220-a\r\n", Ms(8000)); },
                    "Reply too long"},
        HostileCase{"EndlessBlankLines", [](TPeerSession& s) { s.Flood("\r\n\r\n\r\n\r\n", Ms(8000)); },
                    "Reply too long"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Each line counts 1004 + 2 = 1006 bytes, so the 66th brings the total to 66396 and passes 65536.
// The test sets no ReadTimeout, leaving the size limit to end the read.
TEST_F(LoopbackTest, TooLongReplyDropsTheConnection) {
  TScriptedPeer peer([](TPeerSession& s) { s.Flood("250-" + std::string(1000, 'x') + "\r\n", Ms(8000)); }, Ms(8000));
  Open(peer);
  EXPECT_THROW_MSG(Client->ReceiveReply({250}), EPsReplyTooLong, "Reply too long");
  EXPECT_FALSE(Client->IsConnected());
}

TEST_F(LoopbackTest, RepliesUpToTheLimitsAreAccepted) {
  // 999 lines of 60 bytes and the last line: within 1000 lines and 64 KiB.
  std::string wire;
  // Each of these lines counts 62 bytes with its line end, 61938 together; the last adds 9, giving
  // 61947 of the 65536 allowed. The line count reaches exactly 1000, which is still accepted.
  for (int i = 0; i < 999; ++i) wire += "250-" + std::string(56, 'a') + "\r\n";
  wire += "250 end\r\n";
  // The script refers to wire, which therefore has to be declared before the peer and outlive it.
  TScriptedPeer peer([&](TPeerSession& s) {
    s.Send(wire);
    s.ExpectLine("done");
  });
  Open(peer);
  EXPECT_EQ(Client->ReceiveReply({250}), 250);
  EXPECT_EQ(Client->LastReply().Text().size(), 1000u);
  // Shows that the connection is still usable after a reply of the largest permitted number of
  // lines.
  Client->WriteLine("done");
  Finish(peer);
}

TEST_F(LoopbackTest, ReadLineAloneIsBoundAsAWhole) {
  // The text holds no LF, so the line cannot complete. As something arrives about every 50 ms, a
  // limit of 300 ms on each single receive would not expire; the deadline for the whole line does.
  TScriptedPeer peer([](TPeerSession& s) { s.Drip("abcdefgh", Ms(50), Ms(8000)); }, Ms(8000));
  Open(peer);
  Client->ReadTimeout = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW_MSG(Client->ReadLine(), EPsReadTimeout, "Read Timeout");
  EXPECT_LT(ElapsedMs(start), 4000);
  EXPECT_TRUE(Client->IsConnected()) << "a read time-out leaves the connection open";
}

TEST_F(LoopbackTest, WriteToAServerThatStopsReadingEndsByItsBoundAndDrops) {
  TScriptedPeer peer([](TPeerSession& s) {
    // A small receive buffer on a peer that does not read fills up soon, so the client gets to the
    // point of waiting for room.
    s.SetReceiveBuffer(4096);
    s.StayDeaf(Ms(8000));
  }, Ms(8000));
  Open(peer);
  Client->WriteTimeout = 300;
  // 64 MiB is below the 1 GiB cap of a single send, so the first send is offered the whole block
  // and takes just what fits.
  const std::string block(64 * 1024 * 1024, 'x');  // far more than both socket buffers hold
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW_MSG(Client->WriteText(block), EPsWriteTimeout, "Write Timeout");
  EXPECT_LT(ElapsedMs(start), 4000);
  EXPECT_FALSE(Client->IsConnected()) << "a half-written block cannot be continued";
}

// ---------------------------------------------------------------- strict reply lines

struct MalformedCase {
  // Quoted is held apart from Wire because the failure shows one line without its line end, and in
  // a reply of several lines that need not be the first.
  const char* Name;
  std::string Wire;
  std::string Quoted;  // the line as the failure quotes it
  friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.Name; }
};

class MalformedReply : public LoopbackTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedReply, EndsTheReadWithAFailureQuotingTheLine) {
  TScriptedPeer peer([&](TPeerSession& s) {
    s.Send(GetParam().Wire);
    // The peer keeps its end open after sending, so the failure has to come from the check of the
    // line and not from a close.
    s.StaySilent(Ms(2000));
  });
  Open(peer);
  try {
    // An empty list accepts every code, which leaves the form of the line as the reason to refuse
    // the reply.
    Client->ReceiveReply({});
    ADD_FAILURE() << "a malformed reply was accepted";
  } catch (const EPsProtocolReplyError& e) {
    // 0 marks a failure without a usable code, even for a line such as "2500 ok" that begins with
    // digits.
    EXPECT_EQ(e.ReplyCode, 0);
    EXPECT_EQ(e.Message(), "Malformed reply line: \"" + GetParam().Quoted + "\"");
  }
  EXPECT_FALSE(Client->IsConnected());
}

// The leading blank and tab survive into the quote because reply lines are trimmed at the end
// alone. "2500 ok" fails on its fourth character and "25" on its length. In the last row
// "250-first" is accepted as a continuation, "second" ends the read, and "250 last" is not
// reached.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedReply,
    ::testing::Values(MalformedCase{"Plus", "+250 ok\r\n", "+250 ok"},
                      MalformedCase{"LeadingBlank", " 250 ok\r\n", " 250 ok"},
                      MalformedCase{"LeadingTab", "\t250 ok\r\n", "\t250 ok"},
                      MalformedCase{"FourDigits", "2500 ok\r\n", "2500 ok"},
                      MalformedCase{"TwoDigits", "25\r\n", "25"},
                      MalformedCase{"LetterInTheCode", "25a-x\r\n25A y\r\n", "25a-x"},
                      MalformedCase{"NoNumber", "hello there\r\n", "hello there"},
                      MalformedCase{"OtherSeparator", "250:ok\r\n", "250:ok"},
                      MalformedCase{"BadContinuation", "250-first\r\nsecond\r\n250 last\r\n", "second"}),
    [](const auto& row) { return std::string(row.param.Name); });

// ---------------------------------------------------------------- early replies

TEST_F(LoopbackTest, BytesBeforeACommandAreNotTakenAsItsAnswer) {
  TScriptedPeer peer([](TPeerSession& s) {
    // Both lines leave in one send, so the notice may already be pending or still be in the socket
    // when the command is tried; the check has to find it in either place.
    s.Send("220 hello\r\n421 4.3.2 Service shutting down\r\n");
    s.ReadUntilClose();  // records whatever the client writes, and ends when it closes
  });
  Open(peer);
  EXPECT_EQ(Client->ReceiveReply({220}), 220);
  try {
    Client->SendCommand("NOOP", int16_t(250));
    ADD_FAILURE() << "the notice was taken as the answer";
  } catch (const EPsProtocolReplyError& e) {
    // The code comes from the refused line itself, so a caller can recognise the 421 although no
    // command was sent.
    EXPECT_EQ(e.ReplyCode, 421);
    EXPECT_EQ(e.Message(), "Reply before the command was sent: \"421 4.3.2 Service shutting down\"");
  }
  // The peer's script reads until the close, so the connection must be closed before waiting for
  // it to finish.
  Client->CloseConnection();
  ASSERT_TRUE(peer.Wait());
  EXPECT_EQ(peer.Received(), "") << "the command was not written";
}

TEST_F(LoopbackTest, EarlyBytesStillInTheSocketAreFoundToo) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.Send("220 hello\r\n");
    s.ExpectLine("NOOP");
    s.Send("250 ok\r\n250 too early\r\n");
    s.StaySilent(Ms(2000));
  });
  Open(peer);
  Client->ReceiveReply({220});
  // "250 ok" with its line end is exactly 8 bytes, so one receive takes the first reply and
  // nothing more. The next command then finds the pending input empty, pulls "250 too " from the
  // socket and receives again until the LF is there, which is why the failure can quote the full
  // line.
  Client->RecvBufferSize = 8;  // the early line stays unreceived after the first reply
  EXPECT_EQ(Client->SendCommand("NOOP", int16_t(250)), 250);
  EXPECT_THROW_MSG(Client->SendCommand("NOOP", int16_t(250)), EPsProtocolReplyError,
                   "Reply before the command was sent: \"250 too early\"");
  Client->CloseConnection();
}

TEST_F(LoopbackTest, BlankLinesBeforeACommandAreNoReply) {
  TScriptedPeer peer([](TPeerSession& s) {
    // The extra blank line is still unread when NOOP is sent. The check before the command lets it
    // pass, and the reply read skips it before it reaches "250 ok".
    s.Send("220 hello\r\n\r\n");
    s.ExpectLine("NOOP");
    s.Send("250 ok\r\n");
    s.ExpectLine("done");
  });
  Open(peer);
  Client->ReceiveReply({220});
  EXPECT_EQ(Client->SendCommand("NOOP", int16_t(250)), 250);
  Client->WriteLine("done");
  Finish(peer);
}

}  // namespace
