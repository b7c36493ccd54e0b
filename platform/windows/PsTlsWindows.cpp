// TLS sessions through Schannel (SSPI). The session reads and writes the socket itself:
// reads wait with select against the deadline of the current step, so a handshake or a
// read wait keeps its bound. Schannel is told to leave the certificate alone, and the
// session checks it after every handshake (a renegotiation too) by the decision of
// PsServerCertificateWindows.cpp, so that what is trusted and the texts of the failures
// are the same as on the other platform.
#define SECURITY_WIN32
#include "PsTls.h"

#include <winsock2.h>
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "PsServerCertificateWindows.h"
#include "PsSystemMessage.h"
#include "PsWideText.h"

namespace {

using TClock = std::chrono::steady_clock;

// The system's words for a status code, without the line end and the closing full stop.
std::string StatusText(long code) {
  std::wstring words = SystemMessage(static_cast<DWORD>(code));
  while (!words.empty() && (words.back() == L'.' || words.back() == L' ')) words.pop_back();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return words.empty() ? std::string("error ") + hex : WideToAnsi(words);
}

class TCredentials {
public:
  TCredentials() {
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    wchar_t package[] = UNISP_NAME_W;
    SECURITY_STATUS status = ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                                         nullptr, nullptr, &Handle, nullptr);
    if (status != SEC_E_OK) {
      // A Schannel without TLS 1.3 refuses the request as a whole: TLS 1.2 alone then.
      settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
      status = ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr,
                                           nullptr, &Handle, nullptr);
    }
    if (status != SEC_E_OK) throw EPsTlsError(TPsTlsFailure::tfHandshake, StatusText(status));
  }
  ~TCredentials() { ::FreeCredentialsHandle(&Handle); }
  TCredentials(const TCredentials&) = delete;
  TCredentials& operator=(const TCredentials&) = delete;
  CredHandle* Get() { return &Handle; }

private:
  CredHandle Handle{};
};

// An output token Schannel allocated, freed with the object.
struct TContextBuffer {
  SecBuffer Buffer{0, SECBUFFER_TOKEN, nullptr};
  ~TContextBuffer() {
    if (Buffer.pvBuffer != nullptr) ::FreeContextBuffer(Buffer.pvBuffer);
  }
};

struct TCertificateFree {
  void operator()(const CERT_CONTEXT* certificate) const { ::CertFreeCertificateContext(certificate); }
};
using TCertificate = std::unique_ptr<const CERT_CONTEXT, TCertificateFree>;

// Record sizes a session can work with: some room for data, header and trailer within a
// record's bounds.
bool UsableStreamSizes(const SecPkgContext_StreamSizes& sizes) {
  constexpr unsigned long kMaxPart = 1u << 16;
  return sizes.cbMaximumMessage > 0 && sizes.cbMaximumMessage <= kMaxPart && sizes.cbHeader <= kMaxPart &&
         sizes.cbTrailer <= kMaxPart;
}

class TSchannelSession final : public TPsTlsSession {
public:
  TSchannelSession(TPsSocket socket, const TPsTlsSettings& settings)
      : Socket(static_cast<SOCKET>(socket)), Settings(settings) {
    if (!Settings.CAFile.empty()) FileTrust = ReadTrustedCertificateFile(Settings.CAFile);
  }

  ~TSchannelSession() override {
    if (HaveContext) ::DeleteSecurityContext(&Context);
  }
  TSchannelSession(const TSchannelSession&) = delete;
  TSchannelSession& operator=(const TSchannelSession&) = delete;

  void Handshake() override {
    StartStep(Settings.HandshakeTimeout);
    FinishHandshake(Step(nullptr));
    Usable = true;
  }

  bool WaitReadable(int32_t timeout) override {
    StartStep(timeout);
    for (;;) {
      if (!Plain.empty() || Ended) return true;
      if (!Received.empty() && DecryptBuffered()) continue;
      if (!WaitForInput()) return false;
      if (!ReceiveSome()) return true;  // the end or a failure, for Read to report
    }
  }

  int32_t Read(void* buffer, int32_t length) override {
    StartStep(WaitForever);
    while (Plain.empty() && !Ended) {
      if (!Received.empty() && DecryptBuffered()) continue;
      if (!ReceiveSome()) break;
    }
    if (Plain.empty()) {
      if (TransferFailure.empty()) return 0;
      Usable = false;
      throw EPsTlsError(TPsTlsFailure::tfTransfer, TransferFailure);
    }
    const auto n = static_cast<int32_t>(std::min<size_t>(Plain.size(), static_cast<size_t>(length)));
    std::memcpy(buffer, Plain.data(), static_cast<size_t>(n));
    Plain.erase(Plain.begin(), Plain.begin() + n);
    return n;
  }

  void Write(const void* buffer, int32_t length, int32_t timeout) override {
    const auto* bytes = static_cast<const char*>(buffer);
    StartStep(timeout);
    std::vector<char> record(Sizes.cbHeader + Sizes.cbMaximumMessage + Sizes.cbTrailer);
    while (length > 0) {
      const auto part = static_cast<unsigned long>(std::min<int64_t>(length, Sizes.cbMaximumMessage));
      std::memcpy(record.data() + Sizes.cbHeader, bytes, part);
      SecBuffer buffers[4] = {{Sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                              {part, SECBUFFER_DATA, record.data() + Sizes.cbHeader},
                              {Sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + Sizes.cbHeader + part},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = ::EncryptMessage(&Context, 0, &message, 0);
      if (status != SEC_E_OK) Fail(StatusText(status));
      if (!SendAll(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer)) {
        if (SendTimedOut) {
          Usable = false;
          throw EPsTlsError(TPsTlsFailure::tfTimeout, std::to_string(timeout));
        }
        Fail(StatusText(::WSAGetLastError()));
      }
      bytes += part;
      length -= static_cast<int32_t>(part);
    }
  }

  int32_t Pending() override { return static_cast<int32_t>(Plain.size()); }

  void Shutdown() noexcept override {
    if (!Usable) return;
    Usable = false;
    DWORD kind = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof kind, SECBUFFER_TOKEN, &kind};
    SecBufferDesc controls{SECBUFFER_VERSION, 1, &control};
    if (::ApplyControlToken(&Context, &controls) != SEC_E_OK) return;
    TContextBuffer alert;
    SecBufferDesc output{SECBUFFER_VERSION, 1, &alert.Buffer};
    DWORD attributes = 0;
    const SECURITY_STATUS status = ::InitializeSecurityContextW(Credentials.Get(), &Context, nullptr, RequestFlags, 0, 0,
                                                                nullptr, 0, nullptr, &output, &attributes, nullptr);
    if ((status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) && alert.Buffer.cbBuffer > 0)
      SendAll(static_cast<const char*>(alert.Buffer.pvBuffer), alert.Buffer.cbBuffer);
  }

  std::string ProtocolName() const override {
    SecPkgContext_ConnectionInfo info{};
    if (::QueryContextAttributesW(const_cast<CtxtHandle*>(&Context), SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK)
      return "TLS";
    if ((info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0) return "TLS 1.3";
    if ((info.dwProtocol & SP_PROT_TLS1_2_CLIENT) != 0) return "TLS 1.2";
    return "TLS";
  }

private:
  static constexpr char kAlertRecord = 21;  // TLS record content type of an alert
  static constexpr DWORD RequestFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                        ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

  // One call of the handshake: input is what the server sent (none for the first call).
  // The output token goes to the server; bytes Schannel did not take stay in Received.
  SECURITY_STATUS Step(std::vector<char>* input) {
    SecBuffer in[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_EMPTY, nullptr}};
    if (input != nullptr) {
      in[0].cbBuffer = static_cast<unsigned long>(input->size());
      in[0].pvBuffer = input->data();
    }
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    TContextBuffer token;
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &token.Buffer};
    DWORD attributes = 0;
    // A dotted address is checked as an address and sends no server name.
    std::wstring target = AnsiToWide(Settings.HostName);
    const bool named = !TPsStack::IsDottedAddress(Settings.HostName);
    const SECURITY_STATUS status = ::InitializeSecurityContextW(
        Credentials.Get(), HaveContext ? &Context : nullptr, named ? target.data() : nullptr, RequestFlags, 0, 0,
        input != nullptr ? &inDesc : nullptr, 0, HaveContext ? nullptr : &Context, &outDesc, &attributes, nullptr);
    if (!HaveContext && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) HaveContext = true;
    if ((status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK || FAILED(status)) && token.Buffer.cbBuffer > 0 &&
        token.Buffer.pvBuffer != nullptr) {
      if (!SendAll(static_cast<const char*>(token.Buffer.pvBuffer), token.Buffer.cbBuffer))
        throw EPsTlsError(TPsTlsFailure::tfHandshake, StatusText(::WSAGetLastError()));
    }
    if (input != nullptr && status != SEC_E_INCOMPLETE_MESSAGE) {
      if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
        input->erase(input->begin(), input->end() - in[1].cbBuffer);
      else if (status != SEC_I_INCOMPLETE_CREDENTIALS)
        input->clear();
    }
    return status;
  }

  void ReceiveForHandshake() {
    if (!WaitForInput()) throw EPsTlsError(TPsTlsFailure::tfTimeout, std::to_string(StepTimeout));
    char buffer[16384];
    const int got = ::recv(Socket, buffer, sizeof buffer, 0);
    if (got == 0) throw EPsTlsError(TPsTlsFailure::tfClosed, "");
    if (got < 0) {
      const int code = ::WSAGetLastError();
      if (code == WSAECONNRESET || code == WSAECONNABORTED) throw EPsTlsError(TPsTlsFailure::tfClosed, "");
      throw EPsTlsError(TPsTlsFailure::tfHandshake, StatusText(code));
    }
    Received.insert(Received.end(), buffer, buffer + got);
  }

  // The handshake's further rounds after a step gave status, each within the step's
  // deadline; then the record sizes and the server's certificate are checked.
  void FinishHandshake(SECURITY_STATUS status) {
    while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE || status == SEC_I_INCOMPLETE_CREDENTIALS) {
      if (Deadline && TClock::now() >= *Deadline) throw EPsTlsError(TPsTlsFailure::tfTimeout, std::to_string(StepTimeout));
      if (status == SEC_E_INCOMPLETE_MESSAGE || (status == SEC_I_CONTINUE_NEEDED && Received.empty()))
        ReceiveForHandshake();
      status = Step(&Received);
    }
    if (status != SEC_E_OK) throw EPsTlsError(TPsTlsFailure::tfHandshake, StatusText(status));
    const SECURITY_STATUS sized = ::QueryContextAttributesW(&Context, SECPKG_ATTR_STREAM_SIZES, &Sizes);
    if (sized != SEC_E_OK) throw EPsTlsError(TPsTlsFailure::tfHandshake, StatusText(sized));
    if (!UsableStreamSizes(Sizes))
      throw EPsTlsError(TPsTlsFailure::tfHandshake, TlsDetailText(TPsTlsDetail::tdBadStreamSizes));
    CheckCertificate();
  }

  void CheckCertificate() {
    const CERT_CONTEXT* raw = nullptr;
    if (::QueryContextAttributesW(&Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) != SEC_E_OK || raw == nullptr)
      throw EPsTlsError(TPsTlsFailure::tfNotTrusted, TlsDetailText(TPsTlsDetail::tdNoServerCertificate));
    const TCertificate certificate(raw);
    VerifyServerCertificate(certificate.get(), FileTrust.get(), Settings.HostName);
  }

  // A renegotiation the server asked for: the handshake's rounds within the handshake's
  // limit (the step that met it may be a wait of 0 ms), and the (new) certificate checked
  // again. A failure ends the session.
  void Renegotiate() {
    const auto stepDeadline = Deadline;
    const int32_t stepTimeout = StepTimeout;
    StartStep(Settings.HandshakeTimeout);
    try {
      // Schannels that took the whole request leave no bytes for the first new round.
      FinishHandshake(Step(Received.empty() ? nullptr : &Received));
    } catch (...) {
      Usable = false;
      Ended = true;
      throw;
    }
    Deadline = stepDeadline;
    StepTimeout = stepTimeout;
  }

  // Decrypts the records in Received: true when it made progress (data, or the end), false
  // when a record is still incomplete. A failure ends the stream with TransferFailure.
  bool DecryptBuffered() {
    // A TLS 1.2 alert record that decrypts to nothing is the closing alert (some
    // Schannels report it so rather than as the end of the context).
    const bool closingAlert = Received.front() == kAlertRecord;
    SecBuffer buffers[4] = {{static_cast<unsigned long>(Received.size()), SECBUFFER_DATA, Received.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = ::DecryptMessage(&Context, &message, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return false;
    if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE) {
      TransferFailure = StatusText(status);
      Ended = true;
      Received.clear();
      return true;
    }
    std::vector<char> extra;
    bool produced = false;
    for (const SecBuffer& b : buffers) {
      if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
        produced = true;
        const char* data = static_cast<const char*>(b.pvBuffer);
        Plain.insert(Plain.end(), data, data + b.cbBuffer);
      }
      if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
        const char* data = static_cast<const char*>(b.pvBuffer);
        extra.assign(data, data + b.cbBuffer);
      }
    }
    Received.swap(extra);
    // The closing alert ends the stream; a renegotiation request (or a TLS 1.3 message
    // after the handshake) needs another handshake step with what follows it.
    if (status == SEC_I_CONTEXT_EXPIRED || (closingAlert && !produced)) Ended = true;
    if (status == SEC_I_RENEGOTIATE) Renegotiate();
    return true;
  }

  // Receives what the socket has; false at its end or on a failure (noted for Read).
  bool ReceiveSome() {
    char buffer[32768];
    const int got = ::recv(Socket, buffer, sizeof buffer, 0);
    if (got > 0) {
      Received.insert(Received.end(), buffer, buffer + got);
      return true;
    }
    // A server that closes without the closing alert ends the stream all the same: every
    // SMTP reply is complete only with its line end, so nothing cut short is taken.
    if (got < 0) TransferFailure = StatusText(::WSAGetLastError());
    Ended = true;
    return false;
  }

  // Sends all bytes. With a deadline every send first waits for room and then must not
  // block, so a server that stops reading ends the write in time (SendTimedOut).
  bool SendAll(const char* data, unsigned long size) {
    SendTimedOut = false;
    while (size > 0) {
      if (!WaitForSocket(true)) {
        SendTimedOut = true;
        return false;
      }
      const int sent = Deadline ? SendWithoutWaiting(data, size) : ::send(Socket, data, static_cast<int>(size), 0);
      if (sent == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) continue;
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<unsigned long>(sent);
    }
    return true;
  }

  int SendWithoutWaiting(const char* data, unsigned long size) {
    u_long nonBlocking = 1;
    if (::ioctlsocket(Socket, FIONBIO, &nonBlocking) != 0) return SOCKET_ERROR;
    const int sent = ::send(Socket, data, static_cast<int>(size), 0);
    const int failure = ::WSAGetLastError();
    nonBlocking = 0;
    if (::ioctlsocket(Socket, FIONBIO, &nonBlocking) != 0) return SOCKET_ERROR;
    ::WSASetLastError(failure);
    return sent;
  }

  [[noreturn]] void Fail(const std::string& words) {
    Usable = false;
    throw EPsTlsError(TPsTlsFailure::tfTransfer, words);
  }

  void StartStep(int32_t timeout) {
    StepTimeout = timeout;
    if (timeout == WaitForever)
      Deadline.reset();
    else
      Deadline = TClock::now() + std::chrono::milliseconds(timeout);
  }

  // Waits for input until the step's deadline; false when it passed first.
  bool WaitForInput() { return WaitForSocket(false); }

  // Waits until the socket can be read (or written) or the step's deadline passes; false
  // when it passed first.
  bool WaitForSocket(bool writing) {
    if (!Deadline) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*Deadline - TClock::now()).count();
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(Socket, &ready);
    const int64_t wait = std::max<int64_t>(left, 0);
    timeval limit{static_cast<long>(wait / 1000), static_cast<long>(wait % 1000) * 1000};
    const int result = ::select(0, writing ? nullptr : &ready, writing ? &ready : nullptr, nullptr, &limit);
    return result != 0;  // a failure is reported by the receive or the send
  }

  SOCKET Socket;
  TPsTlsSettings Settings;
  TCertificateStore FileTrust;
  TCredentials Credentials;
  CtxtHandle Context{};
  bool HaveContext = false;
  SecPkgContext_StreamSizes Sizes{};
  std::vector<char> Received;  // from the socket, not yet decrypted
  std::vector<char> Plain;     // decrypted, not yet read
  std::string TransferFailure;
  bool Ended = false;
  bool Usable = false;
  bool SendTimedOut = false;
  std::optional<TClock::time_point> Deadline;
  int32_t StepTimeout = WaitForever;
};

}  // namespace

std::unique_ptr<TPsTlsSession> CreatePlatformTlsSession(TPsSocket socket, const TPsTlsSettings& settings) {
  return std::make_unique<TSchannelSession>(socket, settings);
}

void CheckPlatformCertificateFile(const std::string& path) { (void)ReadTrustedCertificateFile(path); }
