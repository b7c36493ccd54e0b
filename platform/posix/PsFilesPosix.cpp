// Files on POSIX: the file stream over file descriptors, and the backend of the platform
// file interface. The file system speaks UTF-8; the logic's paths are code page 1254 and
// are converted here, at the boundary.
#include "PsPlatformFiles.h"
#include "PsStreams.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PsCodePage.h"

namespace {

// One read or write, repeated when a signal interrupts it: bytes moved, -1 on failure.
ssize_t ReadSome(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t WriteSome(int fd, const void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::string OpenFailureText(const char* what, const std::string& path, int err) {
  return std::string(what) + " \"" + path + "\". " + std::strerror(err);
}
}  // namespace

TPsFileStream::TPsFileStream(const std::string& path, TPsFileMode mode) : Path(path) {
  // POSIX opens never lock others out, which is the "deny nothing" sharing of the original.
  const int flags = mode == TPsFileMode::OpenRead ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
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
  const ssize_t n = ReadSome(static_cast<int>(Handle), buffer, static_cast<size_t>(count));
  if (n < 0) throw EReadError("Stream read error: " + Path + ": " + std::strerror(errno));
  return n;
}

int64_t TPsFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const ssize_t n = WriteSome(static_cast<int>(Handle), buffer, static_cast<size_t>(count));
  if (n < 0) throw EWriteError("Stream write error: " + Path + ": " + std::strerror(errno));
  return n;
}

int64_t TPsFileStream::Seek(int64_t offset, TPsSeekOrigin origin) {
  const int whence = origin == TPsSeekOrigin::Begin ? SEEK_SET : origin == TPsSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  return ::lseek(static_cast<int>(Handle), static_cast<off_t>(offset), whence);
}

namespace {

class TFileDescriptor {
public:
  explicit TFileDescriptor(int fd) : Fd(fd) {}
  ~TFileDescriptor() { Close(); }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return Fd; }
  bool Valid() const { return Fd >= 0; }
  // Closes on purpose; false when the close reported a failure (a lost write).
  bool Close() {
    if (Fd < 0) return true;
    const int r = ::close(Fd);
    Fd = -1;
    return r == 0;
  }

private:
  int Fd;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = WriteSome(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& nativePath) {
  const size_t slash = nativePath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : nativePath.substr(0, slash);
}

// A new temporary file beside target ("<target>.XXXXXX"); its name is returned in tempPath.
int CreateTemporaryBeside(const std::string& nativeTarget, std::string& tempPath) {
  std::vector<char> pattern(nativeTarget.begin(), nativeTarget.end());
  const std::string suffix = ".XXXXXX";
  pattern.insert(pattern.end(), suffix.begin(), suffix.end());
  pattern.push_back('\0');
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) tempPath.assign(pattern.data());
  return fd;
}

enum class TDurability { Flushed, Cached };

// Writes through produce(fd) into a temporary file beside target, then renames it over
// target. Flushed: the content and the rename reach the disk before it returns, so that a
// crash of the machine leaves the old or the new file. On any failure the temporary file
// is removed and errno tells why.
template <typename Producer>
bool ReplaceThroughTemporary(const std::string& nativeTarget, mode_t mode, TDurability durability, Producer produce) {
  const bool flushed = durability == TDurability::Flushed;
  std::string tempPath;
  TFileDescriptor temp(CreateTemporaryBeside(nativeTarget, tempPath));
  if (!temp.Valid()) return false;
  bool ok = ::fchmod(temp.Get(), mode) == 0 && produce(temp.Get()) && (!flushed || ::fsync(temp.Get()) == 0);
  const int savedErrno = errno;
  ok = temp.Close() && ok;
  if (ok && ::rename(tempPath.c_str(), nativeTarget.c_str()) == 0) {
    if (flushed) {
      TFileDescriptor folder(::open(FolderOf(nativeTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (folder.Valid()) ::fsync(folder.Get());
    }
    return true;
  }
  const int failure = ok ? errno : savedErrno;
  ::unlink(tempPath.c_str());
  errno = failure;
  return false;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class TPosixFiles final : public TPlatformFiles {
public:
  std::string ExecutablePath() override {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
    return Utf8ToAnsi(std::string(buffer, static_cast<size_t>(n)));
  }

  std::string HomeFolder() override {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return Utf8ToAnsi(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
      return Utf8ToAnsi(entry->pw_dir);
    }
    return "/";
  }

  std::string UserSettingsFolder() override {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string base = configHome != nullptr && configHome[0] == '/' ? Utf8ToAnsi(configHome) : HomeFolder() + "/.config";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/postaci";
  }

  char PathSeparator() override { return '/'; }

  bool FileExists(const std::string& path) override {
    struct stat info {};
    return ::stat(NativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  bool DirectoryExists(const std::string& path) override {
    struct stat info {};
    return ::stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  bool CreateFolder(const std::string& path) override { return ::mkdir(NativePath(path).c_str(), 0777) == 0; }

  bool CopyFileReplacing(const std::string& source, const std::string& target) override {
    TFileDescriptor in(::open(NativePath(source).c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) return false;
    struct stat info {};
    if (::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // A staged copy is made again by the next send, so it need not wait for the disk.
    return ReplaceThroughTemporary(NativePath(target), info.st_mode & 0777, TDurability::Cached, [&](int out) {
      std::vector<char> buffer(1 << 16);
      for (;;) {
        const ssize_t n = ReadSome(in.Get(), buffer.data(), buffer.size());
        if (n <= 0) return n == 0;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) return false;
      }
    });
  }

  bool ReadSmallFile(const std::string& path, std::string& content) override {
    TFileDescriptor in(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) return false;
    content.clear();
    char buffer[4096];
    for (;;) {
      const ssize_t n = ReadSome(in.Get(), buffer, sizeof buffer);
      if (n <= 0) return n == 0;
      content.append(buffer, static_cast<size_t>(n));
    }
  }

  void WriteFileAtomically(const std::string& path, const std::string& content) override {
    const std::string native = NativePath(path);
    struct stat info {};
    const mode_t mode = ::stat(native.c_str(), &info) == 0 ? (info.st_mode & 0777) : (0666 & ~CurrentUmask());
    const bool ok = ReplaceThroughTemporary(native, mode, TDurability::Flushed,
                                            [&](int out) { return WriteAll(out, content.data(), content.size()); });
    if (!ok) {
      throw EPlatformFileError("Cannot write file \"" + path + "\". " + Utf8ToAnsi(std::strerror(errno)));
    }
  }

  std::string NativePath(const std::string& path) override { return AnsiToUtf8(path); }
};

}  // namespace

TPlatformFiles& DefaultPlatformFiles() {
  static TPosixFiles files;
  return files;
}
