// Byte buffers of the line connection: a growable block that hands out its front, and the
// receive buffer that only advances past consumed bytes until enough of them pile up.
#pragma once

#include "PsStreams.h"

#include <cstdint>
#include <functional>
#include <string>

class TPsSimpleBuffer;

// Called after count bytes were removed from the front of the buffer.
using TPsBytesRemovedHook = std::function<void(TPsSimpleBuffer& buffer, int32_t count)>;

class TPsSimpleBuffer : public TPsMemoryStream {
public:
  TPsBytesRemovedHook BytesRemovedHook;

  // Removes the first count bytes and returns them; throws EPsNotEnoughDataInBuffer
  // "Not enough data in buffer." when fewer are held (the buffer is then unchanged).
  virtual std::string TakeBytes(int32_t count);
  // Removes the first count bytes; same check as TakeBytes.
  virtual void DiscardBytes(int32_t count);

  // Appends at the end of the block; the position does not move.
  void AppendBytes(const void* data, int32_t count);
  // The bytes not yet taken and their count.
  virtual const char* UnreadStart() const { return Data.data(); }
  int32_t Length() { return static_cast<int32_t>(Size()); }

protected:
  void CheckAvailable(int32_t count);
  void NotifyRemoved(int32_t count);
};

// The bytes before ConsumedBytes have been taken already; size, positions and
// UnreadStart see only the rest. The block is compacted once CompactThreshold consumed
// bytes have piled up, and released when everything is consumed.
class TPsManagedBuffer : public TPsSimpleBuffer {
public:
  static constexpr int32_t DefaultCompactThreshold = 32768;

  int64_t Seek(int64_t offset, TPsSeekOrigin origin) override;
  int64_t Size() override { return BlockSize() - ConsumedBytes; }
  void SetSize(int64_t size) override;
  void Clear() override;

  void DiscardBytes(int32_t count) override;
  const char* UnreadStart() const override { return Data.data() + ConsumedBytes; }

  int32_t ConsumedBytes = 0;
  int32_t CompactThreshold = DefaultCompactThreshold;

private:
  void Compact();
};
