// A fast SMTP sink on loopback for the send benchmarks (send.sh, bench/session/send_large.sh).
//
//   postaci_send_sink [--save FILE] [--lifetime SECONDS]   serve on a free port; prints it
//   postaci_send_sink --self-test MEGABYTES                 the sink alone, fed over loopback
//
// Every command is answered with success (220 greeting, 250 for EHLO and the others, 354
// for DATA, 221 for QUIT); a multi-line reply goes out in one send, and TCP_NODELAY is set,
// so no reply waits for a delayed acknowledgement. The DATA text is received in 4 MiB reads
// and searched in place for the end mark CR LF "." CR LF, from "." to "." with memchr,
// without being kept; with
// --save the text of the latest message is written to FILE (as received: dot-stuffed,
// without the end mark), which costs time and is meant for a check run only.
// After each message one line goes to standard error:
//   sink: <bytes> bytes of DATA in <s> s (<MB/s>), sink busy <CPU share of the DATA phase>%
// A busy share well below 100% shows that the sink is not what limits the sender.
// One connection at a time; it stops by itself after the lifetime (default 900 s).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "SinkLines.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kReadSize = 4 << 20;
const char kEndMark[] = "\r\n.\r\n";
constexpr size_t kEndMarkSize = 5;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class Connection {
public:
  Connection(int fd, Clock::time_point deadline, const char* savePath)
      : Fd(fd), Deadline(deadline), SavePath(savePath), Buffer(kReadSize) {
    const int one = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  // One command line without its line end; false when the client closed or time ran out.
  bool ReadLine(std::string& line) { return TakeCommandLine(Pending, Buffer, [this] { return Receive(); }, line); }

  // Receives the DATA text up to the end mark (RFC 5321 section 4.1.1.4) and returns its
  // size (its last CR LF included, the end mark's "." CR LF not), or -1 when the client
  // went away. Bytes after the end mark stay pending as commands.
  long long ReadData() {
    FILE* save = SavePath != nullptr ? std::fopen(SavePath, "wb") : nullptr;
    // The search runs over the DATA command's CR LF followed by the text, so that an empty
    // text (a lone "." line) ends it too; positions count in that stream.
    std::string tail = "\r\n";  // its last bytes before the current chunk
    long long before = 2;         // its length before the current chunk
    // The first chunk is what came with the DATA command; later ones are read into Buffer
    // and searched there, without a copy.
    const std::string first = std::move(Pending);
    Pending.clear();
    const char* chunk = first.data();
    size_t size = first.size();
    long long mark = -1;
    for (;;) {
      mark = FindEndMark(tail, before, chunk, size);
      if (save != nullptr) std::fwrite(chunk, 1, size, save);
      if (mark >= 0) break;
      before += static_cast<long long>(size);
      tail.append(chunk + (size > kEndMarkSize ? size - kEndMarkSize : 0), std::min(size, kEndMarkSize));
      if (tail.size() > kEndMarkSize - 1) tail.erase(0, tail.size() - (kEndMarkSize - 1));
      const ssize_t n = Receive();
      if (n <= 0) {
        if (save != nullptr) std::fclose(save);
        return -1;
      }
      chunk = Buffer.data();
      size = static_cast<size_t>(n);
    }
    // The text is everything before the mark's "." (its own last CR LF included).
    const long long textSize = mark;
    const size_t afterMark = static_cast<size_t>(mark + static_cast<long long>(kEndMarkSize) - before);
    Pending.assign(chunk + afterMark, size - afterMark);
    if (save != nullptr) {
      std::fclose(save);
      if (truncate(SavePath, textSize) != 0) std::perror("truncate");
    }
    return textSize;
  }

  void Reply(const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = send(Fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

private:
  // Position of the end mark in the stream (tail: its last bytes before data, fewer than
  // the mark; before: its length up to data), or -1. Inside data the search runs from one
  // "." to the next with memchr (in Base64 text the end mark's is the only one).
  static long long FindEndMark(const std::string& tail, long long before, const char* data, size_t size) {
    std::string seam = tail;
    seam.append(data, std::min(size, kEndMarkSize - 1));
    const size_t at = seam.find(kEndMark, 0, kEndMarkSize);
    if (at != std::string::npos) return before - static_cast<long long>(tail.size()) + static_cast<long long>(at);
    if (size < kEndMarkSize) return -1;
    const char* const last = data + size - 2;  // the last "." a whole mark in data can have
    for (const char* dot = data + 2; dot < last;) {
      dot = static_cast<const char*>(std::memchr(dot, '.', static_cast<size_t>(last - dot)));
      if (dot == nullptr) return -1;
      if (std::memcmp(dot - 2, kEndMark, kEndMarkSize) == 0) return before + (dot - 2 - data);
      ++dot;
    }
    return -1;
  }

  ssize_t Receive() {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return -1;
    return recv(Fd, Buffer.data(), Buffer.size(), 0);
  }

  int Fd;
  Clock::time_point Deadline;
  const char* SavePath;
  std::vector<char> Buffer;
  std::string Pending;
};

void Serve(int fd, Clock::time_point deadline, const char* savePath) {
  Connection c(fd, deadline, savePath);
  c.Reply("220 sink ready\r\n");
  for (std::string line; c.ReadLine(line);) {
    std::string verb = line.substr(0, 4);
    for (char& ch : verb) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    if (verb == "DATA") {
      c.Reply("354 go ahead\r\n");
      const Clock::time_point start = Clock::now();
      const double cpuStart = ThreadCpuSeconds();
      const long long size = c.ReadData();
      if (size < 0) return;
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const double busy = 100.0 * (ThreadCpuSeconds() - cpuStart) / (seconds > 0 ? seconds : 1e-9);
      std::fprintf(stderr, "sink: %lld bytes of DATA in %.3f s (%.0f MB/s), sink busy %.0f%%\n", size, seconds,
                   static_cast<double>(size) / (seconds > 0 ? seconds : 1e-9) / 1e6, busy);
      c.Reply("250 accepted\r\n");
    } else if (verb == "QUIT") {
      c.Reply("221 bye\r\n");
      return;
    } else if (verb == "EHLO") {
      c.Reply("250-sink\r\n250 8BITMIME\r\n");
    } else {
      c.Reply("250 ok\r\n");
    }
  }
}

int Listen() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  return fd;
}

int Port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Sends MEGABYTES of 76-character lines as one message, as fast as the socket takes them.
void Feed(int port, int megabytes) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
  std::string line(76, 'A');
  line += "\r\n";
  std::string block;
  while (block.size() + line.size() <= (1u << 20)) block += line;
  char reply[256];
  auto put = [&](const std::string& s) {
    size_t sent = 0;
    while (sent < s.size()) {
      const ssize_t n = send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  };
  (void)recv(fd, reply, sizeof reply, 0);
  put("DATA\r\n");
  (void)recv(fd, reply, sizeof reply, 0);
  for (int i = 0; i < megabytes; ++i) put(block);
  put(".\r\nQUIT\r\n");
  while (recv(fd, reply, sizeof reply, 0) > 0) {
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const char* savePath = nullptr;
  int lifetime = 900;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--self-test" && i + 1 < argc) {
      const int listener = Listen();
      std::thread feeder(Feed, Port(listener), std::atoi(argv[i + 1]));
      const int fd = accept(listener, nullptr, nullptr);
      Serve(fd, Clock::now() + std::chrono::seconds(60), nullptr);
      close(fd);
      feeder.join();
      return 0;
    }
    if (option == "--save" && i + 1 < argc) {
      savePath = argv[++i];
    } else if (option == "--lifetime" && i + 1 < argc) {
      lifetime = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--save FILE] [--lifetime SECONDS] | --self-test MEGABYTES\n", argv[0]);
      return 2;
    }
  }
  const int listener = Listen();
  std::printf("%d\n", Port(listener));
  std::fflush(stdout);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(lifetime);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    Serve(fd, deadline, savePath);
    close(fd);
  }
}
