#include "PsIOHandler.h"

#include "PsConnectionTexts.h"
#include "PsConnectThread.h"
#include "PsDeadline.h"
#include "PsException.h"
#include "PsTCPConnection.h"

TPsIOHandler::~TPsIOHandler() {
  // Without this call the connection would keep a pointer to a destroyed handler.
  if (User != nullptr) User->ForgetIOHandler(this);
}

void TPsIOHandler::ConnectTo(const std::string&, int32_t, const std::string&, int32_t, int32_t) {}

void TPsIOHandler::StartTls(const TPsTlsSettings&) {
  throw EPsTlsError(TPsTlsFailure::tfHandshake, ConnectionText(TPsConnectionText::CannotCarryTls));
}
bool TPsIOHandler::WaitWritable(int32_t) { return true; }

void TPsIOHandlerSocket::ShutSocket() {
  if (Tls) Tls->Shutdown();
  DropTls();
  if (Binding) Binding->ShutdownAndClose();
}

bool TPsIOHandlerSocket::HasSocket() { return Binding && Binding->HandleOpen(); }

void TPsIOHandlerSocket::DropTls() {
  Tls.reset();
  Transport.reset();
}

// A session that failed cannot go on (part of a record may be out): the connection ends
// with it, and nothing more goes out.
void TPsIOHandlerSocket::EndFailedTls() {
  DropTls();
  if (Binding) Binding->ShutdownAndClose();
}

void TPsIOHandlerSocket::PrepareSocket() {
  DropTls();
  if (Binding)
    Binding->ResetHandle(true);
  else
    Binding = std::make_unique<TPsSocketHandle>();
}

TPsSocketHandle& TPsIOHandlerSocket::OpenBinding() {
  if (!HasSocket()) throw EPsClosedSocket(ConnectionText(TPsConnectionText::SocketClosed));
  return *Binding;
}

bool TPsIOHandlerSocket::WaitReadable(int32_t timeout) {
  if (!Binding) throw EPsConnClosedGracefully();
  if (Tls && HasSocket()) return WaitTlsReadable(timeout);
  return Binding->WaitReadable(timeout, Cancel);
}

// The session answers at once while it holds decrypted bytes; otherwise the socket's own
// wait comes first. A record that arrives only in part is then awaited by the session
// within what is left of the bound; a cancel ends either wait (the transport's waits
// watch it too).
bool TPsIOHandlerSocket::WaitTlsReadable(int32_t timeout) {
  if (Cancel == nullptr || timeout == 0) return Tls->WaitReadable(timeout);
  if (Tls->WaitReadable(0)) return true;
  const TPsDeadline deadline = TPsDeadline::In(timeout);
  if (!Binding->WaitReadable(timeout, Cancel)) return false;
  if (deadline.IsLimited() && deadline.Passed()) return Tls->WaitReadable(0);
  if (Tls->WaitReadable(deadline.RemainingMs())) return true;
  if (Cancel->Signalled()) throw EPsCancelled();
  return false;
}

bool TPsIOHandlerSocket::WaitWritable(int32_t timeout) {
  if (!Binding) throw EPsConnClosedGracefully();
  // A TLS record goes out whole: the following SendSome waits for room itself, within its
  // bound; a cancel is awaited here beside the socket's room.
  if (Tls && HasSocket()) return Cancel == nullptr || Binding->WaitWritable(timeout, Cancel);
  return Binding->WaitWritable(timeout, Cancel);
}

int32_t TPsIOHandlerSocket::ReceiveSome(void* buffer, int32_t length) {
  TPsSocketHandle& binding = OpenBinding();
  if (!Tls) return Stack().Recv(binding.OsHandle(), buffer, length, 0);
  try {
    return Tls->Read(buffer, length);
  } catch (const EPsTlsError&) {
    EndFailedTls();
    if (Cancel != nullptr && Cancel->Signalled()) throw EPsCancelled();
    throw;
  }
}

int32_t TPsIOHandlerSocket::SendSome(const void* buffer, int32_t length, int32_t timeout) {
  TPsSocketHandle& binding = OpenBinding();
  if (!Tls) return Stack().Send(binding.OsHandle(), buffer, length, PsSendNoWait);
  try {
    Tls->Write(buffer, length, timeout);
  } catch (const EPsTlsError& failure) {
    EndFailedTls();
    if (Cancel != nullptr && Cancel->Signalled()) throw EPsCancelled();
    if (failure.Failure == TPsTlsFailure::tfTimeout) throw EPsWriteTimeout();
    throw;
  }
  return length;
}

void TPsIOHandlerSocket::StartTls(const TPsTlsSettings& settings) {
  TPsSocketHandle& binding = OpenBinding();
  try {
    Transport = std::make_unique<TPsSocketTransport>(Stack(), binding, Cancel);
    Tls = CreatePlatformTlsSession(*Transport, settings);
    Tls->Handshake();
  } catch (...) {
    DropTls();
    binding.ShutdownAndClose();
    if (Cancel != nullptr && Cancel->Signalled()) throw EPsCancelled();
    throw;
  }
}

std::string TPsIOHandlerSocket::TlsProtocol() const { return Tls ? Tls->ProtocolName() : std::string(); }

std::string TPsIOHandlerSocket::PeerAddress() const {
  return Binding && Binding->HandleOpen() ? Binding->PeerAddress() : std::string();
}

void TPsIOHandlerSocket::SendAtOnce(bool atOnce) {
  if (!UseNagle || !HasSocket()) return;
  const int32_t noDelay = atOnce ? 1 : 0;
  Stack().SetSockOpt(Binding->OsHandle(), PsIpProtoTcp, PsTcpNoDelay, &noDelay, sizeof noDelay);
}

TPsSocksInfo& TPsIOHandlerSocket::SocksInfo() {
  if (!Socks) Socks = std::make_unique<TPsSocksInfo>();
  return *Socks;
}

void TPsIOHandlerSocket::ConnectTo(const std::string& host, int32_t port, const std::string& boundIP,
                                   int32_t boundPort, int32_t timeout) {
  if (!Binding) PrepareSocket();
  TPsSocketHandle& binding = *Binding;
  TPsStack& stack = Stack();
  binding.CreateSocket();
  binding.IP = boundIP;
  binding.Port = boundPort;
  binding.BindLocal();
  if (!TPsStack::IsDottedAddress(host)) ReportStatus(hsResolving, {host});
  binding.SetPeerAddress(stack.ResolveHostAddress(host), port);
  if (!UseNagle) {
    const int32_t on = 1;
    stack.CheckSocketResult(stack.SetSockOpt(binding.OsHandle(), PsIpProtoTcp, PsTcpNoDelay, &on, sizeof on));
  }
  ReportStatus(hsConnecting, {binding.PeerAddress()});
  if (timeout == -1 || timeout == 0)
    ConnectOnThisThread(binding);
  else
    ConnectWithTimeout(timeout);
  // With svNoSocks (the only setting in use) there is no proxy to negotiate with.
}

void TPsIOHandlerSocket::ConnectWithTimeout(int32_t timeout) {
  constexpr int32_t step = ConnectPollStep;
  TPsConnectThread worker(*Binding);
  worker.Start();
  // The time-out is held in steps; a worker that finishes ends the wait at once.
  int32_t remaining = timeout == WaitForever ? step + 1 : timeout;
  bool finished = false;
  while (remaining > step) {
    GiveUpIfCancelled(worker);
    if (worker.WaitFinished(step)) {
      finished = true;
      remaining = 0;
      break;
    }
    if (timeout == WaitForever) continue;
    remaining -= step;
  }
  GiveUpIfCancelled(worker);
  if (!finished) finished = worker.WaitFinished(remaining);
  if (!finished) {
    // The worker must be gone before the socket is closed: it still uses the descriptor.
    worker.StopAndWait();
    ShutSocket();
    throw EPsConnectTimeout(ConnectionText(TPsConnectionText::ConnectTimedOut));
  }
  worker.StopAndWait();
  if (!worker.FailureText().empty()) throw EPsConnectException(worker.FailureText());
}

void TPsIOHandlerSocket::ConnectOnThisThread(TPsSocketHandle& binding) {
  TPsStack& stack = Stack();
  const int result = binding.ConnectToPeer(Cancel);
  if (result == -1 && Cancel != nullptr && Cancel->Signalled()) {
    ShutSocket();
    throw EPsCancelled();
  }
  stack.CheckSocketResult(result);
}

void TPsIOHandlerSocket::GiveUpIfCancelled(TPsConnectThread& worker) {
  if (Cancel == nullptr || !Cancel->Signalled()) return;
  worker.StopAndWait();
  ShutSocket();
  throw EPsCancelled();
}
