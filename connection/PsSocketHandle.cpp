#include "PsSocketHandle.h"

#include "PsConnectionTexts.h"
#include "PsComponent.h"
#include "PsException.h"

#include <utility>

namespace {
TPsStack& Stack() { return TPsComponent::Stack(); }

TPsInAddr AddressOrAny(const std::string& text) {
  return text.empty() ? TPsInAddr{0, 0, 0, 0} : TPsStack::TextToAddress(text);
}
}  // namespace

TPsSocketHandle::~TPsSocketHandle() { CloseQuietly(); }

// The source is left without a socket, so its destructor closes nothing. StackUse is not in the
// list and is default-constructed, so each handle has a use of its own.
TPsSocketHandle::TPsSocketHandle(TPsSocketHandle&& other) noexcept
    : IP(std::move(other.IP)),
      Port(std::exchange(other.Port, 0)),
      Handle(std::exchange(other.Handle, PsInvalidSocket)),
      Open(std::exchange(other.Open, false)),
      Peer(std::move(other.Peer)),
      PeerPort(std::exchange(other.PeerPort, 0)) {}

TPsSocketHandle& TPsSocketHandle::operator=(TPsSocketHandle&& other) noexcept {
  if (this != &other) {
    // The socket held so far must be closed before Handle is overwritten, or its descriptor would
    // be lost.
    CloseQuietly();
    IP = std::move(other.IP);
    Port = std::exchange(other.Port, 0);
    Handle = std::exchange(other.Handle, PsInvalidSocket);
    Open = std::exchange(other.Open, false);
    Peer = std::move(other.Peer);
    PeerPort = std::exchange(other.PeerPort, 0);
  }
  return *this;
}

void TPsSocketHandle::CloseQuietly() noexcept {
  if (!Open) return;
  // Handle keeps its old number after the close, so HandleOpen and not OsHandle tells whether
  // there is a socket.
  Open = false;
  TPsStack& stack = Stack();
  stack.Shutdown(Handle, PsShutSend);
  stack.CloseSocket(Handle);
}

void TPsSocketHandle::CreateSocket() {
  ShutdownAndClose();
  Handle = Stack().Socket(PsAfInet, PsSockStream, 0);
  if (Handle == PsInvalidSocket) throw EPsInvalidSocket(ConnectionText(TPsConnectionText::CannotAllocateSocket));
  Open = true;
}

void TPsSocketHandle::BindLocal() {
  TPsStack& stack = Stack();
  const int result = stack.Bind(Handle, AddressOrAny(IP), static_cast<uint16_t>(Port));
  // The listed code comes back as true instead of being raised by the check, so that it gets its
  // own exception and text.
  if (stack.CheckSocketResult(result, {10048}))
    throw EPsCouldNotBindSocket(ConnectionText(TPsConnectionText::CouldNotBindSocket));
  TPsInAddr address{};
  uint16_t port = 0;
  stack.CheckSocketResult(stack.GetSockName(Handle, address, port));
  IP = TPsStack::AddressToText(address);
  Port = port;
}

void TPsSocketHandle::SetPeerAddress(const std::string& address, int32_t port) {
  Peer = address;
  PeerPort = port;
}

int TPsSocketHandle::ConnectToPeer(TPsWakeup* cancel) {
  TPsStack& stack = Stack();
  const TPsInAddr address = TPsStack::TextToAddress(Peer);
  const auto port = static_cast<uint16_t>(PeerPort);
  const int result = cancel != nullptr ? stack.ConnectCancellable(Handle, address, port, *cancel)
                                       : stack.Connect(Handle, address, port);
  // Returns before any further stack call, so that the last error is still the one of the connect;
  // both address pairs stay unchanged.
  if (result == -1) return result;
  TPsInAddr local{};
  uint16_t localPort = 0;
  stack.CheckSocketResult(stack.GetSockName(Handle, local, localPort));
  IP = TPsStack::AddressToText(local);
  Port = localPort;
  TPsInAddr remote{};
  uint16_t remotePort = 0;
  stack.CheckSocketResult(stack.GetPeerName(Handle, remote, remotePort));
  Peer = TPsStack::AddressToText(remote);
  PeerPort = remotePort;
  return result;
}

bool TPsSocketHandle::WaitReadable(int32_t timeout, TPsWakeup* cancel) { return WaitFor(false, timeout, cancel); }

bool TPsSocketHandle::WaitWritable(int32_t timeout, TPsWakeup* cancel) { return WaitFor(true, timeout, cancel); }

bool TPsSocketHandle::WaitFor(bool writable, int32_t timeout, TPsWakeup* cancel) {
  if (!Open) throw EPsConnClosedGracefully();
  TPsStack& stack = Stack();
  if (cancel == nullptr) return (writable ? stack.SelectWritable(Handle, timeout) : stack.Select(Handle, timeout)) == 1;
  const int result = stack.SelectCancellable(Handle, writable, timeout, *cancel);
  if (result == -1 && cancel->Signalled()) throw EPsCancelled();
  return result == 1;
}

void TPsSocketHandle::ShutdownAndClose() { CloseQuietly(); }

void TPsSocketHandle::ResetHandle(bool alsoLocal) {
  Open = false;
  Handle = PsInvalidSocket;
  if (alsoLocal) {
    IP.clear();
    Port = 0;
  }
  Peer.clear();
  PeerPort = 0;
}
