// Reading the certificate file a TLS session trusts: opened without waiting on a device or
// a pipe, checked to be a regular file of bounded size, then read with a bound one byte
// past the limit, so a file that grows while it is read is refused too.
#include "PsCertificateFilePosix.h"

#include "PsRetryPosix.h"
#include "PsTls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open file descriptor, closed with the object.
class TFileDescriptor {
public:
  explicit TFileDescriptor(int fd) : Fd(fd) {}
  ~TFileDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return Fd; }

private:
  int Fd;
};

}  // namespace

std::string ReadCertificateFile(const std::string& path) {
  const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0)
    throw CertificateFileFailure(path, errno == ENOENT ? TlsDetailText(TPsTlsDetail::tdFileMissing) : std::strerror(errno));
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) throw CertificateFileFailure(path, std::strerror(errno));
  if (!S_ISREG(status.st_mode)) throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileNotRegular));
  if (status.st_size > kPsMaxCertificateFileSize)
    throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileTooLarge));
  // The file may grow while it is read: one byte past the limit shows that.
  std::string bytes(static_cast<size_t>(kPsMaxCertificateFileSize) + 1, '\0');
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ReadSome(file.Get(), bytes.data() + have, bytes.size() - have);
    if (got < 0) throw CertificateFileFailure(path, std::strerror(errno));
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  if (have > static_cast<size_t>(kPsMaxCertificateFileSize))
    throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileTooLarge));
  bytes.resize(have);
  return bytes;
}

