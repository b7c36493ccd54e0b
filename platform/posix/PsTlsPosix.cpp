// TLS sessions over OpenSSL 3. The session reads and writes its transport through a BIO
// of its own: every receive and send first waits against the deadline of the current
// step, so a handshake, a read wait or a write keeps its bound.
#include "PsTls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "PsCertificateFilePosix.h"

#include <exception>
#include <optional>
#include <utility>

namespace {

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

// The transport beneath one session and the deadline of the step running on it.
struct TSessionStream {
  explicit TSessionStream(TPsTlsTransport& transport) : Transport(transport) {}
  TPsTlsTransport& Transport;
  TPsDeadline Deadline;  // no limit: a wait waits as long as it takes
  bool TimedOut = false;
  int32_t LastFailure = 0;  // the transport's code of the step's failed receive or send
};

int StreamRead(BIO* bio, char* buffer, int length) {
  auto& stream = *static_cast<TSessionStream*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (!stream.Transport.WaitReadable(stream.Deadline)) {
    stream.TimedOut = true;
    BIO_set_retry_read(bio);
    return -1;
  }
  const int32_t got = stream.Transport.Receive(buffer, length);
  if (got < 0) stream.LastFailure = stream.Transport.LastFailure();
  return got;
}

// The send never blocks: it waits for room within the step's deadline, so a server that
// stops reading ends the write in time.
int StreamWrite(BIO* bio, const char* buffer, int length) {
  auto& stream = *static_cast<TSessionStream*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  for (;;) {
    if (!stream.Transport.WaitWritable(stream.Deadline)) {
      stream.TimedOut = true;
      return -1;
    }
    const int32_t sent = stream.Transport.SendNoWait(buffer, length);
    if (sent >= 0) return sent;
    if (stream.Transport.LastFailure() == PsWouldBlockError) continue;
    stream.LastFailure = stream.Transport.LastFailure();
    return -1;
  }
}

long StreamControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* StreamMethod() {
  static const std::unique_ptr<BIO_METHOD, TBioMethodFree> method = [] {
    std::unique_ptr<BIO_METHOD, TBioMethodFree> made(BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK,
                                                                  "postaci transport"));
    if (made) {
      BIO_meth_set_read(made.get(), StreamRead);
      BIO_meth_set_write(made.get(), StreamWrite);
      BIO_meth_set_ctrl(made.get(), StreamControl);
    }
    return made;
  }();
  return method.get();
}

// The library's words for the oldest queued failure (then the queue is emptied), or the
// transport's failure, or a general text.
std::string LibraryFailureText(const TSessionStream& stream) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code != 0) {
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : "error " + std::to_string(code);
  }
  if (stream.LastFailure != 0) return TransportFailureText(stream.LastFailure);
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
  TOpenSslSession(TPsTlsTransport& transport, const TPsTlsSettings& settings)
      : Settings(settings), Stream(transport) {
    ERR_clear_error();
    Context.reset(SSL_CTX_new(TLS_client_method()));
    if (!Context) throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Stream));
    SSL_CTX_set_min_proto_version(Context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(Context.get(), SSL_VERIFY_PEER, NoteVerification);
    LoadTrust();
    Ssl.reset(SSL_new(Context.get()));
    if (!Ssl) throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Stream));
    ExpectPeerName();
    SSL_set_app_data(Ssl.get(), this);
    BIO* bio = BIO_new(StreamMethod());
    if (bio == nullptr) throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Stream));
    BIO_set_data(bio, &Stream);
    BIO_set_init(bio, 1);
    SSL_set_bio(Ssl.get(), bio, bio);
  }

  ~TOpenSslSession() override = default;
  TOpenSslSession(const TOpenSslSession&) = delete;
  TOpenSslSession& operator=(const TOpenSslSession&) = delete;

  void Handshake() override {
    StartStep(Settings.HandshakeTimeout);
    const int result = SSL_connect(Ssl.get());
    Stream.Deadline = TPsDeadline();
    if (result == 1) {
      Usable = true;
      return;
    }
    if (VerifyError != X509_V_OK) throw VerificationFailure(VerifyError, Settings.HostName);
    if (Stream.TimedOut) throw EPsTlsError(TPsTlsFailure::tfTimeout, std::to_string(Settings.HandshakeTimeout));
    if (IsUnexpectedEnd(ERR_peek_error()) || (ERR_peek_error() == 0 && Stream.LastFailure == 0))
      throw EPsTlsError(TPsTlsFailure::tfClosed, "");
    throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Stream));
  }

  bool WaitReadable(int32_t timeout) override {
    if (SSL_pending(Ssl.get()) > 0 || PeekEnded) return true;
    StartStep(timeout);
    char probe = 0;
    const int result = SSL_peek(Ssl.get(), &probe, 1);
    Stream.Deadline = TPsDeadline();
    if (result > 0) return true;
    // Records that carry no data (a session ticket) leave the wait running.
    if (SSL_get_error(Ssl.get(), result) == SSL_ERROR_WANT_READ && Stream.TimedOut) return false;
    // An end or a failure is taken now and left for Read to report: reading again could
    // take a later state of the socket (after a reset, its end) for it.
    try {
      EndOfRead(result);
      PeekEnded = std::exception_ptr();
    } catch (const EPsTlsError&) {
      PeekEnded = std::current_exception();
    }
    return true;
  }

  int32_t Read(void* buffer, int32_t length) override {
    if (PeekEnded) {
      const std::exception_ptr failure = *std::exchange(PeekEnded, std::nullopt);
      if (failure) std::rethrow_exception(failure);
      return 0;
    }
    StartStep(WaitForever);
    const int result = SSL_read(Ssl.get(), buffer, length);
    if (result > 0) return result;
    return EndOfRead(result);
  }

  // What a read that gave result (0 or less) means: the end of the stream (0), or a
  // failure thrown.
  int32_t EndOfRead(int result) {
    // A renegotiation's certificate failed the same verification as the first one.
    RaiseIfVerificationFailed();
    const int kind = SSL_get_error(Ssl.get(), result);
    if (kind == SSL_ERROR_ZERO_RETURN) return 0;
    // A server that closes without the closing alert ends the stream all the same: every
    // SMTP reply is complete only with its line end, so nothing cut short is taken.
    if (kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && Stream.LastFailure == 0) return 0;
    if (kind == SSL_ERROR_SSL && IsUnexpectedEnd(ERR_peek_error())) {
      ERR_clear_error();
      return 0;
    }
    Usable = false;
    throw EPsTlsError(TPsTlsFailure::tfTransfer, LibraryFailureText(Stream));
  }

  void Write(const void* buffer, int32_t length, int32_t timeout) override {
    const auto* bytes = static_cast<const char*>(buffer);
    StartStep(timeout);
    while (length > 0) {
      const int result = SSL_write(Ssl.get(), bytes, length);
      if (result <= 0) {
        RaiseIfVerificationFailed();
        Usable = false;
        if (Stream.TimedOut) throw EPsTlsError(TPsTlsFailure::tfTimeout, std::to_string(timeout));
        throw EPsTlsError(TPsTlsFailure::tfTransfer, LibraryFailureText(Stream));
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
  // The verification's callback: keeps the first failure of every handshake (the first
  // one and a renegotiation) with the session, the verdict itself left as it is.
  static int NoteVerification(int passed, X509_STORE_CTX* context) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* session = ssl != nullptr ? static_cast<TOpenSslSession*>(SSL_get_app_data(ssl)) : nullptr;
    if (passed == 0 && session != nullptr && session->VerifyError == X509_V_OK)
      session->VerifyError = X509_STORE_CTX_get_error(context);
    return passed;
  }

  // A handshake's certificate that failed ends the session with the verification's text,
  // wherever the failure surfaced (a renegotiation runs within a read or a write).
  void RaiseIfVerificationFailed() {
    if (VerifyError == X509_V_OK) return;
    Usable = false;
    throw VerificationFailure(VerifyError, Settings.HostName);
  }

  void StartStep(int32_t timeout) {
    ERR_clear_error();
    Stream.TimedOut = false;
    Stream.LastFailure = 0;
    Stream.Deadline = TPsDeadline::Within(timeout);
  }

  // The system's roots, or only the named file; a certificate of the file is trusted as
  // it stands (partial chain), so a server's own certificate can be named as well.
  void LoadTrust() {
    if (Settings.CAFile.empty()) {
      if (SSL_CTX_set_default_verify_paths(Context.get()) != 1)
        throw EPsTlsError(TPsTlsFailure::tfHandshake, LibraryFailureText(Stream));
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
  TSessionStream Stream;
  std::unique_ptr<SSL_CTX, TSslContextFree> Context;
  std::unique_ptr<SSL, TSslFree> Ssl;
  bool Usable = false;
  long VerifyError = X509_V_OK;  // the first failure the verification met
  // Set when a wait's look met the end of the stream (empty) or a failure (held).
  std::optional<std::exception_ptr> PeekEnded;
};

}  // namespace

std::unique_ptr<TPsTlsSession> CreatePlatformTlsSession(TPsTlsTransport& transport, const TPsTlsSettings& settings) {
  return std::make_unique<TOpenSslSession>(transport, settings);
}

void CheckPlatformCertificateFile(const std::string& path) {
  const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  if (!store) throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileHasNoCertificate));
  AddCertificateFile(store.get(), path);
}
