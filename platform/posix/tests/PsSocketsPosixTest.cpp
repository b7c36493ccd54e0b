// The POSIX socket stack translates errno into the Windows Sockets numbers of the texts.
#include "PsComponent.h"
#include "PsException.h"
#include "PsStack.h"

#include <gtest/gtest.h>

namespace {

TEST(PosixStack, TranslatesErrnoOfAFailedCall) {
  TPsComponent owner;
  TPsStack& stack = TPsComponent::Stack();
  char byte = 0;
  EXPECT_EQ(stack.Recv(987654, &byte, 1, 0), -1);  // not an open descriptor
  EXPECT_EQ(stack.PlatformLastError(), 10009);
  try {
    stack.CheckSocketResult(-1);
    FAIL();
  } catch (const EPsSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode, 10009);
    EXPECT_STREQ(e.what(), "Socket Error # 10009\r\nBad file number.");
  }
}

}  // namespace
