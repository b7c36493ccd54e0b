// One OS stream socket with its local and peer addresses. Owns the socket: it is closed
// by ShutdownAndClose or, at the latest, by the destructor (which never throws).
#pragma once

#include "PsComponent.h"
#include "PsStack.h"

#include <cstdint>
#include <string>

class TPsSocketHandle {
public:
  TPsSocketHandle() = default;
  virtual ~TPsSocketHandle();
  TPsSocketHandle(TPsSocketHandle&& other) noexcept;
  TPsSocketHandle& operator=(TPsSocketHandle&& other) noexcept;
  TPsSocketHandle(const TPsSocketHandle&) = delete;
  TPsSocketHandle& operator=(const TPsSocketHandle&) = delete;

  // Closes any open socket and opens a new IPv4 stream socket; throws EPsInvalidSocket
  // "Cannot allocate socket." when none can be had.
  void CreateSocket();
  // Binds to IP (empty = any) and Port (0 = any), then reads back what was bound.
  // Throws EPsCouldNotBindSocket when address and port are in use, else EPsSocketError.
  void BindLocal();
  void SetPeerAddress(const std::string& address, int32_t port);
  // Connects to the peer address; on success refreshes both address pairs. Returns the
  // connect result (-1 on failure, its code in the stack's last error). With cancel,
  // another thread can end the connect by signalling it.
  virtual int ConnectToPeer(TPsWakeup* cancel = nullptr);
  // True when data or a close can be read within timeout ms (WaitForever: no limit).
  // Throws EPsConnClosedGracefully "Connection Closed Gracefully." without an open socket.
  // With cancel, another thread ends the wait at once by signalling it: EPsCancelled.
  bool WaitReadable(int32_t timeout, TPsWakeup* cancel = nullptr);
  // True when a send can take bytes within timeout ms. Throws as WaitReadable does.
  bool WaitWritable(int32_t timeout, TPsWakeup* cancel = nullptr);
  // Shuts down the sending side and closes the socket, ignoring both results.
  virtual void ShutdownAndClose();
  // Forgets the socket (without closing it) and the peer, with alsoLocal the local pair.
  void ResetHandle(bool alsoLocal);

  TPsSocket OsHandle() const { return Handle; }
  bool HandleOpen() const { return Open; }
  const std::string& PeerAddress() const { return Peer; }
  int32_t PeerPortNumber() const { return PeerPort; }

  std::string IP;    // local address, dotted
  int32_t Port = 0;  // local port

private:
  void CloseQuietly() noexcept;
  bool WaitFor(bool writable, int32_t timeout, TPsWakeup* cancel);

  TPsStackUse StackUse;  // the stack outlives the socket

  TPsSocket Handle = PsInvalidSocket;
  bool Open = false;
  std::string Peer;
  int32_t PeerPort = 0;
};
