// The byte stream beneath a TLS session: one connection's socket, read, written and waited
// on through the socket stack, so that the stack's translation of the system's errors, its
// one retry of interrupted calls and a test's stack see every TLS byte.
#pragma once

#include "PsSocketHandle.h"
#include "PsStack.h"
#include "PsTls.h"

class TPsSocketTransport final : public TPsTlsTransport {
public:
  // All three must outlive the transport; the handle's socket must stay open while it is
  // used. cancel is the connection's cancel signal as it stands at each wait (none: null):
  // a signalled one ends the wait at once, as a deadline that has passed, so the session
  // ends without an exception crossing the TLS library.
  TPsSocketTransport(TPsStack& stack, const TPsSocketHandle& handle, TPsWakeup* const& cancel)
      : Stack(stack), Handle(handle), Cancel(cancel) {}

  int32_t Receive(void* buffer, int32_t length) override;
  int32_t SendNoWait(const void* buffer, int32_t length) override;
  bool WaitReadable(const TPsDeadline& deadline) override;
  bool WaitWritable(const TPsDeadline& deadline) override;
  int32_t LastFailure() const override { return Failure; }

private:
  int32_t Noted(int32_t result);
  bool WaitFor(bool writable, const TPsDeadline& deadline);

  TPsStack& Stack;
  const TPsSocketHandle& Handle;
  TPsWakeup* const& Cancel;
  int32_t Failure = 0;
};
