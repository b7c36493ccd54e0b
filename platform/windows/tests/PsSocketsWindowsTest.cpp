// The Windows socket stack: Winsock's own numbers reach the texts unchanged.
#include "PsComponent.h"
#include "PsException.h"
#include "PsStack.h"
#include "PsTestPeer.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsStack, FailedCallOnANonSocketStoresWinsocksNumber) {
  TPsComponent owner;
  TPsStack& stack = TPsComponent::Stack();
  char byte = 0;
  EXPECT_EQ(stack.Recv(987654, &byte, 1, 0), -1);  // no socket has this handle
  EXPECT_EQ(stack.PlatformLastError(), 10038);
  try {
    stack.CheckSocketResult(-1);
    FAIL();
  } catch (const EPsSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode, 10038);
    EXPECT_STREQ(e.what(), "Socket Error # 10038\r\nSocket operation on non-socket.");
  }
}

TEST(WindowsStack, RefusedConnectIs10061AndTheStackOutlivesANewStart) {
  const pstest::TRefusedPort refused;
  for (int round = 0; round < 2; ++round) {  // the second stack starts Winsock no second time
    TPsComponent owner;
    TPsStack& stack = TPsComponent::Stack();
    const TPsSocket s = stack.Socket(PsAfInet, PsSockStream, PsIpProtoTcp);
    ASSERT_NE(s, PsInvalidSocket);
    EXPECT_EQ(stack.Connect(s, TPsInAddr{127, 0, 0, 1}, refused.Port()), -1);
    EXPECT_EQ(stack.PlatformLastError(), 10061);
    EXPECT_EQ(stack.CloseSocket(s), 0);
  }
}

}  // namespace
