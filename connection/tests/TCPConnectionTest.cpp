/*
 * Checks how a connected client reads and writes: line splitting, length limits, exact byte
 * counts, socket errors, stream writes and work counting. The tests script the peer's bytes,
 * connect, and compare what the client returns, raises and reports. Received bytes collect in
 * PendingInput and the reads are served from there, so the change in RecvCalls shows whether a
 * read needed the socket. Where a script ends by expecting "done", the client must write that line
 * before Finish, or the script would still be waiting. Tests of a peer's close call Finish before
 * reading instead, so the script has already ended.
 */
#include "LoopbackFixture.h"
#include "PsIOHandler.h"
#include "PsStreams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using pstest::Ms;
using pstest::TPeerSession;
using pstest::TScriptedPeer;

using namespace std::string_literals;

namespace {

using LineReading = LoopbackTest;

TEST_F(LineReading, StripsLfAndOneCrAndServesSeveralLinesFromOneReceive) {
  TScriptedPeer peer([](TPeerSession& s) {
    // The s suffix keeps the zero byte inside the text; a plain literal would end there when
    // converted to a string. "A\r\r\n" must lose its LF and just one CR, giving "A\r".
    s.Send("text\r\ntext\n\r\nA\r\r\n\x01\x00\xFF\xC7 bytes\r\n"s);
    s.ExpectLine("done");
  });
  Open(peer);
  // The counter runs on from the start of the stack, so the test compares differences from this
  // point.
  const int32_t before = TestStack->RecvCalls;
  EXPECT_EQ(Client->ReadLine(), "text");
  EXPECT_EQ(TestStack->RecvCalls - before, 1);
  EXPECT_EQ(Client->ReadLine(), "text");
  EXPECT_EQ(Client->ReadLine(), "");
  EXPECT_EQ(Client->ReadLine(), "A\r");
  EXPECT_EQ(Client->ReadLine(), "\x01\x00\xFF\xC7 bytes"s);
  EXPECT_EQ(TestStack->RecvCalls - before, 1) << "every line came from the one receive";
  Client->WriteLine("done");
  Finish(peer);
  EXPECT_TRUE(Statuses.empty());
}

// Sends each piece only once the client has received everything before it, so every
// piece arrives in a receive of its own.
void SendInSeparateReceives(TPeerSession& s, const pstest::TTestStack& stack, const std::vector<std::string>& pieces) {
  // Running total of the bytes handed to the peer's socket so far. It can be compared with
  // ReceivedBytes because the client has received nothing before the first piece.
  int64_t sent = 0;
  for (const std::string& piece : pieces) {
    // For the pieces "25", "0 o", "k\r" and "\n" the waits are for 0, 2, 5 and 7 received bytes.
    // Without them TCP could deliver several pieces in one receive.
    s.WaitUntil([&] { return stack.ReceivedBytes.load() >= sent; }, "the client's receive");
    s.Send(piece);
    sent += static_cast<int64_t>(piece.size());
  }
}

TEST_F(LineReading, LineSplitOverSeveralReceivesIsJoined) {
  const pstest::TTestStack& stack = *TestStack;
  TScriptedPeer peer([&stack](TPeerSession& s) {
    // The last cut falls inside the CRLF, so the CR arrives before the client can know that it
    // belongs to a line end, and must still be stripped.
    SendInSeparateReceives(s, stack, {"25", "0 o", "k\r", "\n"});
    s.ExpectLine("done");
  });
  Open(peer);
  const int32_t before = TestStack->RecvCalls;
  EXPECT_EQ(Client->ReadLine(), "250 ok");
  EXPECT_EQ(TestStack->RecvCalls - before, 4) << "one receive per piece";
  Client->WriteLine("done");
  Finish(peer);
}

TEST_F(LineReading, NonEmptyLineSkipsBlankLinesAndTrims) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.Send("\r\n   \r\n\t \r\n  hello world \t\r\n\r\n");
    s.ExpectLine("done");
  });
  Open(peer);
  // The argument limits how many lines are tried. The empty line, the three spaces and the tab
  // with a space are passed over and the fourth is trimmed, which uses 4 of the 100 tries.
  EXPECT_EQ(Client->ReadNonEmptyLine(100), "hello world");
  EXPECT_EQ(Client->ReadNonEmptyLine(1), "") << "one attempt meets the blank line only";
  Client->WriteLine("done");
  Finish(peer);
}

TEST_F(LineReading, AsciiFilterClearsTheTopBit) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.Send("\xC7\xE9z\r\n");
    s.ExpectLine("done");
  });
  Open(peer);
  Client->ASCIIFilter = true;
  // The filter keeps the low seven bits: 0xC7 becomes 0x47 and 0xE9 becomes 0x69, while "z" has no
  // top bit to lose.
  EXPECT_EQ(Client->ReadLine(), "\x47\x69z");
  Client->WriteLine("done");
  Finish(peer);
}

TEST_F(LineReading, PeerClosingAfterACompleteLine) {
  TScriptedPeer peer([](TPeerSession& s) { s.Send("221 bye\r\n"); });
  Open(peer);
  Finish(peer);
  EXPECT_EQ(Client->ReadLine(), "221 bye");
  // The peer's close goes unnoticed as long as a complete line is pending; the next read is the
  // one that meets it.
  EXPECT_TRUE(Statuses.empty());
  EXPECT_THROW_MSG(Client->ReadLine(), EPsConnClosedGracefully, "Connection Closed Gracefully.");
  // On a peer's close the text comes before the event and there is no "Disconnecting.", unlike
  // CloseConnection, which puts the event between its two texts.
  EXPECT_EQ(Statuses, (std::vector<std::string>{"Disconnected.", "<OnDisconnected>"}));
  EXPECT_FALSE(Client->IsConnected());
  EXPECT_THROW_MSG(Client->ReadLine(), EPsConnClosedGracefully, "Connection Closed Gracefully.");
  EXPECT_THROW_MSG(Client->WriteLine("QUIT"), EPsConnClosedGracefully, "Connection Closed Gracefully.");
  EXPECT_EQ(Statuses.size(), 2u) << "the close is reported once";
  EXPECT_NE(Client->IOHandler(), nullptr) << "the handler stays until CloseConnection";
}

TEST_F(LineReading, PeerClosingAfterAPartialLineNeverReturnsThePartialBytes) {
  TScriptedPeer peer([](TPeerSession& s) { s.Send("25"); });
  Open(peer);
  Finish(peer);
  // This empty result looks just like a blank line. A caller can tell them apart by IsConnected or
  // by the exception from the next read.
  EXPECT_EQ(Client->ReadLine(), "");
  EXPECT_EQ(Statuses, (std::vector<std::string>{"Disconnected.", "<OnDisconnected>"}));
  EXPECT_THROW_MSG(Client->ReadLine(), EPsConnClosedGracefully, "Connection Closed Gracefully.");
  // The two bytes of "25" are neither returned nor thrown away; they stay pending after the close.
  EXPECT_EQ(Client->PendingInput().Size(), 2);
  EXPECT_EQ(Statuses.size(), 2u);
}

TEST_F(LineReading, ReadTimeoutRaisesAndLeavesTheConnectionOpen) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.ExpectLine("ping");
    s.Send("pong\r\n");
  });
  Open(peer);
  Client->ReadTimeout = 500;
  // The peer sends nothing until it has read "ping", so this read has to run out its 500 ms. The
  // exchange that follows shows that a time-out does not cost the connection.
  EXPECT_THROW_MSG(Client->ReadLine(), EPsReadTimeout, "Read Timeout");
  EXPECT_TRUE(Client->IsConnected());
  Client->WriteLine("ping");
  EXPECT_EQ(Client->ReadLine(), "pong");
  Finish(peer);
}

TEST_F(LineReading, PullWithoutRaisingReportsTimeOutAsMinusOne) {
  TScriptedPeer peer([](TPeerSession& s) { s.ExpectLine("done"); });
  Open(peer);
  // The last argument turns raising off, so the 100 ms time-out comes back as -1 and not as an
  // exception.
  EXPECT_EQ(Client->PullFromSocket(true, 100, false), -1);
  Client->WriteLine("done");
  Finish(peer);
}

TEST(Unconnected, ReadsAndWritesRaiseNotConnectedWithoutReports) {
  TPsTCPClient client;
  int reports = 0;
  client.OnStatus = [&](TPsComponent*, TPsStatus, const std::string&) { ++reports; };
  EXPECT_FALSE(client.IsConnected());
  EXPECT_THROW_MSG(client.ReadLine(), EPsNotConnected, "Not Connected");
  EXPECT_THROW_MSG(client.WriteLine("x"), EPsNotConnected, "Not Connected");
  char byte;
  EXPECT_THROW_MSG(client.ReadExactBytes(&byte, 1), EPsNotConnected, "Not Connected");
  // With the first argument false, a pull on an unconnected client returns 0, where the reads and
  // writes above raise.
  EXPECT_EQ(client.PullFromSocket(false, 0, true), 0);
  client.WriteText("");  // nothing to send: no check either
  EXPECT_EQ(reports, 0);
}

// ---------------------------------------------------------------- over-long lines

struct OverlongCase {
  const char* Name;
  // 0 means no limit, as the "NoLimit" row shows with 100000 characters.
  int32_t Limit;
  TPsMaxLineAction Action;
  size_t Length;      // characters in front of the line end
  const char* End;    // line end sent after them
  // When true, FirstLength and Rest are not used; the test checks instead that the exception
  // consumed nothing.
  bool Raises;
  size_t FirstLength;             // of the line returned when it does not raise
  std::vector<std::string> Rest;  // what the next ReadLine calls return
  friend void PrintTo(const OverlongCase& c, std::ostream* os) { *os << c.Name; }
};

class OverlongLines : public LoopbackTest, public ::testing::WithParamInterface<OverlongCase> {};

TEST_P(OverlongLines, FollowTheLimitAndTheAction) {
  const OverlongCase& c = GetParam();
  const std::string body(c.Length, 'x');
  TScriptedPeer peer([&](TPeerSession& s) {
    s.Send(body + c.End + "next\r\n");
    s.ExpectLine("done");
  });
  Open(peer);
  Client->MaxLineLength = c.Limit;
  Client->MaxLineAction = c.Action;
  // A raising row first pulls in everything sent: the body, the line end and the 6 bytes of
  // "next\r\n". For "OneOverRaises" that is 16385 + 2 + 6 = 16393 bytes.
  if (c.Raises) {
    // Wait for everything so the pending size is known, then check nothing was consumed.
    while (Client->PendingInput().Size() < static_cast<int64_t>(body.size() + std::strlen(c.End) + 6))
      Client->PullFromSocket(true, 2000, true);
    const int64_t pending = Client->PendingInput().Size();
    EXPECT_THROW_MSG(Client->ReadLine(), EPsReadLnMaxLineLengthExceeded, "Max line length exceeded.");
    // An unchanged size means the long line is still pending in full after the exception.
    EXPECT_EQ(Client->PendingInput().Size(), pending);
  } else {
    EXPECT_EQ(Client->ReadLine(), std::string(c.FirstLength, 'x'));
    for (const std::string& line : c.Rest) EXPECT_EQ(Client->ReadLine(), line);
  }
  Client->WriteLine("done");
  Finish(peer);
}

// The limit counts what stands before the LF, a CR included. So 16384 characters pass with a bare
// LF but are one over with CRLF, and splitting them leaves "\r\n", read as an empty line. With a
// limit of 5, ten characters give two lines of 5, and "next" with its CR is exactly 5 and stays
// whole.
INSTANTIATE_TEST_SUITE_P(
    Table, OverlongLines,
    ::testing::Values(OverlongCase{"OneOverRaises", 16384, maException, 16385, "\r\n", true, 0, {}},
                      OverlongCase{"OneOverSplits", 16384, maSplit, 16385, "\r\n", false, 16384, {"x", "next"}},
                      OverlongCase{"CrCountsWithCrLf", 16384, maException, 16384, "\r\n", true, 0, {}},
                      OverlongCase{"CrIsSplitOff", 16384, maSplit, 16384, "\r\n", false, 16384, {"", "next"}},
                      OverlongCase{"ExactWithBareLf", 16384, maException, 16384, "\n", false, 16384, {"next"}},
                      OverlongCase{"NoLimit", 0, maException, 100000, "\r\n", false, 100000, {"next"}},
                      OverlongCase{"SmallLimitSplitsTwice", 5, maSplit, 10, "\n", false, 5, {"xxxxx", "next"}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(LineReading, PendingBytesWithoutLfBeyondTheLimitAreOverlongAtOnce) {
  TScriptedPeer peer([](TPeerSession& s) {
    // 40 bytes without an LF already exceed the limit of 32. The read must raise on that alone, as
    // the line end it would otherwise wait for is not coming.
    s.Send(std::string(40, 'y'));
    s.ExpectLine("done");
  });
  Open(peer);
  Client->MaxLineLength = 32;
  EXPECT_THROW_MSG(Client->ReadLine(), EPsReadLnMaxLineLengthExceeded, "Max line length exceeded.");
  Client->WriteLine("done");
  Finish(peer);
}

// ---------------------------------------------------------------- exact bytes and the stream

TEST_F(LineReading, ExactBytesWaitForEveryByteAndTheStreamHasNoPosition) {
  const pstest::TTestStack& stack = *TestStack;
  TScriptedPeer peer([&stack](TPeerSession& s) {
    SendInSeparateReceives(s, stack, {"abc", "defgh"});
    s.ExpectLine("done");
  });
  Open(peer);
  const int32_t before = TestStack->RecvCalls;
  char bytes[6] = {};
  // The 3 bytes of "abc" are not enough, so a second receive brings "defgh"; 5 bytes are taken and
  // "fgh" stays pending for the stream.
  Client->ReadExactBytes(bytes, 5);
  EXPECT_EQ(std::string(bytes, 5), "abcde");
  EXPECT_EQ(TestStack->RecvCalls - before, 2) << "the first piece alone is too short";
  TPsTCPStream stream(*Client);
  EXPECT_EQ(stream.Read(bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "fgh");
  EXPECT_EQ(TestStack->RecvCalls - before, 2) << "the rest was already pending";
  // A socket can be neither rewound nor measured, so both calls answer -1 and do not raise.
  EXPECT_EQ(stream.Seek(0, TPsSeekOrigin::Begin), -1);
  EXPECT_EQ(stream.Size(), -1);
  // Sent through the stream, this is the line that lets the peer's script end.
  EXPECT_EQ(stream.Write("done\r\n", 6), 6);
  Finish(peer);
}

TEST_F(LineReading, ExactBytesRaiseWhenThePeerClosesFirst) {
  TScriptedPeer peer([](TPeerSession& s) { s.Send("abc"); });
  Open(peer);
  Finish(peer);
  char bytes[8];
  // Only 3 of the 8 bytes can arrive, so the close has to end the wait with an exception and not
  // with a short result.
  EXPECT_THROW_MSG(Client->ReadExactBytes(bytes, 8), EPsConnClosedGracefully, "Connection Closed Gracefully.");
}

// ---------------------------------------------------------------- receive errors

TEST_F(LineReading, ReceiveAbortWithNothingPendingRaisesTheSocketErrorAndDrops) {
  TScriptedPeer peer([](TPeerSession& s) {
    // The byte gives the client something to receive, and the silence after it keeps the peer from
    // closing, so the injected error is the failure being tested.
    s.Send("x");
    s.StaySilent(Ms(200));
  });
  Open(peer);
  TestStack->FailNextRecv = 10053;
  EXPECT_THROW_MSG(Client->ReadLine(), EPsSocketError, "Socket Error # 10053\r\nSoftware caused connection abort.");
  EXPECT_FALSE(Client->IsConnected());
  EXPECT_TRUE(Statuses.empty()) << "a drop for an error is not reported";
}

TEST_F(LineReading, ReceiveShutdownWithBytesPendingEndsTheLineThenRaisesClosed) {
  // Atomic because the test sets it while the peer's script polls it from another thread.
  std::atomic<bool> partPending = false;
  TScriptedPeer peer([&](TPeerSession& s) {
    s.Send("part");
    // "more" leaves only once the client holds "part" alone, so the two never arrive together.
    s.WaitUntil([&] { return partPending.load(); }, "the client to hold \"part\"");
    s.Send("more");
    s.StaySilent(Ms(200));
  });
  Open(peer);
  while (Client->PendingInput().Size() < 4) Client->PullFromSocket(true, 2000, true);
  ASSERT_EQ(Client->PendingInput().Size(), 4);
  partPending = true;
  // Set after the loop has pulled in "part"; set earlier, the failure would hit one of those pulls
  // and not the ReadLine below.
  TestStack->FailNextRecv = 10058;
  // With bytes pending, the shutdown error counts as the end of input: the unfinished line comes
  // back empty and the next read raises. With nothing pending, the abort in the test above raises
  // its socket error at once.
  EXPECT_EQ(Client->ReadLine(), "");
  EXPECT_THROW_MSG(Client->ReadLine(), EPsConnClosedGracefully, "Connection Closed Gracefully.");
  EXPECT_TRUE(Statuses.empty());
}

TEST_F(LineReading, OtherReceiveErrorLeavesTheSocketOpen) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.Send("x");
    s.Send("yz\r\n");
    s.ExpectLine("done");
  });
  Open(peer);
  // On a receive, 10054 leaves the socket open, while the same code on a send drops the
  // connection, see SendErrors.
  TestStack->FailNextRecv = 10054;
  EXPECT_THROW_MSG(Client->ReadLine(), EPsSocketError, "Socket Error # 10054\r\nConnection reset by peer.");
  EXPECT_TRUE(Client->IsConnected());
  // The failed receive took no bytes, so "x" is still there to be joined with "yz".
  EXPECT_EQ(Client->ReadLine(), "xyz");
  Client->WriteLine("done");
  Finish(peer);
}

TEST_F(LineReading, ARealResetByThePeerRaisesASocketError) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.ExpectLine("hello");
    s.Reset();
  });
  Open(peer);
  Client->WriteLine("hello");
  // Waits until the script has made its reset, so the read below meets it and does not race with
  // it.
  Finish(peer);
  try {
    Client->ReadLine();
    FAIL() << "no failure after a reset";
  } catch (const EPsSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode, 10054);
    EXPECT_STREQ(e.what(), "Socket Error # 10054\r\nConnection reset by peer.");
  } catch (const EPsConnClosedGracefully&) {
    // A stack may also report the reset as an orderly close; both are clear failures.
  }
}

// ---------------------------------------------------------------- writing

TEST_F(LineReading, WritesGoOutExactly) {
  TScriptedPeer peer([](TPeerSession& s) { s.ReadUntilClose(); });
  Open(peer);
  // Empty text puts nothing on the wire, whereas the empty line after it still sends its CRLF.
  Client->WriteText("");
  Client->WriteLine("");
  Client->WriteText("MAIL");
  Client->WriteLine(" FROM:<a@b>");
  Client->WriteLines({"one", "", "three"}, false);
  // With true the number of lines goes first, as four bytes with the highest first: 00 00 00 01
  // before "x".
  Client->WriteLines({"x"}, true);
  Client->WriteCount(0x01020304);
  const std::string digits = "0123456789";
  TPsReadMemoryStream source(digits);
  // Position 7 shows that the true in the next call rewinds the source: it sends "0123" and not
  // "789".
  source.SetPosition(7);
  Client->WriteFromStream(source, true, 4, false);  // from the start, 4 bytes
  // Going on from position 4, a size of 0 means up to the end, so the count is 10 - 4 = 6 and
  // "456789" follows.
  Client->WriteFromStream(source, false, 0, true);  // the rest, after its count
  Client->CloseConnection();
  Finish(peer);
  // The literal is cut after \x04 and \x06 because a hex escape takes in every hex digit that
  // follows, so the digits of the data would become part of it. The s suffix keeps the zero bytes.
  EXPECT_EQ(peer.Received(),
            "\r\nMAIL FROM:<a@b>\r\none\r\n\r\nthree\r\n"
            "\x00\x00\x00\x01x\r\n\x01\x02\x03\x04"
            "0123\x00\x00\x00\x06"
            "456789"s);
}

TEST_F(LineReading, PartialSendsAreContinuedUntilTheWholeBlockIsOut) {
  std::string block;
  // A repeating alphabet exposes a lost or repeated piece: 777 is not a multiple of 26, so such a
  // piece would shift the letters after it.
  for (int i = 0; i < 20000; ++i) block += static_cast<char>('a' + i % 26);
  TScriptedPeer peer([](TPeerSession& s) {
    s.SetReceiveBuffer(4096);
    s.ReadUntilClose();
  });
  Open(peer);
  TestStack->MaxSendBytes = 777;
  const int32_t before = TestStack->SendCalls;
  Client->StartWork(wmWrite, 0);
  Client->WriteText(block);
  EXPECT_EQ(Client->WorkCount(wmWrite), 20000);
  Client->FinishWork(wmWrite);
  // Rounded up, 20000 / 777 is 26 sends: 25 full ones make 19425 bytes and the last carries 575.
  EXPECT_EQ(TestStack->SendCalls - before, (20000 + 776) / 777);
  Client->CloseConnection();
  Finish(peer);
  EXPECT_EQ(peer.Received(), block);
}

TEST_F(LineReading, StreamThatRunsDryRaisesAfterSendingWhatItHad) {
  TScriptedPeer peer([](TPeerSession& s) { s.ReadUntilClose(); });
  Open(peer);
  const std::string abc = "abc";
  TPsReadMemoryStream source(abc);
  int begun = 0, ended = 0;
  Client->OnWorkBegin = [&](TPsComponent*, TWorkMode, int64_t max) { begun = max; };
  Client->OnWorkEnd = [&](TPsComponent*, TWorkMode) { ++ended; };
  // The source holds 3 of the 10 bytes asked for. They are sent before the lack is noticed, so the
  // peer has "abc" although the call raises.
  EXPECT_THROW_MSG(Client->WriteFromStream(source, true, 10, false), EPsNoDataToRead, "No data to read.");
  EXPECT_EQ(begun, 10);
  // The work must be ended on the way out of the exception too, or the level would stay at 1 and
  // later work would count as nested.
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Client->WorkLevel(wmWrite), 0);
  Client->CloseConnection();
  Finish(peer);
  EXPECT_EQ(peer.Received(), "abc");
}

struct SendErrorCase {
  int32_t Code;
  // Whether the client gives up its socket after this error; the code is raised to the caller in
  // both cases.
  bool Drops;
  friend void PrintTo(const SendErrorCase& c, std::ostream* os) { *os << c.Code; }
};

class SendErrors : public LoopbackTest, public ::testing::WithParamInterface<SendErrorCase> {};

TEST_P(SendErrors, RaiseTheCodeAndDropOnlyForAClosedConnection) {
  TScriptedPeer peer([](TPeerSession& s) { s.StaySilent(Ms(300)); });
  Open(peer);
  TestStack->FailNextSend = GetParam().Code;
  EXPECT_THROW_MSG(Client->WriteLine("RSET"), EPsSocketError, TPsStack::SocketErrorText(GetParam().Code));
  // The drop shows just in IsConnected. As with receive errors, nothing is reported for it.
  EXPECT_EQ(Client->IsConnected(), !GetParam().Drops);
  EXPECT_TRUE(Statuses.empty());
}

// 10058, 10053 and 10054 mean that the connection is gone, so the socket is dropped; after 10055
// and 10060 it stays open.
INSTANTIATE_TEST_SUITE_P(Table, SendErrors,
                         ::testing::Values(SendErrorCase{10058, true}, SendErrorCase{10053, true},
                                           SendErrorCase{10054, true}, SendErrorCase{10055, false},
                                           SendErrorCase{10060, false}));

TEST_F(LineReading, ConsumedBytesCountAsReadWork) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.Send("12345\r\nabc\r\n");
    s.ExpectLine("done");
  });
  Open(peer);
  std::vector<int64_t> totals;
  Client->OnWork = [&](TPsComponent*, TWorkMode mode, int64_t total) {
    if (mode == wmRead) totals.push_back(total);
  };
  Client->StartWork(wmRead, 0);
  Client->ReadLine();
  Client->ReadLine();
  Client->FinishWork(wmRead);
  // The totals are cumulative and include the line ends: "12345\r\n" is 7 bytes and "abc\r\n" adds
  // 5 for 12. They grow as lines are consumed, even if both arrived in one receive.
  EXPECT_EQ(totals, (std::vector<int64_t>{7, 12}));
  Client->WriteLine("done");
  Finish(peer);
}

}  // namespace
