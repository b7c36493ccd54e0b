// TLS client sessions over a connected stream socket: the handshake with the server's
// certificate verified and its name checked, then reads and writes through the session.
// Each platform provides CreatePlatformTlsSession in its own source file; the interface
// names no type of a TLS library.
#pragma once

#include "PsException.h"
#include "PsStack.h"

#include <cstdint>
#include <memory>
#include <string>

// Why a TLS session failed; each kind has its own text (TlsFailureText).
enum class TPsTlsFailure : uint8_t {
  tfExpired,       // the certificate's validity has ended
  tfNotYetValid,   // the certificate's validity has not begun
  tfNotTrusted,    // no trusted issuer, a self-signed certificate, a bad signature
  tfWrongName,     // the certificate is not issued for the host
  tfHandshake,     // any other handshake failure (protocol version, alert, ...)
  tfTimeout,       // the handshake did not finish in time
  tfClosed,        // the server closed the connection during the handshake
  tfCertificateFile,  // the named certificate file cannot be used
  tfTransfer       // a read or write after the handshake failed
};

class EPsTlsError : public EPsException {
public:
  EPsTlsError(TPsTlsFailure failure, const std::string& detail);
  TPsTlsFailure Failure;
};

// "TLS failure: ..." with the detail filled in (the host, the file, the library's words).
std::string TlsFailureText(TPsTlsFailure failure, const std::string& detail);

// The details the platforms' sessions give for a failure when the library has no words.
enum class TPsTlsDetail : uint8_t {
  tdNoServerCertificate,   // the handshake ended without a certificate of the server
  tdNoTrustedIssuer,       // the chain reaches none of the trusted certificates
  tdSelfSigned,            // the server's certificate signed itself and is not trusted
  tdChainError,            // the chain engine found a fault the other checks do not name
  tdBadSignature,          // a certificate's signature does not verify with its issuer's key
  tdNotForServers,         // the certificate's extended key usage excludes server authentication
  tdIssuerNotCa,           // an issuer in the chain is not a CA (basic constraints, key usage)
  tdPathTooLong,           // more intermediates than an issuer's path length allows
  tdConnectionEnded,       // the connection ended without further words
  tdBadStreamSizes,        // the session gave no usable record sizes
  tdFileMissing,           // the certificate file does not exist
  tdFileNotRegular,        // the certificate file is a folder, a device, a pipe ...
  tdFileNotReadable,       // the certificate file cannot be opened or read
  tdFileTooLarge,          // the certificate file exceeds kPsMaxCertificateFileSize
  tdFileHasNoCertificate   // no PEM certificate can be read from the file
};
const char* TlsDetailText(TPsTlsDetail detail);

// True when host is an address literal (dotted IPv4, or IPv6 with colons): it is matched
// only against the certificate's IP entries and sent as no server name.
bool TlsHostIsAddress(const std::string& host);

// The largest certificate file taken; a bigger one is refused before it is read.
constexpr int64_t kPsMaxCertificateFileSize = 4 * 1024 * 1024;

// The tfCertificateFile failure for path: the file named in quotes, then the cause.
EPsTlsError CertificateFileFailure(const std::string& path, const std::string& cause);


struct TPsTlsSettings {
  // The name (or dotted address) the certificate must be issued for; a name is also sent
  // as the server name indication.
  std::string HostName;
  // A PEM file of trusted certificates (a CA, or the server's own certificate) used
  // instead of the system's trusted roots; empty: the system's roots.
  std::string CAFile;
  // Limit of the whole handshake, ms; WaitForever: no limit.
  int32_t HandshakeTimeout = WaitForever;
};

// One TLS client session. It does not own the socket, which must stay open until the
// session is destroyed. Protocol versions below TLS 1.2 are refused; verification cannot
// be turned off.
class TPsTlsSession {
public:
  virtual ~TPsTlsSession() = default;

  // Runs the handshake; throws EPsTlsError saying why it failed.
  virtual void Handshake() = 0;
  // True when decrypted data or the end of the stream can be read within timeout ms
  // (WaitForever: no limit); data already buffered in the session counts at once.
  virtual bool WaitReadable(int32_t timeout) = 0;
  // Bytes read into buffer (at least 1), or 0 when the server ended the stream.
  // Throws EPsTlsError on failure.
  virtual int32_t Read(void* buffer, int32_t length) = 0;
  // Writes all bytes within timeout ms (WaitForever: no limit); throws EPsTlsError on
  // failure, with tfTimeout when the server did not take them in time.
  virtual void Write(const void* buffer, int32_t length, int32_t timeout) = 0;
  // Decrypted bytes waiting in the session.
  virtual int32_t Pending() = 0;
  // Sends the closing alert, ignoring failures; never throws.
  virtual void Shutdown() noexcept = 0;
  // The protocol version agreed, as "TLS 1.3".
  virtual std::string ProtocolName() const = 0;
};

// A session over socket (connected), for the host and trust of settings. Throws
// EPsTlsError (tfCertificateFile) when the named certificate file cannot be read.
std::unique_ptr<TPsTlsSession> CreatePlatformTlsSession(TPsSocket socket, const TPsTlsSettings& settings);

// Reads the named certificate file as a session would and throws what the session would
// (tfCertificateFile), so that a file that cannot be used is refused before connecting.
void CheckPlatformCertificateFile(const std::string& path);
