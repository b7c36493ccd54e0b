#include "PsCoder.h"

#include "PsStreams.h"

#include <algorithm>

std::string TPsEncoder::EncodeText(const std::string& text) {
  TPsReadMemoryStream stream(text);
  return EncodeStream(stream, AllBytes);
}

void TPsEncoder::ReadBlockOf(TPsStream& source, int64_t count, std::vector<unsigned char>& buffer) {
  buffer.clear();
  if (count <= 0) return;
  // Small counts (a line) are read straight into a buffer of that size; large ones are
  // sized from what the stream holds, so a huge count never allocates for nothing.
  constexpr int64_t DirectLimit = 64 * 1024;
  int64_t capacity = count;
  if (count > DirectLimit) {
    const int64_t size = source.Size();
    const int64_t position = source.Position();
    capacity = size >= 0 && position >= 0 ? std::clamp<int64_t>(size - position, 0, count) : DirectLimit;
    if (capacity == 0) return;
  }
  int64_t filled = 0;
  buffer.resize(static_cast<size_t>(capacity));
  for (;;) {
    int64_t got = 0;
    ReadUpTo(source, buffer.data() + filled, static_cast<int64_t>(buffer.size()) - filled, got);
    filled += got;
    // The stream held more than it announced (or announced nothing): grow and go on.
    if (filled < static_cast<int64_t>(buffer.size()) || filled == count) break;
    buffer.resize(std::min<size_t>(buffer.size() * 2 + DirectLimit, static_cast<size_t>(count)));
  }
  buffer.resize(static_cast<size_t>(filled));
}
