/*
 * Opens and closes a TPsTCPClient against loopback peers and checks the status texts, exceptions,
 * handler ownership and descriptor counts that remain. The fixture's Statuses vector collects the
 * OnStatus texts together with an "<OnDisconnected>" marker, so one comparison also fixes their
 * order. A typical test starts a scripted peer, gives its port to the client, opens with a
 * time-out, closes, and then calls Finish; the close must come first because the Greeter script
 * runs until the client has closed. TestStack injects failures. The last tests go beneath the
 * client, to the handler, the socket handle and the stack's cancellable connect.
 */
#include "LoopbackFixture.h"
#include "PsIOHandler.h"
#include "PsSocketHandle.h"
#include "PsStack.h"

#include <gtest/gtest.h>

#include "PsTestSystem.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using pstest::TPeerSession;
using pstest::TScriptedPeer;

namespace {

// Open descriptors of the process where the platform can count them: a failed connect must
// leave none behind.
std::optional<int> OpenDescriptors() { return pstest::OpenHandleCount(); }
// An empty count stays empty, so where descriptors cannot be counted both sides of a comparison
// are empty and it passes.
std::optional<int> Plus(std::optional<int> count, int more) { return count ? std::optional<int>(*count + more) : count; }

class Connecting : public LoopbackTest {
protected:
  // A peer that greets and then waits for the client to close.
  static TScriptedPeer::TScript Greeter() {
    return [](TPeerSession& s) {
      s.Send("220 hello\r\n");
      // A script that returns ends the peer's side of the connection, as
      // PeerCloseThenOpenAgainStartsWithEmptyInput relies on; this read keeps it up until the
      // client closes.
      s.ReadUntilClose();
    };
  }
};

TEST_F(Connecting, DottedAddressReportsConnectingAndConnected) {
  TScriptedPeer peer(Greeter());
  int connected = 0;
  Client->OnConnected = [&](TPsComponent* sender) {
    EXPECT_EQ(sender, Client.get());
    ++connected;
  };
  Client->SetPort(peer.Port());
  Client->OpenConnection(1000);
  // The fixture's host is a dotted address, so no "Resolving hostname" report comes first;
  // HostForms covers the names that do get one.
  EXPECT_EQ(Statuses, (std::vector<std::string>{"Connecting to 127.0.0.1.", "Connected."}));
  EXPECT_EQ(connected, 1);
  EXPECT_TRUE(Client->IsConnected());
  // No handler was set, so the open had to make one and the client owns it. A handler passed in by
  // raw pointer is not owned, see AHandlerDestroyedElsewhereIsForgotten.
  EXPECT_TRUE(Client->OwnsIOHandler());
  auto* handler = dynamic_cast<TPsIOHandlerSocket*>(Client->IOHandler());
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->SocketBinding()->PeerAddress(), "127.0.0.1");
  EXPECT_EQ(handler->SocketBinding()->PeerPortNumber(), peer.Port());
  EXPECT_EQ(handler->SocketBinding()->IP, "127.0.0.1");
  // The test chooses no local port, so all it can require of this one is that it is not zero.
  EXPECT_NE(handler->SocketBinding()->Port, 0);
  EXPECT_EQ(Client->ReadLine(), "220 hello");
  Client->CloseConnection();
  Finish(peer);
}

// One form of host. Reports stops at "Connected." because the test appends the closing reports
// itself, and Lookups is the expected number of LookupCalls on the test stack.
struct HostCase {
  const char* Name;
  std::string Host;
  std::vector<std::string> Reports;
  int32_t Lookups;
  // GoogleTest finds this friend by argument-dependent lookup and prints the name in place of the
  // raw bytes of the struct.
  friend void PrintTo(const HostCase& c, std::ostream* os) { *os << c.Name; }
};

class HostForms : public Connecting, public ::testing::WithParamInterface<HostCase> {};

// "mail.test" is known only to the test stack's table, so no resolver is involved.
TEST_P(HostForms, ReportTheStepsInOrder) {
  const HostCase& c = GetParam();
  TScriptedPeer peer(Greeter());
  Client->SetHost(c.Host);
  Client->SetPort(peer.Port());
  Client->OpenConnection(1000);
  Client->CloseConnection();
  Finish(peer);
  std::vector<std::string> expected = c.Reports;
  // The closing reports do not depend on the host form. For "Dotted" the full list is therefore
  // five entries: two for the connect and these three.
  expected.insert(expected.end(), {"Disconnecting.", "<OnDisconnected>", "Disconnected."});
  EXPECT_EQ(Statuses, expected);
  EXPECT_EQ(TestStack->LookupCalls, c.Lookups);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostForms,
    ::testing::Values(
        HostCase{"Dotted", "127.0.0.1", {"Connecting to 127.0.0.1.", "Connected."}, 0},
        HostCase{"Localhost", "LocalHost",
                 {"Resolving hostname LocalHost.", "Connecting to 127.0.0.1.", "Connected."}, 0},
        HostCase{"Name", "mail.test",
                 {"Resolving hostname mail.test.", "Connecting to 127.0.0.1.", "Connected."}, 1}),
    [](const auto& row) { return std::string(row.param.Name); });

// Code is used twice: as the error the test stack gives for an unknown name and as the
// SocketErrorCode expected in the exception.
struct LookupFailureCase {
  int32_t Code;
  const char* Message;
  friend void PrintTo(const LookupFailureCase& c, std::ostream* os) { *os << c.Code; }
};

class LookupFailures : public Connecting, public ::testing::WithParamInterface<LookupFailureCase> {};

TEST_P(LookupFailures, RaiseTheResolverCodeAfterTheResolvingReport) {
  TestStack->UnknownNameError = GetParam().Code;
  Client->SetHost("nowhere.test");
  Client->SetPort(25);
  try {
    Client->OpenConnection(1000);
    // FAIL returns from the test at once, so the checks after the try block run just for an open
    // that raised.
    FAIL() << "an unknown name connected";
  } catch (const EPsSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode, GetParam().Code);
    EXPECT_EQ(std::string(e.what()), GetParam().Message);
  }
  // The lookup fails before an address is known, so no "Connecting to" report may follow.
  EXPECT_EQ(Statuses, std::vector<std::string>{"Resolving hostname nowhere.test."});
  EXPECT_FALSE(Client->IsConnected());
}

// The second row fixes the message of a code that has no text of its own: the number and its line
// end remain, with nothing after them.
INSTANTIATE_TEST_SUITE_P(Table, LookupFailures,
                         ::testing::Values(LookupFailureCase{11001, "Socket Error # 11001\r\nHost not found."},
                                           LookupFailureCase{11002, "Socket Error # 11002\r\n"}));

TEST_F(Connecting, RefusedPortWithTheWorkerRaisesConnectException) {
  const pstest::TRefusedPort refused;
  Client->SetPort(refused.Port());
  // Counted once the refused port exists and before the open, so the later comparison covers just
  // what the connect attempt itself leaves behind.
  const std::optional<int> descriptors = OpenDescriptors();
  EXPECT_THROW_MSG(Client->OpenConnection(1000), EPsConnectException, "Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(Statuses, std::vector<std::string>{"Connecting to 127.0.0.1."});
  EXPECT_FALSE(Client->IsConnected());
  EXPECT_NE(Client->IOHandler(), nullptr) << "the handler stays for the next attempt";
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(Statuses.size(), 1u) << "no Disconnected. after a failed open";
}

TEST_F(Connecting, RefusedPortWithoutWorkerRaisesSocketError) {
  const pstest::TRefusedPort refused;
  Client->SetPort(refused.Port());
  // Time-outs of 0 and -1 connect without the worker, and the refusal arrives as an EPsSocketError
  // carrying its code. The second pass also shows that the client can try again after a failure.
  for (const int32_t timeout : {0, -1}) {
    try {
      Client->OpenConnection(timeout);
      // ADD_FAILURE does not return, so the second time-out is still tried when the first one
      // wrongly connects.
      ADD_FAILURE() << "connected with time-out " << timeout;
    } catch (const EPsSocketError& e) {
      EXPECT_EQ(e.SocketErrorCode, 10061);
      EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_FALSE(Client->IsConnected());
  }
}

TEST_F(Connecting, WaitForeverEndsWhenTheWorkerEnds) {
  const pstest::TRefusedPort refused;
  Client->SetPort(refused.Port());
  // With no time-out to end the wait, the open can return only because the worker finished: first
  // with a refusal, then below with a connection.
  EXPECT_THROW_MSG(Client->OpenConnection(WaitForever), EPsConnectException,
                   "Socket Error # 10061\r\nConnection refused.");
  TScriptedPeer peer(Greeter());
  Client->SetPort(peer.Port());
  Client->OpenConnection(WaitForever);
  EXPECT_EQ(Client->ReadLine(), "220 hello");
  Client->CloseConnection();
  Finish(peer);
}

TEST_F(Connecting, OtherFailureInTheWorkerCarriesItsSocketErrorText) {
  TScriptedPeer peer(Greeter(), pstest::Ms(1000));
  Client->SetPort(peer.Port());
  // The open fails, so there is no client close for the Greeter script to wait for, and the test
  // does without Finish.
  TestStack->FailNextConnect = 10051;
  EXPECT_THROW_MSG(Client->OpenConnection(1000), EPsConnectException,
                   "Socket Error # 10051\r\nNetwork is unreachable.");
  EXPECT_FALSE(Client->IsConnected());
}

TEST_F(Connecting, UnansweredConnectTimesOutClosesTheSocketAndEndsTheWorker) {
  const pstest::TUnansweredListener silent;
  Client->SetPort(silent.Port());
  const std::optional<int> descriptors = OpenDescriptors();
  // A steady clock cannot be set back or forward during the wait, so the lower bound below holds
  // exactly.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW_MSG(Client->OpenConnection(1000), EPsConnectTimeout, "Connect timed out.");
  const auto waited = std::chrono::steady_clock::now() - start;
  // The wait is held for the whole time-out (never shorter), and gives up soon after.
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  // Five times the time-out leaves room for a loaded machine.
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
  EXPECT_EQ(Statuses, std::vector<std::string>{"Connecting to 127.0.0.1."});
  auto* handler = dynamic_cast<TPsIOHandlerSocket*>(Client->IOHandler());
  ASSERT_NE(handler, nullptr);
  // The handler object stays with the client after the time-out, but its socket must be gone.
  EXPECT_FALSE(handler->HasSocket());
  EXPECT_FALSE(Client->IsConnected());
  EXPECT_EQ(OpenDescriptors(), descriptors) << "socket and wake-up closed";
}

TEST_F(Connecting, SecondOpenWhileConnectedRaisesAndKeepsTheConnection) {
  TScriptedPeer peer([](TPeerSession& s) {
    s.ExpectLine("still here");
    s.Send("250 yes\r\n");
    s.ReadUntilClose();
  });
  Open(peer);
  TPsIOHandler* handler = Client->IOHandler();
  EXPECT_THROW_MSG(Client->OpenConnection(1000), EPsAlreadyConnected, "Already connected.");
  // Open has cleared the reports of the first connect, so an empty list means the second call
  // raised before reporting anything.
  EXPECT_TRUE(Statuses.empty());
  EXPECT_TRUE(Client->IsConnected());
  EXPECT_EQ(Client->IOHandler(), handler);
  // A full round trip shows that the old socket still carries data, which the state checks above
  // cannot.
  EXPECT_EQ(Client->SendCommand("still here", int16_t(250)), 250);
  Client->CloseConnection();
  Finish(peer);
}

TEST_F(Connecting, FailedHandlerIsReusedAndCloseFreesIt) {
  const pstest::TRefusedPort refused;
  Client->SetPort(refused.Port());
  EXPECT_THROW(Client->OpenConnection(1000), EPsConnectException);
  TPsIOHandler* failed = Client->IOHandler();
  TScriptedPeer peer(Greeter());
  Client->SetPort(peer.Port());
  Client->OpenConnection(1000);
  // The client kept the handler of the refused attempt and connects again through it, although the
  // port has changed in between.
  EXPECT_EQ(Client->IOHandler(), failed);
  Statuses.clear();
  Client->CloseConnection();
  EXPECT_EQ(Statuses, (std::vector<std::string>{"Disconnecting.", "<OnDisconnected>", "Disconnected."}));
  // The client made this handler itself, so closing destroys it; the pointer in "failed" dangles
  // from here on and must not be used.
  EXPECT_EQ(Client->IOHandler(), nullptr);
  EXPECT_FALSE(Client->OwnsIOHandler());
  EXPECT_FALSE(Client->IsConnected());
  Finish(peer);
}

// Nothing was opened here, yet the reports equal those of a real close, so they do not prove that
// a connection existed.
TEST_F(Connecting, CloseWithoutASocketStillReportsBothSteps) {
  Client->CloseConnection();
  EXPECT_EQ(Statuses, (std::vector<std::string>{"Disconnecting.", "<OnDisconnected>", "Disconnected."}));
}

TEST_F(Connecting, PeerCloseThenOpenAgainStartsWithEmptyInput) {
  TScriptedPeer first([](TPeerSession& s) { s.Send("221 bye\r\npartial"); });
  Open(first);
  // Once the script has ended, everything it sends is on its way before the first read.
  Finish(first);
  EXPECT_EQ(Client->ReadLine(), "221 bye");
  // "partial" has no line end, so the read meets the close and returns an empty line, leaving
  // those 7 bytes pending. Unless the next open drops them, its first line would read "partial220
  // hello".
  EXPECT_EQ(Client->ReadLine(), "");
  EXPECT_FALSE(Client->IsConnected());
  TScriptedPeer second(Greeter());
  Client->SetPort(second.Port());
  Client->OpenConnection(1000);
  EXPECT_EQ(Client->ReadLine(), "220 hello") << "the old partial line is gone";
  Client->CloseConnection();
  Finish(second);
}

TEST_F(Connecting, BoundAddressInUseRaisesCouldNotBind) {
  TScriptedPeer busy(Greeter(), pstest::Ms(500));
  TScriptedPeer target(Greeter(), pstest::Ms(500));
  Client->BoundIP = "127.0.0.1";
  // The busy peer already listens on this port, so the client cannot take it for its own end.
  Client->BoundPort = busy.Port();
  Client->SetPort(target.Port());
  EXPECT_THROW_MSG(Client->OpenConnection(1000), EPsCouldNotBindSocket,
                   "Could not bind socket. Address and port are already in use.");
  // The bind comes before the "Connecting to" report, so its failure leaves nothing reported.
  EXPECT_TRUE(Statuses.empty());
  EXPECT_FALSE(Client->IsConnected());
}

TEST_F(Connecting, SocketThatCannotBeCreatedRaisesInvalidSocket) {
  TestStack->FailNextSocket = 10024;
  Client->SetPort(25);
  EXPECT_THROW_MSG(Client->OpenConnection(1000), EPsInvalidSocket, "Cannot allocate socket.");
  // The socket is created before the "Connecting to" report too; the port number above plays no
  // part in the result.
  EXPECT_TRUE(Statuses.empty());
}

// TCP_NODELAY as the connected socket holds it, read back through the stack.
class NagleSetting : public Connecting, public ::testing::WithParamInterface<bool> {};

TEST_P(NagleSetting, NoDelayIsSetExactlyWhenNagleIsOff) {
  const bool useNagle = GetParam();
  TScriptedPeer peer(Greeter());
  auto handler = std::make_unique<TPsIOHandlerSocket>();
  handler->UseNagle = useNagle;
  // The move below hands ownership to the client, so the test keeps a plain pointer, valid as long
  // as the client holds the handler.
  TPsIOHandlerSocket* raw = handler.get();
  Client->SetIOHandler(std::move(handler));
  Client->SetPort(peer.Port());
  Client->OpenConnection(1000);
  ASSERT_EQ(Client->IOHandler(), raw);
  ASSERT_NE(raw->SocketBinding(), nullptr);
  // Starting from -1 keeps a value that was not written apart from a real 0.
  int32_t noDelay = -1;
  int length = sizeof noDelay;
  ASSERT_EQ(TPsComponent::Stack().GetSockOpt(raw->SocketBinding()->OsHandle(), PsIpProtoTcp, PsTcpNoDelay,
                                             &noDelay, length),
            0);
  EXPECT_EQ(length, static_cast<int>(sizeof noDelay));
  // Compared as a truth value, because a platform may return some other non-zero number than 1 for
  // an option that is set.
  EXPECT_EQ(noDelay != 0, !useNagle);
  EXPECT_EQ(Client->ReadLine(), "220 hello");
  // A write at once sets the option for itself; without Nagle it stays set after it.
  Client->WriteLineAtOnce("last");
  EXPECT_EQ(TestStack->NoDelay, !useNagle);
  EXPECT_EQ(TestStack->SentAtOnce(), "last\r\n");
  Client->CloseConnection();
  Finish(peer);
}

TEST_F(Connecting, WriteLineAtOnceTurnsNagleOffForItsWriteOnly) {
  TScriptedPeer peer(Greeter());
  Client->SetPort(peer.Port());
  Client->OpenConnection(1000);
  EXPECT_FALSE(TestStack->NoDelay);
  // Writes on both sides of the immediate one show that the option goes on for "last" alone and is
  // off again before "after".
  Client->WriteLine("first");
  Client->WriteLineAtOnce("last");
  Client->WriteLine("after");
  EXPECT_EQ(TestStack->SentAtOnce(), "last\r\n");
  EXPECT_FALSE(TestStack->NoDelay);
  Client->CloseConnection();
  Finish(peer);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, NagleSetting, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) { return row.param ? "NagleOn" : "NagleOff"; });

TEST(ConnectionHandler, AHandlerDestroyedElsewhereIsForgotten) {
  TPsTCPConnection connection;
  {
    TPsIOHandlerSocket handler;
    // Passing a raw pointer leaves ownership with the caller. When the handler dies at the end of
    // the block, the connection has to drop its pointer, or IOHandler() would return a dangling
    // one.
    connection.SetIOHandler(&handler);
    EXPECT_EQ(connection.IOHandler(), &handler);
    EXPECT_FALSE(connection.OwnsIOHandler());
  }
  EXPECT_EQ(connection.IOHandler(), nullptr);
  EXPECT_FALSE(connection.IsConnected());
}

TEST(ClosedHandler, SendAndReceiveWithoutASocketRaiseDisconnected) {
  TPsIOHandlerSocket handler;
  char byte = 0;
  EXPECT_THROW_MSG(handler.SendSome(&byte, 1, WaitForever), EPsClosedSocket, "Disconnected.");
  EXPECT_THROW_MSG(handler.ReceiveSome(&byte, 1), EPsClosedSocket, "Disconnected.");
  // Waiting on a closed handler raises a different exception from sending and receiving, so
  // callers must expect both types. PrepareSocket below does not change that.
  EXPECT_THROW_MSG(handler.WaitReadable(10), EPsConnClosedGracefully, "Connection Closed Gracefully.");
  handler.PrepareSocket();
  EXPECT_THROW_MSG(handler.WaitReadable(10), EPsConnClosedGracefully, "Connection Closed Gracefully.");
}

TEST(SocketHandle, MovesItsSocketAndClosesItOnce) {
  TPsStackUse stack;
  const std::optional<int> descriptors = OpenDescriptors();
  {
    TPsSocketHandle first;
    first.CreateSocket();
    EXPECT_TRUE(first.HandleOpen());
    TPsSocketHandle second(std::move(first));
    // The moved-from handle must be closed, or two destructors would each close the same socket.
    EXPECT_FALSE(first.HandleOpen());
    EXPECT_TRUE(second.HandleOpen());
    TPsSocketHandle third;
    third.CreateSocket();
    third = std::move(second);  // closes third's own socket
    // Two sockets were created and the moves add none; the assignment closed the one third had, so
    // 2 - 1 = 1 is left.
    EXPECT_EQ(OpenDescriptors(), Plus(descriptors, 1));
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The platform stack's own cancellable connect, beneath the handler.
class CancellableConnect : public ::testing::Test {
protected:
  void SetUp() override { Socket = Stack.Socket(PsAfInet, PsSockStream, 0); }
  // Closes whatever Socket holds at the end, which lets a test replace it as long as it closes the
  // old one first.
  void TearDown() override { Stack.CloseSocket(Socket); }

  // Connects on a thread of its own, as the connect worker does; returns result and code.
  std::pair<int, int32_t> ConnectOnThread(uint16_t port, TPsWakeup& cancel, bool signalAfterStart) {
    int result = 0;
    int32_t code = 0;
    std::thread worker([&] {
      result = Stack.ConnectCancellable(Socket, TPsInAddr{127, 0, 0, 1}, port, cancel);
      // The last error is kept per thread, so it has to be read here on the worker, straight after
      // the call; read after the join it would be the caller's own.
      code = result == -1 ? Stack.PlatformLastError() : 0;
    });
    // Nothing waits for the connect to begin, so the signal may arrive before it or during it, and
    // must end it either way.
    if (signalAfterStart) cancel.Signal();
    // The join makes result and code safe to read and keeps the captured locals alive for as long
    // as the worker uses them.
    worker.join();
    return {result, code};
  }

  // Members are initialised in the order of declaration, so Use exists before the stack is fetched
  // and, of these three, is destroyed last.
  TPsStackUse Use;
  TPsStack& Stack = TPsComponent::Stack();
  TPsSocket Socket = PsInvalidSocket;
};

TEST_F(CancellableConnect, SignalEndsAConnectThatGetsNoAnswer) {
  const pstest::TUnansweredListener silent;
  const auto cancel = Stack.CreateWakeup();
  EXPECT_EQ(ConnectOnThread(silent.Port(), *cancel, true), std::make_pair(-1, PsConnectCancelledError));
}

TEST_F(CancellableConnect, ConnectsOrReportsTheRefusalLikeAPlainConnect) {
  const auto cancel = Stack.CreateWakeup();
  const pstest::TRefusedPort refused;
  EXPECT_EQ(ConnectOnThread(refused.Port(), *cancel, false), std::make_pair(-1, int32_t(10061)));
  // A socket whose connect was refused cannot be relied on for another try, so a new one takes its
  // place. The wake-up was not signalled and serves again.
  Stack.CloseSocket(Socket);
  Socket = Stack.Socket(PsAfInet, PsSockStream, 0);
  TScriptedPeer peer([](TPeerSession& s) { s.ExpectLine("hi"); });
  EXPECT_EQ(ConnectOnThread(peer.Port(), *cancel, false).first, 0);
  // The check is skipped where the platform cannot tell whether a socket blocks.
  if (const std::optional<bool> blocking = pstest::net::IsBlocking(Socket)) {
    EXPECT_TRUE(*blocking) << "blocking again after the connect";
  }
  EXPECT_EQ(Stack.Send(Socket, "hi\r\n", 4, 0), 4);
  ASSERT_TRUE(peer.Wait());
  EXPECT_TRUE(peer.Faults().empty());
}

}  // namespace
