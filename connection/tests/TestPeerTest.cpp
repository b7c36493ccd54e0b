// The scripted peer that the network suites rely on: it must record exactly, and a client
// that does not do what the script waits for must end the script, not hang it.
#include "LoopbackFixture.h"

#include <gtest/gtest.h>

#include <string>

using pstest::Ms;
using pstest::TPeerSession;
using pstest::TScriptedPeer;

namespace {

using TestPeer = LoopbackTest;

// The "after" text has no line end and follows the reply, so it proves that message stops at the
// "." line while Received keeps everything up to the close.
TEST_F(TestPeer, RecordsAMessageUpToItsTerminatorLine) {
  std::string message;
  TScriptedPeer peer([&](TPeerSession& s) {
    s.ExpectLine("DATA");
    message = s.ReadUntilLine(".");
    s.Send("250 queued\r\n");
    s.ReadUntilClose();
  });
  Open(peer);
  Client->WriteLine("DATA");
  // Both "..dotted" and ".not the end" begin with a dot, so the test fails if the peer takes
  // anything but a line of exactly "." for the end.
  Client->WriteLines({"Subject: x", "", "..dotted", ".not the end", "end"}, false);
  Client->WriteLine(".");
  EXPECT_EQ(Client->ReceiveReply({250}), 250);
  Client->WriteText("after");
  Client->CloseConnection();
  // The script writes message through a reference, so it is compared only after Finish.
  Finish(peer);
  EXPECT_EQ(message, "Subject: x\r\n\r\n..dotted\r\n.not the end\r\nend\r\n.\r\n");
  EXPECT_EQ(peer.Received(), "DATA\r\n" + message + "after");
}

TEST_F(TestPeer, AWaitThatIsNeverAnsweredEndsTheScriptWithAFault) {
  // The script's 200 ms limit is far below the 5000 ms wait, so the wait succeeds only when the
  // script gives up by itself.
  TScriptedPeer peer([](TPeerSession& s) { s.ExpectLine("HELO"); }, Ms(200));
  Open(peer);
  ASSERT_TRUE(peer.Wait(Ms(5000)));
  ASSERT_EQ(peer.Faults().size(), 1u);
  EXPECT_EQ(peer.Faults()[0], "timed out waiting for a line");
}

TEST_F(TestPeer, AClientClosingEarlyEndsTheScriptWithAFault) {
  TScriptedPeer peer([](TPeerSession& s) { s.ReadBytes(10); });
  Open(peer);
  Client->WriteText("abc");
  Client->CloseConnection();
  ASSERT_TRUE(peer.Wait(Ms(5000)));
  // The ASSERT on the size protects the index into Faults on the next line.
  ASSERT_EQ(peer.Faults().size(), 1u);
  EXPECT_EQ(peer.Faults()[0], "client closed before 10 bytes; unread: \"abc\"");
}

// An empty script cannot fail by itself, so the one fault must come from the 100 ms wait for a
// connection.
TEST(TestPeerAlone, NoClientEndsTheWaitForOne) {
  TScriptedPeer peer([](TPeerSession&) {}, Ms(100));
  ASSERT_TRUE(peer.Wait(Ms(5000)));
  EXPECT_FALSE(peer.Accepted());
  ASSERT_EQ(peer.Faults().size(), 1u);
}

}  // namespace
