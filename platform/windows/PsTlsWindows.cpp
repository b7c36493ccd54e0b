// TLS sessions through Schannel (SSPI). The session reads and writes the socket itself:
// reads wait with select against the deadline of the current step, so a handshake or a
// read wait keeps its bound. Schannel is told to leave the certificate alone, and the
// session checks it with the system's chain engine after the handshake, so that the trusted
// roots (the system's, or only those of the named file) and the texts of the failures are
// the same as on the other platform.
#define SECURITY_WIN32
#include "PsTls.h"

#include <winsock2.h>
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "PsWideText.h"

namespace {

using TClock = std::chrono::steady_clock;

// The system's words for a status code, without the line end.
std::string StatusText(long code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return words.empty() ? std::string("error ") + hex : WideToUtf8(words);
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

struct TStoreClose {
  void operator()(void* store) const { ::CertCloseStore(store, 0); }
};
using TStore = std::unique_ptr<void, TStoreClose>;

struct TChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};

// The certificates of a PEM file in a memory store; throws tfCertificateFile.
TStore TrustedFile(const std::string& path) {
  std::ifstream in(Utf8ToWide(path).c_str(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TStore store(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  int added = 0;
  for (size_t at = text.find(begin); in && store && at != std::string::npos; at = text.find(begin, at + 1)) {
    const size_t stop = text.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = text.substr(at, stop + end.size() - at);
    DWORD size = 0;
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                &size, nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                               &size, nullptr, nullptr) &&
        ::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                           nullptr))
      ++added;
  }
  if (!in || !store || added == 0)
    throw EPsTlsError(TPsTlsFailure::tfCertificateFile, "\"" + path + "\" (no certificate can be read from it)");
  return store;
}

bool InStore(void* store, const CERT_CONTEXT* certificate) {
  const CERT_CONTEXT* found = ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                                           certificate, nullptr);
  if (found == nullptr) return false;
  ::CertFreeCertificateContext(found);
  return true;
}

class TSchannelSession final : public TPsTlsSession {
public:
  TSchannelSession(TPsSocket socket, const TPsTlsSettings& settings)
      : Socket(static_cast<SOCKET>(socket)), Settings(settings) {
    if (!Settings.CAFile.empty()) FileTrust = TrustedFile(Settings.CAFile);
  }

  ~TSchannelSession() override {
    if (HaveContext) ::DeleteSecurityContext(&Context);
  }
  TSchannelSession(const TSchannelSession&) = delete;
  TSchannelSession& operator=(const TSchannelSession&) = delete;

  void Handshake() override {
    StartStep(Settings.HandshakeTimeout);
    SECURITY_STATUS status = Step(nullptr);
    while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE || status == SEC_I_INCOMPLETE_CREDENTIALS) {
      if (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE) {
        if (status == SEC_E_INCOMPLETE_MESSAGE || Received.empty()) ReceiveForHandshake();
      }
      status = Step(&Received);
    }
    if (status != SEC_E_OK) throw EPsTlsError(TPsTlsFailure::tfHandshake, StatusText(status));
    ::QueryContextAttributesW(&Context, SECPKG_ATTR_STREAM_SIZES, &Sizes);
    CheckCertificate();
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
    std::wstring target = Utf8ToWide(Settings.HostName);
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
    if (!WaitForInput()) throw EPsTlsError(TPsTlsFailure::tfTimeout, std::to_string(Settings.HandshakeTimeout));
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

  // RFC 6125 through the system's SSL policy: the chain must end at a trusted root (or,
  // with a named file, reach one of its certificates, which are trusted as they stand), be
  // in its validity, and name the host.
  void CheckCertificate() {
    const CERT_CONTEXT* raw = nullptr;
    if (::QueryContextAttributesW(&Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) != SEC_E_OK || raw == nullptr)
      throw EPsTlsError(TPsTlsFailure::tfNotTrusted, "the server sent no certificate");
    const TCertificate certificate(raw);
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    const CERT_CHAIN_CONTEXT* built = nullptr;
    if (!::CertGetCertificateChain(nullptr, certificate.get(), nullptr,
                                   FileTrust ? FileTrust.get() : certificate->hCertStore, &chainPara, 0, nullptr, &built))
      throw EPsTlsError(TPsTlsFailure::tfNotTrusted, StatusText(static_cast<long>(::GetLastError())));
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainFree> chain(built);
    bool vouched = false;  // a certificate of the named file is in the chain
    if (FileTrust) {
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
      for (DWORD i = 0; i < simple->cElement; ++i)
        if (InStore(FileTrust.get(), simple->rgpElement[i]->pCertContext)) vouched = true;
      if (!vouched) throw EPsTlsError(TPsTlsFailure::tfNotTrusted, "no certificate of the named file issued it");
    }
    std::wstring host = Utf8ToWide(Settings.HostName);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = host.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = vouched ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS result{};
    result.cbSize = sizeof result;
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &result))
      throw EPsTlsError(TPsTlsFailure::tfNotTrusted, StatusText(static_cast<long>(::GetLastError())));
    switch (static_cast<unsigned long>(result.dwError)) {
      case 0: return;
      case static_cast<unsigned long>(CERT_E_EXPIRED):
        if (::CertVerifyTimeValidity(nullptr, certificate->pCertInfo) < 0)
          throw EPsTlsError(TPsTlsFailure::tfNotYetValid, StatusText(result.dwError));
        throw EPsTlsError(TPsTlsFailure::tfExpired, StatusText(result.dwError));
      case static_cast<unsigned long>(CERT_E_CN_NO_MATCH):
        throw EPsTlsError(TPsTlsFailure::tfWrongName, Settings.HostName);
      default: throw EPsTlsError(TPsTlsFailure::tfNotTrusted, StatusText(result.dwError));
    }
  }

  // Decrypts the records in Received: true when it made progress (data, or the end), false
  // when a record is still incomplete. A failure ends the stream with TransferFailure.
  bool DecryptBuffered() {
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
    for (const SecBuffer& b : buffers) {
      if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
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
    if (status == SEC_I_CONTEXT_EXPIRED) Ended = true;
    if (status == SEC_I_RENEGOTIATE) {
      const SECURITY_STATUS again = Step(&Received);
      if (again != SEC_E_OK && again != SEC_I_CONTINUE_NEEDED) {
        TransferFailure = StatusText(again);
        Ended = true;
      }
    }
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
    ::ioctlsocket(Socket, FIONBIO, &nonBlocking);
    const int sent = ::send(Socket, data, static_cast<int>(size), 0);
    const int failure = ::WSAGetLastError();
    nonBlocking = 0;
    ::ioctlsocket(Socket, FIONBIO, &nonBlocking);
    ::WSASetLastError(failure);
    return sent;
  }

  [[noreturn]] void Fail(const std::string& words) {
    Usable = false;
    throw EPsTlsError(TPsTlsFailure::tfTransfer, words);
  }

  void StartStep(int32_t timeout) {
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
  TStore FileTrust;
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
};

}  // namespace

std::unique_ptr<TPsTlsSession> CreatePlatformTlsSession(TPsSocket socket, const TPsTlsSettings& settings) {
  return std::make_unique<TSchannelSession>(socket, settings);
}
