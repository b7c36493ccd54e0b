// TLS sessions over OpenSSL 3. The session reads and writes the socket through a BIO of
// its own: reads wait with poll against the deadline of the current step, so a handshake
// or a read wait keeps its bound, and sends use MSG_NOSIGNAL, so a server that has gone
// away gives a failure instead of a signal.
#include "PsTls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

struct TSslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct TSslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct TBioMethodFree {
  void operator()(BIO_METHOD* method) const { BIO_meth_free(method); }
};
struct TBioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct TX509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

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

// The bytes of the named certificate file: a regular file (or a link to one) of at most
// kPsMaxCertificateFileSize bytes; anything else is refused before a byte is read.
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
    const ssize_t got = ::read(file.Get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CertificateFileFailure(path, std::strerror(errno));
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  if (have > static_cast<size_t>(kPsMaxCertificateFileSize))
    throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileTooLarge));
  bytes.resize(have);
  return bytes;
}

// Adds the PEM certificates of the named file to store; throws tfCertificateFile when
// the file cannot be read or holds none.
void AddCertificateFile(X509_STORE* store, const std::string& path) {
  const std::string text = ReadCertificateFile(path);
  const std::unique_ptr<BIO, TBioFree> in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  int added = 0;
  while (in) {
    std::unique_ptr<X509, TX509Free> certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!certificate) break;
    if (X509_STORE_add_cert(store, certificate.get()) == 1) ++added;
  }
  ERR_clear_error();
  if (added == 0) throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileHasNoCertificate));
}

// The socket beneath one session and the deadline of the step running on it.
struct TSocketTransport {
  int Fd = -1;
  std::optional<TClock::time_point> Deadline;  // none: a read waits without limit
  bool TimedOut = false;
  int LastErrno = 0;
};

// Waits until the socket is ready for events (POLLIN or POLLOUT) or the transport's
// deadline passes; false when it passed first.
bool WaitForSocket(TSocketTransport& transport, short events) {
  if (!transport.Deadline) return true;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*transport.Deadline - TClock::now());
    pollfd watched{transport.Fd, events, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // the receive reports the failure
  }
}

int TransportRead(BIO* bio, char* buffer, int length) {
  auto& transport = *static_cast<TSocketTransport*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (!WaitForSocket(transport, POLLIN)) {
    transport.TimedOut = true;
    BIO_set_retry_read(bio);
    return -1;
  }
  for (;;) {
    const ssize_t got = ::recv(transport.Fd, buffer, static_cast<size_t>(length), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) transport.LastErrno = errno;
    return static_cast<int>(got);
  }
}

int TransportWrite(BIO* bio, const char* buffer, int length) {
  auto& transport = *static_cast<TSocketTransport*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  // With a deadline the send never blocks: it waits for room in the socket's buffer
  // within the deadline, so a server that stops reading ends the write in time.
  const int noWait = transport.Deadline ? MSG_DONTWAIT : 0;
  for (;;) {
    if (!WaitForSocket(transport, POLLOUT)) {
      transport.TimedOut = true;
      return -1;
    }
    const ssize_t sent = ::send(transport.Fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | noWait);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (sent < 0) transport.LastErrno = errno;
    return static_cast<int>(sent);
  }
}

long TransportControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* TransportMethod() {
  static const std::unique_ptr<BIO_METHOD, TBioMethodFree> method = [] {
    std::unique_ptr<BIO_METHOD, TBioMethodFree> made(BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK,
                                                                  "postaci socket"));
    if (made) {
      BIO_meth_set_read(made.get(), TransportRead);
      BIO_meth_set_write(made.get(), TransportWrite);
      BIO_meth_set_ctrl(made.get(), TransportControl);
    }
    return made;
  }();
  return method.get();
}

// The library's words for the oldest queued failure (then the queue is emptied), or the
// socket's failure, or a general text.
std::string LibraryFailureText(const TSocketTransport& transport) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code != 0) {
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : "error " + std::to_string(code);
  }
  if (transport.LastErrno != 0) return std::strerror(transport.LastErrno);
  return TlsDetailText(TPsTlsDetail::tdConnectionEnded);
}

bool IsUnexpectedEnd(unsigned long code) {
  return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

EPsTlsError VerificationFailure(long result, const std::string& host) {
  const std::string words = X509_verify_cert_error_string(result);
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return EPsTlsError(TPsTlsFailure::tfExpired, words);
    case X509_V_ERR_CERT_NOT_YET_VALID: return EPsTlsError(TPsTlsFailure::tfNotYetValid, words);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return EPsTlsError(TPsTlsFailure::tfWrongName, host);
    default: return EPsTlsError(TPsTlsFailure::tfNotTrusted, words);
  }
}

class TOpenSslSession final : public TPsTlsSession {
public:
  TOpenSslSession(TPsSocket socket, const TPsTlsSettings& settings) : Settings(settings) {
    Transport.Fd = static_cast<int>(socket);
    ERR_clear_error();
    Context.reset(SSL_CTX_new(TLS_client_method()));
    if (!Context) throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Transport));
    SSL_CTX_set_min_proto_version(Context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(Context.get(), SSL_VERIFY_PEER, nullptr);
    LoadTrust();
    Ssl.reset(SSL_new(Context.get()));
    if (!Ssl) throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Transport));
    ExpectPeerName();
    BIO* bio = BIO_new(TransportMethod());
    if (bio == nullptr) throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Transport));
    BIO_set_data(bio, &Transport);
    BIO_set_init(bio, 1);
    SSL_set_bio(Ssl.get(), bio, bio);
  }

  ~TOpenSslSession() override = default;
  TOpenSslSession(const TOpenSslSession&) = delete;
  TOpenSslSession& operator=(const TOpenSslSession&) = delete;

  void Handshake() override {
    StartStep(Settings.HandshakeTimeout);
    const int result = SSL_connect(Ssl.get());
    Transport.Deadline.reset();
    if (result == 1) {
      Usable = true;
      return;
    }
    const long verification = SSL_get_verify_result(Ssl.get());
    if (verification != X509_V_OK) throw VerificationFailure(verification, Settings.HostName);
    if (Transport.TimedOut) throw EPsTlsError(TPsTlsFailure::tfTimeout, std::to_string(Settings.HandshakeTimeout));
    if (IsUnexpectedEnd(ERR_peek_error()) || (ERR_peek_error() == 0 && Transport.LastErrno == 0))
      throw EPsTlsError(TPsTlsFailure::tfClosed, "");
    throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Transport));
  }

  bool WaitReadable(int32_t timeout) override {
    if (SSL_pending(Ssl.get()) > 0) return true;
    StartStep(timeout);
    char probe = 0;
    const int result = SSL_peek(Ssl.get(), &probe, 1);
    Transport.Deadline.reset();
    if (result > 0) return true;
    // Records that carry no data (a session ticket) leave the wait running; an end or a
    // failure is ready for Read to report.
    return !(SSL_get_error(Ssl.get(), result) == SSL_ERROR_WANT_READ && Transport.TimedOut);
  }

  int32_t Read(void* buffer, int32_t length) override {
    StartStep(WaitForever);
    const int result = SSL_read(Ssl.get(), buffer, length);
    if (result > 0) return result;
    // A renegotiation's certificate failed the same verification as the first one.
    const long verification = SSL_get_verify_result(Ssl.get());
    if (verification != X509_V_OK) {
      Usable = false;
      throw VerificationFailure(verification, Settings.HostName);
    }
    const int kind = SSL_get_error(Ssl.get(), result);
    if (kind == SSL_ERROR_ZERO_RETURN) return 0;
    // A server that closes without the closing alert ends the stream all the same: every
    // SMTP reply is complete only with its line end, so nothing cut short is taken.
    if (kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && Transport.LastErrno == 0) return 0;
    if (kind == SSL_ERROR_SSL && IsUnexpectedEnd(ERR_peek_error())) {
      ERR_clear_error();
      return 0;
    }
    Usable = false;
    throw EPsTlsError(TPsTlsFailure::tfTransfer, LibraryFailureText(Transport));
  }

  void Write(const void* buffer, int32_t length, int32_t timeout) override {
    const auto* bytes = static_cast<const char*>(buffer);
    StartStep(timeout);
    while (length > 0) {
      const int result = SSL_write(Ssl.get(), bytes, length);
      if (result <= 0) {
        Usable = false;
        if (Transport.TimedOut) throw EPsTlsError(TPsTlsFailure::tfTimeout, std::to_string(timeout));
        throw EPsTlsError(TPsTlsFailure::tfTransfer, LibraryFailureText(Transport));
      }
      bytes += result;
      length -= result;
    }
  }

  int32_t Pending() override { return SSL_pending(Ssl.get()); }

  void Shutdown() noexcept override {
    if (!Usable) return;
    Usable = false;
    StartStep(0);
    (void)SSL_shutdown(Ssl.get());
    ERR_clear_error();
  }

  std::string ProtocolName() const override {
    const std::string version = SSL_get_version(Ssl.get());
    return version.rfind("TLSv", 0) == 0 ? "TLS " + version.substr(4) : version;
  }

private:
  void StartStep(int32_t timeout) {
    ERR_clear_error();
    Transport.TimedOut = false;
    Transport.LastErrno = 0;
    if (timeout == WaitForever)
      Transport.Deadline.reset();
    else
      Transport.Deadline = TClock::now() + std::chrono::milliseconds(timeout);
  }

  // The system's roots, or only the named file; a certificate of the file is trusted as
  // it stands (partial chain), so a server's own certificate can be named as well.
  void LoadTrust() {
    if (Settings.CAFile.empty()) {
      if (SSL_CTX_set_default_verify_paths(Context.get()) != 1)
        throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Transport));
      return;
    }
    AddCertificateFile(SSL_CTX_get_cert_store(Context.get()), Settings.CAFile);
    X509_STORE_set_flags(SSL_CTX_get_cert_store(Context.get()), X509_V_FLAG_PARTIAL_CHAIN);
  }

  // RFC 6125: the certificate must name the host (a wildcard only as a whole left-most
  // label); a dotted address is checked as an address and sends no server name.
  void ExpectPeerName() {
    X509_VERIFY_PARAM* parameters = SSL_get0_param(Ssl.get());
    const std::string& host = Settings.HostName;
    if (TlsHostIsAddress(host)) {
      if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) != 1)
        throw EPsTlsError(TPsTlsFailure::tfWrongName, host);
      return;
    }
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size()) != 1 ||
        SSL_set_tlsext_host_name(Ssl.get(), host.c_str()) != 1) {
      throw EPsTlsError(TPsTlsFailure::tfWrongName, host);
    }
  }

  TPsTlsSettings Settings;
  TSocketTransport Transport;
  std::unique_ptr<SSL_CTX, TSslContextFree> Context;
  std::unique_ptr<SSL, TSslFree> Ssl;
  bool Usable = false;
};

}  // namespace

std::unique_ptr<TPsTlsSession> CreatePlatformTlsSession(TPsSocket socket, const TPsTlsSettings& settings) {
  return std::make_unique<TOpenSslSession>(socket, settings);
}

void CheckPlatformCertificateFile(const std::string& path) {
  const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  if (!store) throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileHasNoCertificate));
  AddCertificateFile(store.get(), path);
}
