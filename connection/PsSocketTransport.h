// The byte stream beneath a TLS session: one connection's socket, read, written and waited
// on through the socket stack, so that the stack's translation of the system's errors, its
// one retry of interrupted calls and a test's stack see every TLS byte.
#pragma once

#include "PsSocketHandle.h"
#include "PsStack.h"
#include "PsTls.h"

class TPsSocketTransport final : public TPsTlsTransport {
public:
  // Both must outlive the transport; the handle's socket must stay open while it is used.
  TPsSocketTransport(TPsStack& stack, const TPsSocketHandle& handle) : Stack(stack), Handle(handle) {}

  int32_t Receive(void* buffer, int32_t length) override;
  int32_t SendNoWait(const void* buffer, int32_t length) override;
  bool WaitReadable(const TPsDeadline& deadline) override;
  bool WaitWritable(const TPsDeadline& deadline) override;
  int32_t LastFailure() const override { return Failure; }

private:
  int32_t Noted(int32_t result);

  TPsStack& Stack;
  const TPsSocketHandle& Handle;
  int32_t Failure = 0;
};
