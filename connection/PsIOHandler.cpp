#include "PsIOHandler.h"

#include "PsConnectThread.h"
#include "PsException.h"
#include "PsTCPConnection.h"

TPsIOHandler::~TPsIOHandler() {
  if (User != nullptr) User->ForgetIOHandler(this);
}

void TPsIOHandler::ConnectTo(const std::string&, int32_t, const std::string&, int32_t, int32_t) {}

void TPsIOHandlerSocket::ShutSocket() {
  if (Binding) Binding->ShutdownAndClose();
}

bool TPsIOHandlerSocket::HasSocket() { return Binding && Binding->HandleOpen(); }

void TPsIOHandlerSocket::PrepareSocket() {
  if (Binding)
    Binding->ResetHandle(true);
  else
    Binding = std::make_unique<TPsSocketHandle>();
}

TPsSocketHandle& TPsIOHandlerSocket::OpenBinding() {
  if (!HasSocket()) throw EPsClosedSocket("Disconnected.");
  return *Binding;
}

bool TPsIOHandlerSocket::WaitReadable(int32_t timeout) {
  if (!Binding) throw EPsConnClosedGracefully();
  return Binding->WaitReadable(timeout);
}

int32_t TPsIOHandlerSocket::ReceiveSome(void* buffer, int32_t length) {
  return Stack().Recv(OpenBinding().OsHandle(), buffer, length, 0);
}

int32_t TPsIOHandlerSocket::SendSome(const void* buffer, int32_t length) {
  return Stack().Send(OpenBinding().OsHandle(), buffer, length, 0);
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
    stack.CheckSocketResult(binding.ConnectToPeer());
  else
    ConnectWithTimeout(timeout);
  // With svNoSocks (the only setting in use) there is no proxy to negotiate with.
}

void TPsIOHandlerSocket::ConnectWithTimeout(int32_t timeout) {
  constexpr int32_t step = ConnectPollStep;
  TPsConnectThread worker(*Binding);
  worker.Start();
  // The time-out is held in steps; a worker that finishes ends the wait at once.
  int32_t remaining = timeout == PsWaitForever ? step + 1 : timeout;
  bool finished = false;
  while (remaining > step) {
    if (worker.WaitFinished(step)) {
      finished = true;
      remaining = 0;
      break;
    }
    if (timeout == PsWaitForever) continue;
    remaining -= step;
  }
  if (!finished) finished = worker.WaitFinished(remaining);
  if (!finished) {
    // The worker must be gone before the socket is closed: it still uses the descriptor.
    worker.StopAndWait();
    ShutSocket();
    throw EPsConnectTimeout("Connect timed out.");
  }
  worker.StopAndWait();
  if (!worker.FailureText().empty()) throw EPsConnectException(worker.FailureText());
}
