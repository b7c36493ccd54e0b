// The socket stack: one process-wide object that wraps the platform's socket calls,
// resolves host names and turns socket error codes into the texts the user reads.
// Error codes are always the Windows Sockets numbers; each platform translates its own.
#pragma once

#include "PsBaseTexts.h"  // the stack's texts

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

using TPsSocket = intptr_t;
inline constexpr TPsSocket PsInvalidSocket = -1;

// An IPv4 address, four bytes in network order.
using TPsInAddr = std::array<uint8_t, 4>;

// Protocol numbers as the socket calls take them (those of Windows Sockets and BSD alike).
inline constexpr int PsAfInet = 2;
inline constexpr int PsSockStream = 1;
inline constexpr int PsIpProtoTcp = 6;
inline constexpr int PsTcpNoDelay = 1;
inline constexpr int PsShutSend = 1;

// The time-out that waits without limit (of the socket waits and the connection's reads).
inline constexpr int32_t WaitForever = -2;

// Flag of Send: take what fits into the send buffer and return at once; when nothing fits
// the send fails with PsWouldBlockError. Each platform translates it into its own form.
inline constexpr int PsSendNoWait = 0x10000;
// Code of a send that would have had to wait.
inline constexpr int32_t PsWouldBlockError = 10035;

// Code a cancelled connect fails with (the "interrupted" number).
inline constexpr int32_t PsConnectCancelledError = 10004;

// A signal one thread raises to end another thread's wait in ConnectCancellable or
// SelectCancellable. Once signalled it stays signalled.
class TPsWakeup {
public:
  virtual ~TPsWakeup() = default;
  // Marks the object signalled and wakes the waits on it; a platform's wake-up adds its
  // own handle and calls this first.
  virtual void Signal() { Raised.store(true); }
  bool Signalled() const { return Raised.load(); }

private:
  std::atomic<bool> Raised{false};
};

class TPsStack {
public:
  virtual ~TPsStack() = default;

  // The code stored by the last failed CheckSocketResult.
  int32_t LastSocketError() const { return LastError.load(); }

  // Socket calls: -1 (PsInvalidSocket for Socket) on failure; the failure's code is then
  // what PlatformLastError() gives on the calling thread. Ports are in host order.
  virtual TPsSocket Socket(int family, int type, int protocol) = 0;
  virtual int Bind(TPsSocket s, const TPsInAddr& address, uint16_t port) = 0;
  virtual int Connect(TPsSocket s, const TPsInAddr& address, uint16_t port) = 0;
  virtual int GetSockName(TPsSocket s, TPsInAddr& address, uint16_t& port) = 0;
  virtual int GetPeerName(TPsSocket s, TPsInAddr& address, uint16_t& port) = 0;
  virtual int Recv(TPsSocket s, void* buffer, int length, int flags) = 0;
  virtual int Send(TPsSocket s, const void* buffer, int length, int flags) = 0;
  // Waits until s is readable (data or a close): 1 readable, 0 time-out, -1 failure.
  // timeoutMs WaitForever waits without limit.
  virtual int Select(TPsSocket s, int32_t timeoutMs) = 0;
  // Waits until a send on s can take bytes: 1 writable, 0 time-out, -1 failure.
  virtual int SelectWritable(TPsSocket s, int32_t timeoutMs) = 0;
  virtual int SetSockOpt(TPsSocket s, int level, int option, const void* value, int length) = 0;
  // Reads an option into value, which holds length bytes; length becomes the value's size.
  virtual int GetSockOpt(TPsSocket s, int level, int option, void* value, int& length) = 0;
  virtual int Shutdown(TPsSocket s, int how) = 0;
  virtual int CloseSocket(TPsSocket s) = 0;
  // The host name, or -1 when the platform cannot tell it.
  virtual int GetHostName(std::string& name) = 0;
  // The first IPv4 address of a host name; false with the resolver's code as last error.
  virtual bool LookupHostAddress(const std::string& name, TPsInAddr& address) = 0;
  // The calling thread's last socket failure, as a Windows Sockets number.
  virtual int32_t PlatformLastError() = 0;

  // A wake-up object for ConnectCancellable; throws EPsSocketError when none can be made.
  virtual std::unique_ptr<TPsWakeup> CreateWakeup();
  // Connect that another thread can end at once by signalling cancel; it then fails with
  // PsConnectCancelledError. The socket is not closed here. Where closing the socket
  // ends a blocked connect, the plain Connect serves (the default).
  virtual int ConnectCancellable(TPsSocket s, const TPsInAddr& address, uint16_t port, TPsWakeup& cancel);

  // Select or SelectWritable (writable) that another thread can end at once by
  // signalling cancel: -1 with PsConnectCancelledError as the last error. The default
  // suits a platform that does not wake: it looks once at the signal before waiting.
  virtual int SelectCancellable(TPsSocket s, bool writable, int32_t timeoutMs, TPsWakeup& cancel);

  // False unless result is -1; then stores the last error and returns true when it is
  // tolerated, else throws EPsSocketError.
  bool CheckSocketResult(int result, std::initializer_list<int32_t> tolerated = {});
  [[noreturn]] void RaiseSocketFailure(int32_t code);
  // "Socket Error # <code>" CR LF and the code's text (empty for an unknown code).
  static std::string SocketErrorText(int32_t code);

  // "localhost" (any case) is 127.0.0.1, a dotted text stays, anything else is looked up.
  std::string ResolveHostAddress(const std::string& host);
  static bool IsDottedAddress(const std::string& text);
  // Throws EPsSocketError for the resolver's failure (11001 "Host not found.").
  std::string LookupHostName(const std::string& name);
  static std::string AddressToText(const TPsInAddr& address);
  static TPsInAddr TextToAddress(const std::string& text);

  static uint16_t Htons(uint16_t value);
  static uint16_t Ntohs(uint16_t value) { return Htons(value); }
  static uint32_t Htonl(uint32_t value);

protected:
  void StoreLastError(int32_t code) { LastError.store(code); }

private:
  // Written by the connect worker and read by the calling thread after it has finished.
  std::atomic<int32_t> LastError{0};
};

// The stack of this platform (defined in the platform's own source file).
std::unique_ptr<TPsStack> CreatePlatformStack();
