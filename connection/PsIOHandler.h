// Socket access of a connection: the abstract handler the line connection reads and
// writes through, and the handler over one TPsSocketHandle that connects with a time-out.
#pragma once

#include "PsComponent.h"
#include "PsSocketHandle.h"
#include "PsTls.h"

#include <cstdint>
#include <memory>
#include <string>

class TPsConnectThread;
class TPsTCPConnection;

class TPsIOHandler : public TPsComponent {
public:
  // A connection still using the handler forgets it.
  ~TPsIOHandler() override;

  virtual void ShutSocket() {}
  virtual void ConnectTo(const std::string& host, int32_t port, const std::string& boundIP, int32_t boundPort,
                         int32_t timeout);
  virtual bool HasSocket() = 0;
  virtual void PrepareSocket() {}
  // True when data or a close is ready within timeout ms (WaitForever: no limit; 0: only
  // a look). The line connection bounds every read through this call alone, with the time
  // left of its deadline: a handler that holds received bytes of its own (decrypted
  // records of a secure layer) must answer true at once while it holds any.
  virtual bool WaitReadable(int32_t timeout) = 0;
  // True when a send can take bytes within timeout ms. The base cannot tell and says yes.
  virtual bool WaitWritable(int32_t timeout);
  // One platform receive or send: bytes moved, 0 for an orderly close, -1 on failure.
  // After WaitWritable said yes, a plain socket's SendSome does not wait: it sends what
  // fits, or fails with PsWouldBlockError when nothing does. Over TLS a record goes out
  // whole, so SendSome waits for room itself, within the bound given to WaitWritable.
  virtual int32_t ReceiveSome(void* buffer, int32_t length) = 0;
  virtual int32_t SendSome(const void* buffer, int32_t length) = 0;
  // atOnce: Nagle's algorithm is off for the sends that follow, and what waits in the
  // socket leaves now; false: back to the handler's own setting. Never throws; a socket
  // that refuses only sends as before.
  virtual void SendAtOnce(bool /*atOnce*/) {}

  // TLS over the open connection: from StartTls on, every wait, receive and send goes
  // through the session. A handler without TLS throws EPsTlsError (tfHandshake).
  virtual void StartTls(const TPsTlsSettings& settings);
  // The protocol version of the running TLS session ("TLS 1.3"); empty without one.
  virtual std::string TlsProtocol() const { return {}; }
  // The peer's dotted address; empty when not connected.
  virtual std::string PeerAddress() const { return {}; }

  // From now on a signal of cancel ends every wait of the handler at once (connect,
  // receive, send) with EPsCancelled; nullptr: the waits run to their bounds again. The
  // wake-up must outlive its use.
  void SetCancel(TPsWakeup* cancel) { Cancel = cancel; }

protected:
  TPsWakeup* Cancel = nullptr;

private:
  friend class TPsTCPConnection;
  TPsTCPConnection* User = nullptr;
};

enum TPsSocksVersion : uint8_t { svNoSocks, svSocks4, svSocks4A, svSocks5 };
enum TPsSocksAuthentication : uint8_t { saNoAuthentication, saUsernamePassword };

// Proxy settings; with svNoSocks (the only value this system uses) connections go direct.
struct TPsSocksInfo {
  TPsSocksVersion Version = svNoSocks;
  std::string Host;
  int32_t Port = 1080;
  TPsSocksAuthentication Authentication = saNoAuthentication;
};

class TPsIOHandlerSocket : public TPsIOHandler {
public:
  // Time-outs of ConnectTo: 0 and -1 connect on the calling thread without a limit; a
  // positive value (or WaitForever) runs the connect on a worker, polled in steps.
  static constexpr int32_t ConnectPollStep = 125;

  void ShutSocket() override;
  void ConnectTo(const std::string& host, int32_t port, const std::string& boundIP, int32_t boundPort,
                 int32_t timeout) override;
  bool HasSocket() override;
  void PrepareSocket() override;
  bool WaitReadable(int32_t timeout) override;
  bool WaitWritable(int32_t timeout) override;
  // Throw EPsClosedSocket "Disconnected." without an open socket.
  int32_t ReceiveSome(void* buffer, int32_t length) override;
  int32_t SendSome(const void* buffer, int32_t length) override;
  // Runs the handshake over the open socket; on failure the session is dropped and the
  // socket closed (nothing more goes out), and EPsTlsError passes on.
  void StartTls(const TPsTlsSettings& settings) override;
  std::string TlsProtocol() const override;
  std::string PeerAddress() const override;
  // Sets and clears the TCP no-delay option; without UseNagle it stays set.
  void SendAtOnce(bool atOnce) override;

  // Empty before the first PrepareSocket.
  TPsSocketHandle* SocketBinding() { return Binding.get(); }
  TPsSocksInfo& SocksInfo();

  bool UseNagle = true;

protected:
  // Connects on a worker thread and gives up after timeout ms: EPsConnectTimeout
  // "Connect timed out."; a failed connect raises EPsConnectException with its text.
  virtual void ConnectWithTimeout(int32_t timeout);

private:
  TPsSocketHandle& OpenBinding();
  bool WaitTlsReadable(int32_t timeout);
  void ConnectOnThisThread(TPsSocketHandle& binding);
  // Between the connect's steps: a signalled cancel stops the worker, closes the socket
  // and throws EPsCancelled.
  void GiveUpIfCancelled(TPsConnectThread& worker);

  // Declared after Binding: destroyed first, while its socket is still open.
  std::unique_ptr<TPsSocketHandle> Binding;
  std::unique_ptr<TPsTlsSession> Tls;
  int32_t TlsWriteBound = WaitForever;  // of the send that follows WaitWritable
  std::unique_ptr<TPsSocksInfo> Socks;
};
