// Scripted loopback peers for the network tests.
//
//   TScriptedPeer peer([](TPeerSession& s) {
//     s.Send("220 ready\r\n");
//     s.ExpectLine("EHLO me");
//     s.Send("250 ok\r\n");
//     std::string message = s.ReadUntilLine(".");   // everything up to the lone "." line
//   });
//   client.SetPort(peer.Port()); ...
//   ASSERT_TRUE(peer.Wait());  EXPECT_TRUE(peer.Faults().empty());  peer.Received();
//
// The peer listens on 127.0.0.1 (port chosen by the system), accepts one client and runs
// the script on its own thread. Every byte the client sends is recorded. Every wait has a
// limit, so a client that misbehaves ends the script with a fault instead of hanging; the
// destructor ends any wait at once and joins the thread. When the script returns, the
// peer closes the connection; read what the client sends before that (ReadUntilClose, for
// instance), since closing with unread bytes makes the close a reset.
#pragma once

#include "PsTestSocket.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pstest {

using Ms = std::chrono::milliseconds;

// Ends a script: a wait passed its limit, the client closed too early, or a line differed.
class TPeerFault : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

namespace detail {

inline int64_t NowMs() {
  return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace detail

// The accepted client as a script sees it. Reads wait at most the peer's wait limit.
class TPeerSession {
public:
  TPeerSession(net::TRawSocket fd, const net::TStopSignal& stop, Ms waitLimit, std::function<void(std::string_view)> record)
      : Fd(fd), Stop(stop), WaitLimit(waitLimit), Record(std::move(record)) {}

  // Sends the bytes exactly as given (all of them).
  void Send(std::string_view bytes) {
    const int64_t deadline = detail::NowMs() + WaitLimit.count();
    while (!bytes.empty()) {
      WaitFor(net::TWaitFor::Writing, deadline, "sending");
      const int64_t n = net::SendSome(Fd, bytes.data(), bytes.size());
      if (n < 0) continue;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // The next line from the client without its CR LF (or bare LF).
  std::string ReadLine() {
    const size_t end = FillUntil([this] { return Inbox.find('\n'); }, "a line");
    std::string line = Inbox.substr(0, end);
    Inbox.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  // Reads a line and faults unless it is exactly expected.
  void ExpectLine(const std::string& expected) {
    const std::string line = ReadLine();
    if (line != expected) throw TPeerFault("expected line \"" + expected + "\", got \"" + line + "\"");
  }

  // Exactly count bytes.
  std::string ReadBytes(size_t count) {
    FillUntil([&] { return Inbox.size() >= count ? count : std::string::npos; }, std::to_string(count) + " bytes");
    std::string bytes = Inbox.substr(0, count);
    Inbox.erase(0, count);
    return bytes;
  }

  // Everything up to and including the line that equals terminator (followed by CR LF),
  // for example the "." that ends a message after DATA.
  std::string ReadUntilLine(const std::string& terminator) {
    const std::string mark = terminator + "\r\n";
    const size_t end = FillUntil(
        [&]() -> size_t {
          if (Inbox.compare(0, mark.size(), mark) == 0) return mark.size();
          const size_t at = Inbox.find("\r\n" + mark);
          return at == std::string::npos ? at : at + 2 + mark.size();
        },
        "the line \"" + terminator + "\"");
    std::string bytes = Inbox.substr(0, end);
    Inbox.erase(0, end);
    return bytes;
  }

  // Everything until the client closes its side.
  std::string ReadUntilClose() {
    FillUntil([this] { return ClientClosed ? Inbox.size() : std::string::npos; }, "the client's close");
    return std::exchange(Inbox, std::string());
  }

  // Waits ms without answering; ends early (with a fault) only when the peer is stopped.
  // Bytes the client sends meanwhile are recorded.
  void StaySilent(Ms ms) {
    const int64_t deadline = detail::NowMs() + ms.count();
    while (detail::NowMs() < deadline) {
      if (!PollOnce(net::TWaitFor::Reading, deadline)) continue;
      if (!ClientClosed) ReceiveSome();
      else WaitStopOnly(deadline);
    }
  }

  // Waits until done() holds, a condition of the client's side checked every millisecond;
  // faults when it does not hold within the wait limit or when the peer is stopped.
  void WaitUntil(const std::function<bool()>& done, const std::string& what) {
    const int64_t deadline = detail::NowMs() + WaitLimit.count();
    while (!done()) {
      if (detail::NowMs() >= deadline) throw TPeerFault("timed out waiting for " + what);
      WaitStopOnly(std::min(deadline, detail::NowMs() + 1));
    }
  }

  // --- hostile servers. Each ends when its time is up, the client has gone (a send
  // fails) or the peer is stopped; none of them faults when the client goes.

  // Sends the bytes one at a time, one every `every`, starting again at their end.
  void Drip(std::string_view bytes, Ms every, Ms total) {
    const int64_t deadline = detail::NowMs() + total.count();
    for (size_t i = 0; detail::NowMs() < deadline; i = (i + 1) % bytes.size()) {
      if (!SendWithin(bytes.substr(i, 1), deadline)) return;
      WaitStopOnly(std::min(deadline, detail::NowMs() + every.count()));
    }
  }

  // Sends chunk again and again, as fast as the client takes it. The repeats go out many at
  // a time, so that the flood outruns the client wherever a socket call is slow (each one
  // is a trip to the Wine server there, shared by every test process).
  void Flood(std::string_view chunk, Ms total) {
    std::string batch;
    while (batch.size() < 16384) batch.append(chunk);
    const int64_t deadline = detail::NowMs() + total.count();
    while (detail::NowMs() < deadline && SendWithin(batch, deadline)) {
    }
  }

  // Neither reads nor writes for ms: a server that has stopped reading.
  void StayDeaf(Ms ms) { WaitStopOnly(detail::NowMs() + ms.count()); }

  // Orderly close of the connection (the client then reads its end).
  void Close() {
    if (Fd == net::NoSocket) return;
    net::ShutdownBoth(Fd);
  }

  // Abortive close: the client sees "connection reset".
  void Reset() {
    net::ResetAndClose(std::exchange(Fd, net::NoSocket));
  }

  // Shrinks the receive buffer so that a client's large write takes several sends.
  void SetReceiveBuffer(int bytes) { net::SetReceiveBuffer(Fd, bytes); }

  // Bytes received but not yet returned by a read of the script.
  const std::string& Unread() const { return Inbox; }
  bool ClientHasClosed() const { return ClientClosed; }
  net::TRawSocket Handle() const { return Fd; }

private:
  // Receives until found() gives a position, then returns it.
  template <typename Found>
  size_t FillUntil(Found found, const std::string& what) {
    const int64_t deadline = detail::NowMs() + WaitLimit.count();
    for (;;) {
      const size_t at = found();
      if (at != std::string::npos) return at;
      if (ClientClosed) throw TPeerFault("client closed before " + what + "; unread: \"" + Inbox + "\"");
      WaitFor(net::TWaitFor::Reading, deadline, what);
      ReceiveSome();
    }
  }

  void ReceiveSome() {
    char buffer[65536];
    const int64_t n = net::ReceiveSome(Fd, buffer, sizeof buffer);
    if (n < 0) return;
    if (n == 0) {
      ClientClosed = true;  // orderly close, or a reset: nothing more will come
      return;
    }
    Inbox.append(buffer, static_cast<size_t>(n));
    Record(std::string_view(buffer, static_cast<size_t>(n)));
  }

  // Sends all of bytes by the deadline; false when the client has gone or time is up.
  bool SendWithin(std::string_view bytes, int64_t deadline) {
    while (!bytes.empty()) {
      if (!PollOnce(net::TWaitFor::Writing, deadline)) return false;
      int64_t n = 0;
      try {
        n = net::SendSome(Fd, bytes.data(), bytes.size());
      } catch (const std::exception&) {
        return false;  // the client has gone
      }
      if (n < 0) continue;  // no room yet
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // True when the socket is ready; false when the deadline passed; faults when stopped.
  bool PollOnce(net::TWaitFor what, int64_t deadline) {
    if (Fd == net::NoSocket) throw TPeerFault("the connection is closed");
    const int64_t left = std::max<int64_t>(0, deadline - detail::NowMs());
    const net::TReady ready = net::Wait(Fd, what, &Stop, left);
    if (ready == net::TReady::Stopped) throw TPeerFault("peer stopped");
    return ready == net::TReady::Ready;
  }

  void WaitFor(net::TWaitFor what, int64_t deadline, const std::string& waitedFor) {
    while (!PollOnce(what, deadline))
      if (detail::NowMs() >= deadline) throw TPeerFault("timed out waiting for " + waitedFor);
  }

  void WaitStopOnly(int64_t deadline) {
    if (net::WaitStop(Stop, std::max<int64_t>(0, deadline - detail::NowMs()))) throw TPeerFault("peer stopped");
  }

  net::TRawSocket Fd;
  const net::TStopSignal& Stop;
  Ms WaitLimit;
  std::function<void(std::string_view)> Record;
  std::string Inbox;
  bool ClientClosed = false;
};

// A loopback listener that accepts one client and plays a script against it.
class TScriptedPeer {
public:
  using TScript = std::function<void(TPeerSession&)>;

  // waitLimit bounds every single wait of the script, and the wait for the client.
  explicit TScriptedPeer(TScript script, Ms waitLimit = Ms(5000))
      : Listener(net::BoundLoopbackSocket()), WaitLimit(waitLimit) {
    net::Listen(Listener.Get(), 4);
    ListenPort = net::LocalPort(Listener.Get());
    Thread = std::thread([this, s = std::move(script)] { Run(s); });
  }

  ~TScriptedPeer() {
    Stop.Raise();
    if (Thread.joinable()) Thread.join();
  }
  TScriptedPeer(const TScriptedPeer&) = delete;
  TScriptedPeer& operator=(const TScriptedPeer&) = delete;

  uint16_t Port() const { return ListenPort; }

  // Waits for the script to end; false when it is still running after limit.
  bool Wait(Ms limit = Ms(10000)) {
    std::unique_lock<std::mutex> guard(Lock);
    return Ended.wait_for(guard, limit, [this] { return Done; });
  }

  // Every byte the client has sent so far.
  std::string Received() const {
    std::lock_guard<std::mutex> guard(Lock);
    return All;
  }

  // The same bytes as the peer's receives got them, one entry per receive: what the
  // client wrote together arrives together.
  std::vector<std::string> Receives() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Chunks;
  }

  // What went wrong in the script (empty when it ran to its end).
  std::vector<std::string> Faults() const {
    std::lock_guard<std::mutex> guard(Lock);
    return FaultList;
  }

  bool Accepted() const {
    std::lock_guard<std::mutex> guard(Lock);
    return ClientAccepted;
  }

private:
  void Run(const TScript& script) {
    try {
      net::TSocket client = AcceptOne();
      {
        std::lock_guard<std::mutex> guard(Lock);
        ClientAccepted = true;
      }
      TPeerSession session(client.Get(), Stop, WaitLimit, [this](std::string_view bytes) {
        std::lock_guard<std::mutex> guard(Lock);
        All.append(bytes);
        Chunks.emplace_back(bytes);
      });
      script(session);
      if (session.Handle() == net::NoSocket) (void)client.Release();  // reset closed it already
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> guard(Lock);
      FaultList.emplace_back(e.what());
    }
    std::lock_guard<std::mutex> guard(Lock);
    Done = true;
    Ended.notify_all();
  }

  net::TSocket AcceptOne() {
    const int64_t deadline = detail::NowMs() + WaitLimit.count();
    for (;;) {
      const int64_t left = deadline - detail::NowMs();
      if (left <= 0) throw TPeerFault("timed out waiting for a client");
      const net::TReady ready = net::Wait(Listener.Get(), net::TWaitFor::Reading, &Stop, left);
      if (ready == net::TReady::Stopped) throw TPeerFault("peer stopped before a client came");
      if (ready == net::TReady::TimedOut) continue;
      net::TSocket client(net::Accept(Listener.Get()));
      if (client.Get() != net::NoSocket) return client;
    }
  }

  net::TSocket Listener;
  net::TStopSignal Stop;
  Ms WaitLimit;
  uint16_t ListenPort = 0;
  mutable std::mutex Lock;
  std::condition_variable Ended;
  bool Done = false;
  bool ClientAccepted = false;
  std::string All;
  std::vector<std::string> Chunks;
  std::vector<std::string> FaultList;
  std::thread Thread;
};

// A loopback port bound but not listening: every connect to it is refused.
class TRefusedPort {
public:
  TRefusedPort() : Socket(net::BoundLoopbackSocket()), PortNumber(net::LocalPort(Socket.Get())) {}
  uint16_t Port() const { return PortNumber; }

private:
  net::TSocket Socket;
  uint16_t PortNumber;
};

// A loopback listener whose accept queue is full and never drained: a further connect
// gets no answer to its handshake and never completes.
class TUnansweredListener {
public:
  TUnansweredListener() : Listener(net::BoundLoopbackSocket()) {
    net::Listen(Listener.Get(), 0);
    PortNumber = net::LocalPort(Listener.Get());
    // Fill the queue until a connect stays unanswered.
    for (int i = 0; i < 64 && !QueueFull; ++i) {
      net::TSocket filler = net::StartLoopbackConnect(PortNumber);
      QueueFull = net::Wait(filler.Get(), net::TWaitFor::Writing, nullptr, 200) == net::TReady::TimedOut;
      Fillers.push_back(std::move(filler));
    }
    if (!QueueFull) throw std::runtime_error("could not fill the accept queue");
  }
  uint16_t Port() const { return PortNumber; }

private:
  net::TSocket Listener;
  uint16_t PortNumber = 0;
  bool QueueFull = false;
  std::vector<net::TSocket> Fillers;
};

}  // namespace pstest
