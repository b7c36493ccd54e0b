// An I/O handler without a socket: what the connection writes goes into a stream, and
// nothing is ever received. It lets the writers of the connection compose into a file.
#pragma once

#include "PsIOHandler.h"
#include "PsStreams.h"

class TPsIOHandlerStream : public TPsIOHandler {
public:
  // target must outlive the handler's use.
  explicit TPsIOHandlerStream(TPsStream& target) : Target(target) {}

  // Always "connected": writes never find the peer gone.
  bool HasSocket() override { return true; }
  bool WaitReadable(int32_t) override { return true; }
  // A read finds the end at once.
  int32_t ReceiveSome(void*, int32_t) override { return 0; }
  // Writes the whole block (the stream's own failure passes on unchanged).
  int32_t SendSome(const void* buffer, int32_t length, int32_t timeout) override;

private:
  TPsStream& Target;
};
