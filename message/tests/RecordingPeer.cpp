/*
 * The constructor opens the listening socket and starts a worker thread; Run accepts one client
 * and appends what arrives to Bytes under Lock, from where Received copies it. Done works in both
 * directions: the destructor sets it to stop the worker, and the worker sets it to announce that
 * recording has ended.
 */
#include "RecordingPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {
constexpr auto PeerLifetime = std::chrono::seconds(20);  // no test waits longer than this
}

TRecordingPeer::TRecordingPeer() {
  ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ListenFd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at zero, so the system picks a free one and getsockname reads it back.
  if (::bind(ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(ListenFd, 1) != 0 ||
      ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(ListenFd);
    throw std::runtime_error("listen");
  }
  ListenPort = ntohs(address.sin_port);
  // Started last, because Run uses ListenFd at once.
  Worker = std::thread([this] { Run(); });
}

TRecordingPeer::~TRecordingPeer() {
  Done = true;
  if (Worker.joinable()) Worker.join();
  ::close(ListenFd);
}

void TRecordingPeer::Run() {
  const auto end = std::chrono::steady_clock::now() + PeerLifetime;
  auto remainingMs = [&end] {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
  };
  int client = -1;
  while (client < 0 && !Done && remainingMs() > 0) {
    pollfd p{ListenFd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (client < 0) {
    Done = true;
    return;
  }
  char buffer[65536];
  while (remainingMs() > 0) {
    pollfd p{client, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready == 0) {
      // Looked at only when nothing is waiting, so bytes already received are still recorded after
      // a stop request.
      if (Done) break;
      continue;
    }
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    std::lock_guard<std::mutex> guard(Lock);
    Bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(client);
  // Set after the last append, so Received finds the complete bytes once it sees the flag.
  Done = true;
}

std::string TRecordingPeer::Received(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!Done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard<std::mutex> guard(Lock);
  return Bytes;
}
