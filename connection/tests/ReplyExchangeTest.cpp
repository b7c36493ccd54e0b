/*
 * Checks how a client reads whole server replies and tells accepted codes from refused ones, for
 * ReceiveReply alone and for SendCommand, which writes a line first. The client collects lines
 * until the reply ends, keeps the result in LastReply, then compares its code with the accepted
 * list and raises EPsProtocolReplyError on a mismatch. The last test runs that comparison by
 * itself, on a connection with no socket.
 */
#include "LoopbackFixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using pstest::TPeerSession;
using pstest::TScriptedPeer;

namespace {

struct ReplyCase {
  const char* Name;
  std::string Wire;                 // what the server sends
  std::vector<int16_t> Accepted;
  int32_t Code;                     // LastReply's code afterwards
  std::vector<std::string> Text;    // LastReply's text afterwards
  bool Raises;
  friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.Name; }
};

class ReceiveReply : public LoopbackTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReceiveReply, ReadsOneWholeReplyAndChecksItsCode) {
  const ReplyCase& c = GetParam();
  TScriptedPeer peer([&](TPeerSession& s) {
    // The extra line must still be unread after the reply. A reader that stopped too early would
    // leave one of the reply's own lines in its place.
    s.Send(c.Wire + "999 after\r\n");
    s.ExpectLine("done");
  });
  Open(peer);
  if (c.Raises) {
    try {
      Client->ReceiveReply(c.Accepted);
      ADD_FAILURE() << "reply accepted";
    } catch (const EPsProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyCode, c.Code);
      std::string message;
      // The exception's message ends each text line with CR LF, the last one too, so
      // TwoLineRefusal gives "no such\r\nuser\r\n".
      for (const std::string& line : c.Text) message += line + "\r\n";
      EXPECT_EQ(e.Message(), message);
    }
  } else {
    EXPECT_EQ(Client->ReceiveReply(c.Accepted), c.Code);
  }
  // Checked for refused replies as well: the reply is stored in LastReply even when its code
  // raises.
  EXPECT_EQ(Client->LastReply().NumericCode(), c.Code);
  EXPECT_EQ(Client->LastReply().Text(), c.Text);
  EXPECT_EQ(Client->ReadLine(), "999 after") << "the reply took exactly its own lines";
  Client->WriteLine("done");
  Finish(peer);
}

// A reply ends at a line that has the first line's code with no dash after it. In
// OtherCodeDoesNotEnd "251 b" therefore counts as text and only "250 c" ends the reply, while in
// BareCodeEnds a lone "250" ends it and adds an empty text line. An empty accepted list takes any
// code.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceiveReply,
    ::testing::Values(
        ReplyCase{"OneLine", "250 OK\r\n", {250}, 250, {"OK"}, false},
        ReplyCase{"ThreeLines", "250-first\r\n250-second\r\n250 last\r\n", {250}, 250, {"first", "second", "last"}, false},
        ReplyCase{"OtherCodeDoesNotEnd", "250-a\r\n251 b\r\n250 c\r\n", {250}, 250, {"a", "b", "c"}, false},
        ReplyCase{"BareCodeEnds", "250-a\r\n250\r\n", {250}, 250, {"a", ""}, false},
        ReplyCase{"BlankLinesSkipped", "\r\n  \r\n250-a\r\n\r\n\t\r\n250 b\r\n", {250}, 250, {"a", "b"}, false},
        ReplyCase{"TrailingBlanksTrimmed", "220 ready   \t\r\n", {220}, 220, {"ready"}, false},
        ReplyCase{"AnyAccepted", "554 no\r\n", {}, 554, {"no"}, false},
        ReplyCase{"SecondAccepted", "251 forward\r\n", {250, 251}, 251, {"forward"}, false},
        ReplyCase{"NoneAccepted", "252 maybe\r\n", {250, 251}, 252, {"maybe"}, true},
        ReplyCase{"TwoLineRefusal", "550-no such\r\n550 user\r\n", {250}, 550, {"no such", "user"}, true},
        ReplyCase{"BareLf", "250 ok\n", {250}, 250, {"ok"}, false}),
    [](const auto& row) { return std::string(row.param.Name); });

using CommandExchange = LoopbackTest;

TEST_F(CommandExchange, SendCommandWritesTheLineAndReadsTheReply) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.ExpectLine("NOOP");
    s.Send("250 fine\r\n");
    s.ExpectLine("VRFY x");
    s.Send("554 refused\r\n");
    s.ExpectLine("VRFY y");
    s.Send("554 refused again\r\n");
  });
  Open(peer);
  EXPECT_EQ(Client->SendCommand("NOOP", int16_t(250)), 250);
  EXPECT_EQ(Client->SendCommand("VRFY x", int16_t(-1)), 554) << "-1 accepts any reply";
  try {
    Client->SendCommand("VRFY y", std::vector<int16_t>{250, 251});
    ADD_FAILURE() << "refusal accepted";
  } catch (const EPsProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode, 554);
    EXPECT_EQ(e.Message(), "refused again\r\n");
  }
  EXPECT_EQ(Client->LastReply().Text(), std::vector<std::string>{"refused again"});
  Finish(peer);
}

TEST_F(CommandExchange, ReadFailureKeepsThePreviousReply) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.Send("220 hello\r\n");
    s.ExpectLine("QUIT");
    s.Send("221-going\r\n");  // the peer closes in the middle of a reply
  });
  Open(peer);
  EXPECT_EQ(Client->ReceiveReply({220}), 220);
  // "221-going" announces a further line, so the client reads on and meets the close. The
  // unfinished reply is not stored, which is why LastReply still holds the 220 greeting
  // afterwards.
  EXPECT_THROW_MSG(Client->SendCommand("QUIT", int16_t(221)), EPsConnClosedGracefully,
                   "Connection Closed Gracefully.");
  EXPECT_EQ(Client->LastReply().NumericCode(), 220);
  EXPECT_EQ(Client->LastReply().Text(), std::vector<std::string>{"hello"});
  Finish(peer);
}

TEST_F(CommandExchange, SilentServerWithReadTimeoutRaisesInsteadOfHanging) {
  TScriptedPeer peer([](TPeerSession& s) { s.StaySilent(pstest::Ms(2000)); });
  Open(peer);
  // The time-out has to run out while the peer is still silent and connected; otherwise the close
  // would end the read with a different exception.
  Client->ReadTimeout = 300;
  EXPECT_THROW_MSG(Client->ReceiveReply({220}), EPsReadTimeout, "Read Timeout");
}

TEST(ReplyCheck, CheckReplyCodeWithoutASocket) {
  TPsTCPConnection connection;
  EXPECT_EQ(connection.CheckReplyCode(421, {}), 421);
  EXPECT_EQ(connection.CheckReplyCode(251, {250, 251}), 251);
  // The exception's text comes from LastReply, so the reply is filled by hand here; the code to
  // check is passed in separately.
  connection.LastReply().ParseReplyLines({"252-one", "252 two"});
  try {
    connection.CheckReplyCode(252, {250, 251});
    ADD_FAILURE() << "not raised";
  } catch (const EPsProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode, 252);
    EXPECT_STREQ(e.what(), "one\r\ntwo\r\n");
  }
}

}  // namespace
