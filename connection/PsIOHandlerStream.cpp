#include "PsIOHandlerStream.h"

int32_t TPsIOHandlerStream::SendSome(const void* buffer, int32_t length, int32_t /*timeout*/) {
  Target.WriteBuffer(buffer, length);
  return length;
}
