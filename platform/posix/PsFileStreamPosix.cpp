// The file stream on POSIX, over file descriptors. Paths are handed to the system as they
// are; the program's own files convert theirs (PsPlatformFilesPosix.cpp).
#include "PsStreams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "PsBaseTexts.h"
#include "PsRetryPosix.h"

namespace {

std::string OpenFailureText(const char* what, const std::string& path, int err) {
  return std::string(what) + " \"" + path + "\". " + std::strerror(err);
}
}  // namespace

TPsFileStream::TPsFileStream(const std::string& path, TPsFileMode mode) : Path(path) {
  // A POSIX open locks no one out: readers and writers elsewhere are denied nothing.
  const int flags = mode == TPsFileMode::OpenRead ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw EFOpenError(OpenFailureText(BaseText(mode == TPsFileMode::OpenRead ? TPsBaseText::FileOpenFailed : TPsBaseText::FileCreateFailed), path, errno));
  }
  Handle = fd;
}

TPsFileStream::~TPsFileStream() {
  if (Handle >= 0) ::close(static_cast<int>(Handle));
}

int64_t TPsFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const ssize_t n = ReadSome(static_cast<int>(Handle), buffer, static_cast<size_t>(count));
  if (n < 0) throw EReadError(std::string(BaseText(TPsBaseText::StreamReadError)) + ": " + Path + ": " + std::strerror(errno));
  return n;
}

int64_t TPsFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const ssize_t n = WriteSome(static_cast<int>(Handle), buffer, static_cast<size_t>(count));
  if (n < 0) throw EWriteError(std::string(BaseText(TPsBaseText::StreamWriteError)) + ": " + Path + ": " + std::strerror(errno));
  return n;
}

int64_t TPsFileStream::Seek(int64_t offset, TPsSeekOrigin origin) {
  const int whence = origin == TPsSeekOrigin::Begin ? SEEK_SET : origin == TPsSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  return ::lseek(static_cast<int>(Handle), static_cast<off_t>(offset), whence);
}
