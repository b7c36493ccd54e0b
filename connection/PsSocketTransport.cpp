#include "PsSocketTransport.h"

int32_t TPsSocketTransport::Noted(int32_t result) {
  if (result < 0) Failure = Stack.PlatformLastError();
  return result;
}

int32_t TPsSocketTransport::Receive(void* buffer, int32_t length) {
  return Noted(Stack.Recv(Handle.OsHandle(), buffer, length, 0));
}

int32_t TPsSocketTransport::SendNoWait(const void* buffer, int32_t length) {
  return Noted(Stack.Send(Handle.OsHandle(), buffer, length, PsSendNoWait));
}

bool TPsSocketTransport::WaitReadable(const TPsDeadline& deadline) { return WaitFor(false, deadline); }

bool TPsSocketTransport::WaitWritable(const TPsDeadline& deadline) { return WaitFor(true, deadline); }

// A failed wait counts as ready: the receive or the send that follows reports the failure.
// A cancel counts as the deadline passed.
bool TPsSocketTransport::WaitFor(bool writable, const TPsDeadline& deadline) {
  const int32_t ms = deadline.RemainingMs();
  if (Cancel == nullptr)
    return (writable ? Stack.SelectWritable(Handle.OsHandle(), ms) : Stack.Select(Handle.OsHandle(), ms)) != 0;
  const int result = Stack.SelectCancellable(Handle.OsHandle(), writable, ms, *Cancel);
  return result != 0 && !(result == -1 && Cancel->Signalled());
}
