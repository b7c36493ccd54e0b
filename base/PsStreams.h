// Stream base classes: the abstract stream, a growable memory stream, a file stream and a
// read-only stream over memory owned by someone else. Positions and sizes are byte counts.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Failures of the platform's streams (not of the Ps family): opening, reading, writing.
class EStreamError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

enum class TPsSeekOrigin { Begin, Current, End };

class TPsStream {
public:
  virtual ~TPsStream() = default;
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position, or -1 when the stream has no position.
  virtual int64_t Seek(int64_t offset, TPsSeekOrigin origin) = 0;

  int64_t Position();
  void SetPosition(int64_t position);
  virtual int64_t Size();

  // Exact forms: throw EReadError / EWriteError when fewer bytes move.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
};

// Reads until count bytes have come or the source ends (fewer only at its end); filled
// counts the bytes read, also when a read throws.
void ReadUpTo(TPsStream& source, void* buffer, int64_t count, int64_t& filled);

// Growable contiguous memory block with a position.
class TPsMemoryStream : public TPsStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TPsSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(Data.size()); }

  virtual void SetSize(int64_t size);
  virtual void Clear();
  char* Memory() { return Data.data(); }
  const char* Memory() const { return Data.data(); }
  std::string AsString() const { return std::string(Data.begin(), Data.end()); }

protected:
  int64_t BlockSize() const { return static_cast<int64_t>(Data.size()); }

  std::vector<char> Data;
  int64_t Pos = 0;
};

// Read-only view of bytes that outlive the stream; writes change nothing.
class TPsReadMemoryStream : public TPsStream {
public:
  TPsReadMemoryStream(const void* data, int64_t size);
  explicit TPsReadMemoryStream(const std::string& text) : TPsReadMemoryStream(text.data(), static_cast<int64_t>(text.size())) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TPsSeekOrigin origin) override;
  int64_t Size() override { return DataSize; }

private:
  const char* Data;
  int64_t DataSize;
  int64_t Pos = 0;
};

enum class TPsFileMode {
  OpenRead,   // existing file, read only, sharing that denies nothing to others
  Create      // new or truncated file, write only
};

// A file opened for the lifetime of the object (closed in the destructor).
class TPsFileStream : public TPsStream {
public:
  // Throws EFOpenError naming the file and the system's reason.
  TPsFileStream(const std::string& path, TPsFileMode mode);
  // Takes over a platform file handle opened elsewhere (readable and positionable); path
  // only names the file in messages.
  TPsFileStream(const std::string& path, intptr_t adoptedHandle) : Path(path), Handle(adoptedHandle) {}
  ~TPsFileStream() override;
  TPsFileStream(const TPsFileStream&) = delete;
  TPsFileStream& operator=(const TPsFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TPsSeekOrigin origin) override;
  const std::string& FileName() const { return Path; }

private:
  std::string Path;
  intptr_t Handle = -1;  // the platform file handle; -1 when none
};
