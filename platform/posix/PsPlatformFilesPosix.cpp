// The backend of the program's files on POSIX: its places (the executable, the home, the
// settings and staging folders), the staged copy and the settings file replaced whole. The
// file system takes the logic's UTF-8 paths as they are.
#include "PsFileCopyPosix.h"
#include "PsPlatformFiles.h"
#include "PsStreams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PsBaseTexts.h"
#include "PsRetryPosix.h"

namespace {

class TFileDescriptor {
public:
  explicit TFileDescriptor(int fd = -1) : Fd(fd) {}
  ~TFileDescriptor() { Close(); }
  TFileDescriptor(TFileDescriptor&& other) noexcept : Fd(other.Release()) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      Fd = other.Release();
    }
    return *this;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return Fd; }
  bool Valid() const { return Fd >= 0; }
  int Release() {
    const int fd = Fd;
    Fd = -1;
    return fd;
  }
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

// Errors with which the kernel refuses to copy between these two files (another file
// system, a file system without the call, a target opened for appending): the plain copy
// does the work instead.
bool KernelRefusesCopy(int err) {
  return err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == EBADF || err == ETXTBSY;
}

// False with errno ECANCELED when the copy is to stop.
bool GoOn(const TStopAsked& stopAsked) {
  if (!StopAsked(stopAsked)) return true;
  errno = ECANCELED;
  return false;
}

// The outcome of the kernel's part of a copy.
enum class TKernelCopy { Done, Refused, Failed };

// Copies with copy_file_range from the descriptors' offsets on, moving them, in blocks small
// enough that a stop is seen soon (a block takes milliseconds). Refused: the kernel refuses
// these files (the offsets then stand where the plain copy goes on).
TKernelCopy KernelCopy(int source, int target, const TStopAsked& stopAsked) {
  constexpr size_t chunk = size_t{16} << 20;
  for (;;) {
    if (!GoOn(stopAsked)) return TKernelCopy::Failed;
    const ssize_t n = ::copy_file_range(source, nullptr, target, nullptr, chunk, 0);
    if (n == 0) return TKernelCopy::Done;
    if (n < 0 && errno != EINTR) return KernelRefusesCopy(errno) ? TKernelCopy::Refused : TKernelCopy::Failed;
  }
}

// Reads and writes from the descriptors' offsets to the source's end.
bool PlainCopy(int source, int target, const TStopAsked& stopAsked) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    if (!GoOn(stopAsked)) return false;
    const ssize_t n = ReadSome(source, buffer.data(), buffer.size());
    if (n <= 0) return n == 0;
    if (!WriteAll(target, buffer.data(), static_cast<size_t>(n))) return false;
  }
}

std::string FolderOf(const std::string& nativePath) {
  const size_t slash = nativePath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : nativePath.substr(0, slash);
}

// "<target>.XXXXXX", with the target's name cut (at the start of a character) so that the
// temporary name fits the file-name limit whenever the target's own name does.
std::string TemporaryPattern(const std::string& nativeTarget) {
  const std::string suffix = ".XXXXXX";
  const size_t slash = nativeTarget.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t room = NAME_MAX - suffix.size();
  size_t keep = nativeTarget.size() - nameStart;
  if (keep > room) {
    keep = room;
    while (keep > 0 && (static_cast<unsigned char>(nativeTarget[nameStart + keep]) & 0xC0) == 0x80) --keep;
  }
  return nativeTarget.substr(0, nameStart + keep) + suffix;
}

// A new temporary file beside target, open for reading and writing; its name is returned
// in tempPath.
TFileDescriptor CreateTemporaryBeside(const std::string& nativeTarget, std::string& tempPath) {
  std::string pattern = TemporaryPattern(nativeTarget);
  TFileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.Valid()) tempPath = pattern;
  return fd;
}

enum class TDurability { Flushed, Cached };

// Writes through produce(fd) into a temporary file beside target, renames it over target
// and returns it still open (it is the target now). Flushed: the content and the rename
// reach the disk before it returns, so that a crash of the machine leaves the old or the
// new file. On any failure the temporary file is removed, the result is not valid and
// errno tells why.
template <typename Producer>
TFileDescriptor ReplaceThroughTemporary(const std::string& nativeTarget, mode_t mode, TDurability durability,
                                        Producer produce) {
  const bool flushed = durability == TDurability::Flushed;
  std::string tempPath;
  TFileDescriptor temp = CreateTemporaryBeside(nativeTarget, tempPath);
  if (!temp.Valid()) return temp;
  const bool ok = ::fchmod(temp.Get(), mode) == 0 && produce(temp.Get()) && (!flushed || ::fsync(temp.Get()) == 0);
  if (ok && ::rename(tempPath.c_str(), nativeTarget.c_str()) == 0) {
    if (flushed) {
      TFileDescriptor folder(::open(FolderOf(nativeTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (folder.Valid()) ::fsync(folder.Get());
    }
    return temp;
  }
  const int failure = errno;
  ::unlink(tempPath.c_str());
  errno = failure;
  return TFileDescriptor();
}

// The file a save replaces: the final target of a symbolic link (so the link stays and its
// target is updated), else the path itself. False with errno when a link cannot be followed.
bool SaveTarget(const std::string& nativePath, std::string& target) {
  struct stat info {};
  if (::lstat(nativePath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    target = nativePath;
    return true;
  }
  char* resolved = ::realpath(nativePath.c_str(), nullptr);
  if (resolved == nullptr) return false;
  target = resolved;
  std::free(resolved);
  return true;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Replaces target with what produce(fd) writes unless it exists and may not be written, or
// is no regular file (a device, a FIFO: renaming over it would take its name); false with
// errno.
template <typename Producer>
bool ReplaceWritable(const std::string& target, Producer produce) {
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // The owner's write bit as well: a privileged user may write anything.
  if (exists && ((info.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    errno = EACCES;
    return false;
  }
  const mode_t mode = exists ? (info.st_mode & 0777) : (0666 & ~CurrentUmask());
  TFileDescriptor written = ReplaceThroughTemporary(target, mode, TDurability::Flushed, produce);
  return written.Valid() && written.Close();
}

[[noreturn]] void ThrowWriteFailure(const std::string& path, int err) {
  throw EPlatformFileError(std::string(BaseText(TPsBaseText::FileWriteFailed)) + " \"" + path + "\". " +
                           std::strerror(err));
}

// Reads at most maxBytes (plus one byte to see whether more follows) from a descriptor.
TBoundedRead ReadAtMost(int fd, std::string& content, int64_t maxBytes) {
  content.clear();
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const size_t room = static_cast<size_t>(maxBytes - static_cast<int64_t>(content.size())) + 1;
    const ssize_t n = ReadSome(fd, buffer.data(), std::min(buffer.size(), room));
    if (n < 0) return TBoundedRead::Unreadable;
    if (n == 0) return TBoundedRead::Read;
    content.append(buffer.data(), static_cast<size_t>(n));
    if (static_cast<int64_t>(content.size()) > maxBytes) {
      content.resize(static_cast<size_t>(maxBytes));
      return TBoundedRead::TooLarge;
    }
  }
}

class TPosixFiles final : public TPlatformFiles {
public:
  std::string ExecutablePath() override {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(n));
  }

  std::string HomeFolder() override {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
      return entry->pw_dir;
    }
    return "/";
  }

  std::string UserSettingsFolder() override {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string base = configHome != nullptr && configHome[0] == '/' ? std::string(configHome) : HomeFolder() + "/.config";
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

  std::unique_ptr<TPsStream> StageCopy(const std::string& source, const std::string& target,
                                       const TStopAsked& stopAsked) override {
    TFileDescriptor in(::open(NativePath(source).c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) return nullptr;
    struct stat info {};
    if (::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    // A staged copy is made again by the next send, so it need not wait for the disk.
    const auto copyInto = [&](int out) { return CopyFileContent(in.Get(), out, TPsFileCopyWay::Kernel, stopAsked); };
    TFileDescriptor copy =
        ReplaceThroughTemporary(NativePath(target), info.st_mode & 0777, TDurability::Cached, copyInto);
    // The copy leaves the offset anywhere (a reflink does not move it): the send reads the
    // copy from its start.
    if (!copy.Valid() || ::lseek(copy.Get(), 0, SEEK_SET) != 0) return nullptr;
    return std::make_unique<TPsFileStream>(target, static_cast<intptr_t>(copy.Release()));
  }

  TBoundedRead ReadBoundedFile(const std::string& path, std::string& content, int64_t maxBytes) override {
    content.clear();
    // A device is not even opened (opening some has effects); the check after the open
    // covers a file swapped in between. O_NONBLOCK: opening a FIFO would wait for a writer.
    struct stat info {};
    if (::stat(NativePath(path).c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return TBoundedRead::NotRegular;
    TFileDescriptor in(::open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.Valid()) return TBoundedRead::Unreadable;
    if (::fstat(in.Get(), &info) != 0) return TBoundedRead::Unreadable;
    if (!S_ISREG(info.st_mode)) return TBoundedRead::NotRegular;
    return ReadAtMost(in.Get(), content, maxBytes);
  }

  void WriteFileAtomically(const std::string& path, const std::string& content) override {
    std::string target;
    const bool ok = SaveTarget(NativePath(path), target) &&
                    ReplaceWritable(target, [&](int out) { return WriteAll(out, content.data(), content.size()); });
    if (!ok) ThrowWriteFailure(path, errno);
  }

  void ReplaceFileThrough(const std::string& path, const std::function<void(TPsStream&)>& write) override {
    std::exception_ptr failure;
    const auto produce = [&](int out) {
      const int own = ::fcntl(out, F_DUPFD_CLOEXEC, 0);
      if (own < 0) return false;
      try {
        TPsFileStream stream(path, static_cast<intptr_t>(own));
        write(stream);
        return true;
      } catch (...) {
        failure = std::current_exception();
        return false;
      }
    };
    std::string target;
    const bool ok = SaveTarget(NativePath(path), target) && ReplaceWritable(target, produce);
    if (failure) std::rethrow_exception(failure);
    if (!ok) ThrowWriteFailure(path, errno);
  }

  std::string NativePath(const std::string& path) override { return path; }
};

}  // namespace

bool CopyFileContent(int source, int target, TPsFileCopyWay way, const TStopAsked& stopAsked) {
  if (way == TPsFileCopyWay::Kernel) {
    // A reflink shares the blocks at once: nothing to stop.
    if (::ioctl(target, FICLONE, source) == 0) return true;
    // The target's blocks are reserved for the whole size at once (its length still grows
    // with what is written). Otherwise ext4 delays their allocation, and the rename over
    // an earlier copy would write all of it out before it returns.
    struct stat info {};
    if (::fstat(source, &info) == 0 && info.st_size > 0) (void)::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, info.st_size);
    const TKernelCopy kernel = KernelCopy(source, target, stopAsked);
    if (kernel != TKernelCopy::Refused) return kernel == TKernelCopy::Done;
  }
  return PlainCopy(source, target, stopAsked);
}

TPlatformFiles& DefaultPlatformFiles() {
  static TPosixFiles files;
  return files;
}
