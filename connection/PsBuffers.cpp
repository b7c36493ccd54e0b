/*
 * Removes bytes from the front of a growing block in two ways: the simple buffer erases them at
 * once, the managed one moves ConsumedBytes forward and erases later. TakeBytes serves both, as it
 * reads through UnreadStart and removes through the virtual DiscardBytes. The hook runs last, when
 * the buffer is already in its new state.
 */
#include "PsBuffers.h"

#include "PsConnectionTexts.h"
#include "PsException.h"

#include <algorithm>

void TPsSimpleBuffer::CheckAvailable(int32_t count) {
  if (count > Size()) throw EPsNotEnoughDataInBuffer(ConnectionText(TPsConnectionText::NotEnoughDataInBuffer));
}

void TPsSimpleBuffer::NotifyRemoved(int32_t count) {
  if (BytesRemovedHook) BytesRemovedHook(*this, count);
}

std::string TPsSimpleBuffer::TakeBytes(int32_t count) {
  CheckAvailable(count);
  if (count <= 0) return std::string();
  // Copied first, because discarding may move or release these bytes.
  std::string bytes(UnreadStart(), static_cast<size_t>(count));
  DiscardBytes(count);
  return bytes;
}

void TPsSimpleBuffer::DiscardBytes(int32_t count) {
  CheckAvailable(count);
  if (count <= 0) return;
  if (count == Size()) {
    Clear();
  } else {
    Data.erase(Data.begin(), Data.begin() + count);
    // Keeps the position on the same byte: 10 becomes 6 after removing 4.
    Pos = std::max<int64_t>(0, Pos - count);
  }
  NotifyRemoved(count);
}

void TPsSimpleBuffer::AppendBytes(const void* data, int32_t count) {
  if (count <= 0) return;
  const auto* bytes = static_cast<const char*>(data);
  Data.insert(Data.end(), bytes, bytes + count);
}

// Pos counts from the start of the block, the result from the first unread byte. With 100 bytes
// consumed, seeking to 5 from the beginning sets Pos to 105 and returns 5.
int64_t TPsManagedBuffer::Seek(int64_t offset, TPsSeekOrigin origin) {
  int64_t target = Pos;
  switch (origin) {
    case TPsSeekOrigin::Begin: target = ConsumedBytes + offset; break;
    case TPsSeekOrigin::Current: target = Pos + offset; break;
    case TPsSeekOrigin::End: target = BlockSize() + offset; break;
  }
  Pos = std::max<int64_t>(ConsumedBytes, target);
  return Pos - ConsumedBytes;
}

void TPsManagedBuffer::SetSize(int64_t size) {
  Data.resize(static_cast<size_t>(ConsumedBytes + std::max<int64_t>(size, 0)));
  Pos = std::min<int64_t>(Pos, BlockSize());
}

void TPsManagedBuffer::Clear() {
  TPsSimpleBuffer::Clear();
  ConsumedBytes = 0;
}

void TPsManagedBuffer::DiscardBytes(int32_t count) {
  CheckAvailable(count);
  if (count <= 0) return;
  if (count == Size()) {
    Clear();
  } else {
    ConsumedBytes += count;
    // A position inside the consumed part moves up to the first unread byte.
    Pos = std::max<int64_t>(Pos, ConsumedBytes);
    if (ConsumedBytes >= CompactThreshold) Compact();
  }
  NotifyRemoved(count);
}

void TPsManagedBuffer::Compact() {
  Data.erase(Data.begin(), Data.begin() + ConsumedBytes);
  Pos = std::max<int64_t>(0, Pos - ConsumedBytes);
  ConsumedBytes = 0;
}
