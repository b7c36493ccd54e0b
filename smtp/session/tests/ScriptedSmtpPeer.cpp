/*
 * Plays the server side of one SMTP conversation on a loopback socket and records what the client
 * sends. The constructor listens and starts a thread running Serve, which accepts one client,
 * wraps it in a PeerConnection and alternates between receiving a line and sending the scripted
 * reply. PeerConnection buffers raw bytes, so a line or the DATA text may arrive in any split. The
 * getters join the thread before they copy the records, so they return the complete conversation.
 */
#include "ScriptedSmtpPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// One accepted connection with a read buffer; every wait ends at the deadline.
class PeerConnection {
public:
  PeerConnection(int fd, Clock::time_point deadline) : Fd(fd), Deadline(deadline) {}
  ~PeerConnection() {
    if (Fd >= 0) close(Fd);
  }

  // One line without CR LF; false when the client closed or the deadline passed.
  bool ReadLine(std::string& line) {
    size_t at;
    while ((at = Pending.find('\n')) == std::string::npos) {
      if (!Fill()) return false;
    }
    line = Pending.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Pending.erase(0, at + 1);
    return true;
  }

  // The DATA text up to CR LF "." CR LF (RFC 5321 4.1.1.4), without the end mark.
  bool ReadData(std::string& text) {
    Pending.insert(0, "\r\n");  // the DATA command's line end precedes the text
    size_t at;
    while ((at = Pending.find("\r\n.\r\n")) == std::string::npos) {
      if (!Fill()) return false;
    }
    // at counts from the added CR LF, so taking at bytes from offset 2 keeps the text's last CR
    // LF. For "a", CR LF, ".", CR LF the mark is found at 3 and the text is "a" with its CR LF.
    text = Pending.substr(2, at);
    Pending.erase(0, at + 5);
    return true;
  }

  void Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL makes a lost connection a return value instead of a SIGPIPE that would end
      // the test program.
      ssize_t n = send(Fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  void Reset() {
    // Lingering with a time of 0 makes close drop unsent data and send RST instead of FIN.
    linger hard{1, 0};
    setsockopt(Fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(Fd);
    Fd = -1;
  }

  void CloseInOrder() {
    shutdown(Fd, SHUT_WR);
    // Drain what the client still sends, so the close stays orderly (no reset).
    std::string ignored;
    while (ReadLine(ignored)) {
    }
    close(Fd);
    // Keeps the destructor from closing the descriptor a second time.
    Fd = -1;
  }

private:
  bool Fill() {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{Fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    // An interrupted poll counts as progress: the caller searches again and comes back with the
    // remaining time recomputed.
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buffer[65536];
    ssize_t n = recv(Fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    Pending.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int Fd;
  Clock::time_point Deadline;
  std::string Pending;
};

}  // namespace

ScriptedSmtpPeer::ScriptedSmtpPeer(std::vector<PeerStep> script, int deadlineMs)
    : Script(std::move(script)), DeadlineMs(deadlineMs) {
  ListenFd = socket(AF_INET, SOCK_STREAM, 0);
  if (ListenFd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(ListenFd, 1) != 0 ||
      getsockname(ListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(ListenFd);
    throw std::runtime_error("cannot listen on loopback");
  }
  ListenPort = ntohs(address.sin_port);
  // Started last, when the socket already listens; a client that connects before accept waits in
  // the backlog.
  Worker = std::thread([this] { Serve(); });
}

ScriptedSmtpPeer::~ScriptedSmtpPeer() {
  // The thread polls and accepts on ListenFd, so it has to end before the descriptor is closed.
  if (Worker.joinable()) Worker.join();
  if (ListenFd >= 0) close(ListenFd);
}

void ScriptedSmtpPeer::Serve() {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(DeadlineMs);
  pollfd p{ListenFd, POLLIN, 0};
  if (poll(&p, 1, DeadlineMs) <= 0) return;
  int fd = accept(ListenFd, nullptr, nullptr);
  if (fd < 0) return;
  PeerConnection connection(fd, deadline);

  // Reads the next line, or the DATA text after a 354, and records it.
  bool expectData = false;
  auto receive = [&]() {
    std::string received;
    if (!(expectData ? connection.ReadData(received) : connection.ReadLine(received))) return false;
    std::lock_guard<std::mutex> guard(Lock);
    if (expectData) Data.push_back(received);
    Lines.push_back(expectData ? "<DATA>" : received);
    return true;
  };

  for (size_t i = 0; i < Script.size(); ++i) {
    const PeerStep& step = Script[i];
    // Step 0 is the greeting, sent before anything is read.
    if (i > 0 && !receive()) return;
    connection.Send(step.Reply);
    expectData = step.Reply.rfind("354", 0) == 0;
    if (step.Then == PeerStep::Reset) return connection.Reset();
    if (step.Then == PeerStep::Close) return connection.CloseInOrder();
  }
  while (receive()) expectData = false;
}

std::vector<std::string> ScriptedSmtpPeer::Finish() {
  if (Worker.joinable()) Worker.join();
  std::lock_guard<std::mutex> guard(Lock);
  return Lines;
}

std::vector<std::string> ScriptedSmtpPeer::DataTexts() {
  if (Worker.joinable()) Worker.join();
  std::lock_guard<std::mutex> guard(Lock);
  return Data;
}

std::string ScriptedSmtpPeer::DataText() {
  std::vector<std::string> texts = DataTexts();
  return texts.empty() ? std::string() : texts.back();
}

namespace peer {
std::vector<PeerStep> HappySend(int recipients, const std::string& ehloReply) {
  std::vector<PeerStep> script{Reply("220 peer.test ESMTP"), Reply(ehloReply), Ok(), Ok()};
  for (int i = 0; i < recipients; ++i) script.push_back(Ok());
  script.push_back(Reply("354 End data with <CR><LF>.<CR><LF>"));
  script.push_back(Ok("250 queued"));
  return script;
}
}  // namespace peer
