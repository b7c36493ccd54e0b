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

// A failed wait counts as ready: the receive or the send that follows reports the failure.
bool TPsSocketTransport::WaitReadable(const TPsDeadline& deadline) {
  return Stack.Select(Handle.OsHandle(), deadline.RemainingMs()) != 0;
}

bool TPsSocketTransport::WaitWritable(const TPsDeadline& deadline) {
  return Stack.SelectWritable(Handle.OsHandle(), deadline.RemainingMs()) != 0;
}
