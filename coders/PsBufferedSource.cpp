/*
 * Serves small reads from one 64 KiB block that is refilled once it is used up, so the source
 * usually stands ahead of the position reported here.
 */
#include "PsBufferedSource.h"

#include <algorithm>
#include <cstring>

TPsBufferedSource::TPsBufferedSource(TPsStream& source)
    : Source(source), Block(static_cast<size_t>(BlockSize)), Pos(source.Position()), SourceSize(source.Size()) {}

int64_t TPsBufferedSource::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (Next == Filled) {
    const int64_t n = Source.Read(Block.data(), BlockSize);
    Next = 0;
    Filled = static_cast<size_t>(std::max<int64_t>(n, 0));
    if (Filled == 0) return 0;
  }
  // A read never crosses the block's end: with 10 bytes left, a request for 57 returns 10, so a
  // short result does not mean the end.
  const size_t n = std::min(static_cast<size_t>(count), Filled - Next);
  std::memcpy(buffer, Block.data() + Next, n);
  Next += n;
  Pos += static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

int64_t TPsBufferedSource::Seek(int64_t offset, TPsSeekOrigin origin) {
  if (offset == 0 && origin == TPsSeekOrigin::Current) return Pos;
  Next = Filled = 0;
  const int64_t here = Source.Seek(offset, origin);
  if (here >= 0) Pos = here;
  return here;
}
