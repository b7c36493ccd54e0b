// A read-ahead view of a source stream for the attachment encoders (internal header): the
// encoders take 45 or 57 bytes per line, and reading the file in large blocks instead keeps
// the number of system calls low. Positions and the size are those of the source.
#pragma once

#include "PsStreams.h"

#include <vector>

class TPsBufferedSource : public TPsStream {
public:
  static constexpr int64_t BlockSize = 64 * 1024;

  // Reads from source's current position on; source must outlive this object.
  explicit TPsBufferedSource(TPsStream& source);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  // Asking for the position (Seek(0, Current)) is answered here; any other seek goes to
  // the source and drops the buffered bytes.
  int64_t Seek(int64_t offset, TPsSeekOrigin origin) override;
  // The source's size when this view was made.
  int64_t Size() override { return SourceSize; }

private:
  TPsStream& Source;
  std::vector<char> Block;
  size_t Next = 0;       // first unread byte of Block
  size_t Filled = 0;     // bytes held in Block
  int64_t Pos;           // logical position: of the byte at Block[Next]
  int64_t SourceSize;
};
