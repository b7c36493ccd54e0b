/*
 * Builds positions, sizes and exact transfers on the Read, Write and Seek a concrete stream
 * supplies, and implements the two memory streams. Those keep a position that each transfer
 * advances. The growable stream may stand beyond its end until a write fills the gap, while the
 * read-only one stays within its bounds.
 */
#include "PsStreams.h"

#include "PsBaseTexts.h"

#include <algorithm>
#include <cstring>

int64_t TPsStream::Position() { return Seek(0, TPsSeekOrigin::Current); }

void TPsStream::SetPosition(int64_t position) { Seek(position, TPsSeekOrigin::Begin); }

// Measures by seeking to the end and then back, so the caller's position is kept; a stream without
// a position gives -1.
int64_t TPsStream::Size() {
  const int64_t here = Seek(0, TPsSeekOrigin::Current);
  if (here < 0) return -1;
  const int64_t end = Seek(0, TPsSeekOrigin::End);
  Seek(here, TPsSeekOrigin::Begin);
  return end;
}

void TPsStream::ReadBuffer(void* buffer, int64_t count) {
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    const int64_t n = Read(out, count);
    // Zero counts as failure too, since the loop would otherwise never end. Bytes read before the
    // throw are already in the buffer.
    if (n <= 0) throw EReadError(BaseText(TPsBaseText::StreamReadError));
    out += n;
    count -= n;
  }
}

void TPsStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* in = static_cast<const char*>(buffer);
  while (count > 0) {
    const int64_t n = Write(in, count);
    if (n <= 0) throw EWriteError(BaseText(TPsBaseText::StreamWriteError));
    in += n;
    count -= n;
  }
}

void ReadUpTo(TPsStream& source, void* buffer, int64_t count, int64_t& filled) {
  auto* out = static_cast<char*>(buffer);
  filled = 0;
  while (filled < count) {
    const int64_t n = source.Read(out + filled, count - filled);
    if (n <= 0) break;
    // Updated after each read, so the caller's count is right even if the next Read throws.
    filled += n;
  }
}

namespace {
int64_t SeekWithin(int64_t pos, int64_t size, int64_t offset, TPsSeekOrigin origin) {
  switch (origin) {
    case TPsSeekOrigin::Begin: return offset;
    case TPsSeekOrigin::Current: return pos + offset;
    case TPsSeekOrigin::End: return size + offset;
  }
  return pos;
}
}  // namespace

// Read and Write work on the whole block (Pos counts from its start), so a derived buffer
// that hides a consumed prefix from Size() and Seek() reads and writes the same bytes.
int64_t TPsMemoryStream::Read(void* buffer, int64_t count) {
  // In a 10-byte block, a read of 5 at position 8 gets 2 bytes. Beyond the end the difference is
  // negative and is clamped to 0, as is a negative count.
  const int64_t n = std::clamp<int64_t>(BlockSize() - Pos, 0, std::max<int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, Data.data() + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

int64_t TPsMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Growing also fills any gap with zeros: writing 2 bytes at position 6 of a 4-byte block makes 8
  // bytes, with bytes 4 and 5 zero.
  if (Pos + count > BlockSize()) Data.resize(static_cast<size_t>(Pos + count));
  std::memcpy(Data.data() + Pos, buffer, static_cast<size_t>(count));
  Pos += count;
  return count;
}

int64_t TPsMemoryStream::Seek(int64_t offset, TPsSeekOrigin origin) {
  Pos = std::max<int64_t>(0, SeekWithin(Pos, Size(), offset, origin));
  return Pos;
}

void TPsMemoryStream::SetSize(int64_t size) {
  Data.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  Pos = std::min(Pos, Size());
}

void TPsMemoryStream::Clear() {
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<char>().swap(Data);
  Pos = 0;
}

TPsReadMemoryStream::TPsReadMemoryStream(const void* data, int64_t size)
    : Data(static_cast<const char*>(data)), DataSize(std::max<int64_t>(size, 0)) {}

int64_t TPsReadMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t n = std::clamp<int64_t>(DataSize - Pos, 0, std::max<int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, Data + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

int64_t TPsReadMemoryStream::Seek(int64_t offset, TPsSeekOrigin origin) {
  // The constructor keeps DataSize from being negative, which clamp needs for its bounds to be in
  // order.
  Pos = std::clamp<int64_t>(SeekWithin(Pos, DataSize, offset, origin), 0, DataSize);
  return Pos;
}
