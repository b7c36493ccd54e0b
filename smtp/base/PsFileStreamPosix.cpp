// The file stream over POSIX file descriptors.
#include "PsStreams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// err comes in as a value because building the string may change errno before strerror runs.
std::string OpenFailureText(const char* what, const std::string& path, int err) {
  return std::string(what) + " \"" + path + "\". " + std::strerror(err);
}
}  // namespace

TPsFileStream::TPsFileStream(const std::string& path, TPsFileMode mode) : Path(path) {
  // POSIX opens never lock others out, which is the "deny nothing" sharing of the original.
  const int flags = mode == TPsFileMode::OpenRead ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  // The umask narrows 0666, and O_CLOEXEC keeps the descriptor out of programs started by exec.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw EFOpenError(OpenFailureText(mode == TPsFileMode::OpenRead ? "Cannot open file" : "Cannot create file", path, errno));
  }
  Handle = fd;
}

TPsFileStream::~TPsFileStream() {
  if (Handle >= 0) ::close(static_cast<int>(Handle));
}

int64_t TPsFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Repeats a read that a signal interrupted. A result of 0 is the end of the file, and fewer
  // bytes than asked for is a normal result.
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(Handle), buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) throw EReadError("Stream read error: " + Path + ": " + std::strerror(errno));
  }
}

// May write less than count; the return value tells the caller how much is left to write.
int64_t TPsFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::write(static_cast<int>(Handle), buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) throw EWriteError("Stream write error: " + Path + ": " + std::strerror(errno));
  }
}

// Returns the new position counted from the start of the file, or -1 when lseek fails; it does not
// throw.
int64_t TPsFileStream::Seek(int64_t offset, TPsSeekOrigin origin) {
  const int whence = origin == TPsSeekOrigin::Begin ? SEEK_SET : origin == TPsSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  return ::lseek(static_cast<int>(Handle), static_cast<off_t>(offset), whence);
}
