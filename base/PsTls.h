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

// "TLS failure: ..." with the detail filled in (the host, the file, the library's words).
std::string TlsFailureText(TPsTlsFailure failure, const std::string& detail);

class EPsTlsError : public EPsException {
public:
  EPsTlsError(TPsTlsFailure failure, const std::string& detail)
      : EPsException(TlsFailureText(failure, detail)), Failure(failure) {}
  TPsTlsFailure Failure;
};

struct TPsTlsSettings {
  // The name (or dotted address) the certificate must be issued for; a name is also sent
  // as the server name indication.
  std::string HostName;
  // A PEM file of trusted certificates (a CA, or the server's own certificate) used
  // instead of the system's trusted roots; empty: the system's roots.
  std::string CAFile;
  // Limit of the whole handshake, ms; PsWaitForever: no limit.
  int32_t HandshakeTimeout = PsWaitForever;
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
  // (PsWaitForever: no limit); data already buffered in the session counts at once.
  virtual bool WaitReadable(int32_t timeout) = 0;
  // Bytes read into buffer (at least 1), or 0 when the server ended the stream.
  // Throws EPsTlsError on failure.
  virtual int32_t Read(void* buffer, int32_t length) = 0;
  // Writes all bytes; throws EPsTlsError on failure.
  virtual void Write(const void* buffer, int32_t length) = 0;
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
