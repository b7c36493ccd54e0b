/*
 * Plays a scripted SMTP server for one connection on a worker thread. The constructor binds and
 * listens before it starts the thread, so a client can connect as soon as the object exists. Serve
 * then answers each received line with the next reply, while its waits watch one common deadline
 * and a stop pipe that the destructor writes to. The lock guards what the worker records, and
 * Finish joins the worker before it hands the lines out.
 */
#include "LoopbackSmtpPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

int BoundLoopbackSocket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so the system picks a free port, and getsockname reads
  // which one after the bind.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback socket");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Waits until fd is readable; false when the deadline passes or the stop pipe is written.
bool WaitReadable(int fd, int stopFd, TClock::time_point deadline) {
  // Worked out anew on each call from the fixed deadline, so many short reads together cannot
  // outlast it.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  if (left <= 0) return false;
  pollfd entries[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  return ::poll(entries, 2, static_cast<int>(left)) > 0 && entries[1].revents == 0;
}

class TConnectionReader {
public:
  TConnectionReader(int fd, int stopFd, TClock::time_point deadline) : Fd(fd), StopFd(stopFd), Deadline(deadline) {}
  // Reads up to and including the terminator; false when the peer closed or time ran out.
  bool ReadUntil(const std::string& terminator, std::string& text) {
    for (;;) {
      if (const size_t at = Pending.find(terminator); at != std::string::npos) {
        text = Pending.substr(0, at);
        // One recv may bring several lines: with "A\r\nB\r\n" pending, the first call returns "A"
        // and leaves "B\r\n" for the next.
        Pending.erase(0, at + terminator.size());
        return true;
      }
      if (!WaitReadable(Fd, StopFd, Deadline)) return false;
      char buffer[65536];
      const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      Pending.append(buffer, static_cast<size_t>(n));
    }
  }

private:
  int Fd;
  int StopFd;
  TClock::time_point Deadline;
  std::string Pending;
};

void SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // send may take just part of the text, hence the loop; MSG_NOSIGNAL turns a closed connection
    // into an error return instead of a SIGPIPE.
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

TLoopbackSmtpPeer::TLoopbackSmtpPeer(std::vector<std::string> replies, int deadlineMs)
    : Replies(std::move(replies)), DeadlineMs(deadlineMs) {
  ListenFd = BoundLoopbackSocket(ListenPort);
  if (::listen(ListenFd, 4) != 0 || ::pipe2(StopPipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot listen");
  Worker = std::thread([this] { Serve(); });
}

TLoopbackSmtpPeer::~TLoopbackSmtpPeer() {
  // The byte is not read back, so the pipe stays readable and ends later waits as well. The join
  // has to come before the descriptors are closed under the worker.
  [[maybe_unused]] const ssize_t written = ::write(StopPipe[1], "x", 1);
  if (Worker.joinable()) Worker.join();
  ::close(ListenFd);
  ::close(StopPipe[0]);
  ::close(StopPipe[1]);
}

void TLoopbackSmtpPeer::Serve() {
  const auto deadline = TClock::now() + std::chrono::milliseconds(DeadlineMs);
  if (!WaitReadable(ListenFd, StopPipe[0], deadline)) return;
  const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  {
    std::lock_guard<std::mutex> guard(Lock);
    ++Accepted;
  }
  TConnectionReader reader(fd, StopPipe[0], deadline);
  size_t next = 0;
  if (next < Replies.size()) SendAll(fd, Replies[next++] + "\r\n");
  bool inData = false;
  for (;;) {
    std::string received;
    if (!reader.ReadUntil(inData ? "\r\n.\r\n" : "\r\n", received)) break;
    {
      std::lock_guard<std::mutex> guard(Lock);
      // ReadUntil cuts off the last text line's CR LF with the terminator: "Hi\r\n.\r\n" arrives
      // as "Hi" and is stored as "Hi\r\n".
      if (inData) Data = received + "\r\n";
      Lines.push_back(inData ? "<DATA>" : received);
    }
    inData = false;
    if (next < Replies.size()) {
      // A 354 reply switches the next read to the DATA terminator. Once the replies run out, lines
      // are still recorded until the client closes or time ends.
      inData = Replies[next].rfind("354", 0) == 0;
      SendAll(fd, Replies[next++] + "\r\n");
    }
  }
  ::close(fd);
}

std::vector<std::string> TLoopbackSmtpPeer::Finish() {
  if (Worker.joinable()) Worker.join();
  std::lock_guard<std::mutex> guard(Lock);
  return Lines;
}

std::string TLoopbackSmtpPeer::DataText() {
  Finish();
  std::lock_guard<std::mutex> guard(Lock);
  return Data;
}

int TLoopbackSmtpPeer::Connections() {
  std::lock_guard<std::mutex> guard(Lock);
  return Accepted;
}

std::vector<std::string> TLoopbackSmtpPeer::HappySend(int recipients) {
  std::vector<std::string> replies = {"220 peer ready", "250 peer", "250 reset", "250 sender ok"};
  for (int i = 0; i < recipients; ++i) replies.push_back("250 recipient ok");
  replies.push_back("354 go ahead");
  replies.push_back("250 queued");
  return replies;
}

int TLoopbackSmtpPeer::ClosedPort() {
  int port = 0;
  const int fd = BoundLoopbackSocket(port);
  ::close(fd);
  return port;
}
