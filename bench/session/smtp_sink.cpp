// A minimal, fast SMTP sink on loopback for the send benchmark (send_large.sh).
//
//   postaci_smtp_sink [PORT [LIFETIME_SECONDS]]   serve (PORT 0: free port); prints the port
//   postaci_smtp_sink --self-test MEGABYTES       measure the sink alone, fed in 1 MB blocks
//
// It answers every command with success (220 greeting, 250 for EHLO and the others, 354 for
// DATA, 221 for QUIT), scans the DATA text in 1 MB reads for CR LF "." CR LF without keeping
// it, and answers 250. After each message it writes to standard error:
//   sink: <bytes> bytes of DATA in <s> s (<MB/s>), sink busy <CPU share of the DATA phase>%
// A busy share well below 100% shows that the sink is not what limits the sender.
// One connection at a time; it stops by itself after LIFETIME_SECONDS (default 600).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = 1 << 20;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class Connection {
public:
  Connection(int fd, Clock::time_point deadline) : Fd(fd), Deadline(deadline), Buffer(kBlock) {}

  // One command line without CR LF; false when the client closed or time ran out.
  bool ReadLine(std::string& line) {
    size_t at;
    while ((at = Pending.find('\n')) == std::string::npos) {
      if (!Fill()) return false;
      Pending.append(Buffer.data(), Got);
    }
    line = Pending.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Pending.erase(0, at + 1);
    return true;
  }

  // Counts the DATA text up to the end mark (RFC 5321 4.1.1.4) with a small state machine
  // over the bytes, so nothing of the text is kept. -1 when the client went away.
  long long ReadData() {
    static const char kMark[] = "\r\n.\r\n";
    int matched = 2;  // the DATA command's own CR LF precedes the text
    long long count = 0;
    auto scan = [&](const char* p, size_t n) -> long long {
      for (size_t i = 0; i < n; ++i) {
        if (p[i] == kMark[matched]) {
          if (++matched == 5) {
            Pending.assign(p + i + 1, n - i - 1);
            return count + static_cast<long long>(i) + 1 - 3;  // the text keeps its last CR LF
          }
        } else {
          matched = p[i] == '\r' ? 1 : 0;
        }
      }
      count += static_cast<long long>(n);
      return -1;
    };
    std::string first = std::move(Pending);
    Pending.clear();
    long long size = scan(first.data(), first.size());
    while (size < 0) {
      if (!Fill()) return -1;
      size = scan(Buffer.data(), Got);
    }
    return size;
  }

  void Reply(const std::string& text) {
    std::string line = text + "\r\n";
    size_t sent = 0;
    while (sent < line.size()) {
      ssize_t n = send(Fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

private:
  bool Fill() {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    ssize_t n = recv(Fd, Buffer.data(), Buffer.size(), 0);
    if (n <= 0) return false;
    Got = static_cast<size_t>(n);
    return true;
  }

  int Fd;
  Clock::time_point Deadline;
  std::vector<char> Buffer;
  size_t Got = 0;
  std::string Pending;
};

void Serve(int fd, Clock::time_point deadline) {
  Connection c(fd, deadline);
  c.Reply("220 sink ready");
  for (std::string line; c.ReadLine(line);) {
    std::string verb = line.substr(0, 4);
    for (char& ch : verb) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    if (verb == "DATA") {
      c.Reply("354 go ahead");
      Clock::time_point start = Clock::now();
      double cpuStart = CpuSeconds();
      long long size = c.ReadData();
      if (size < 0) return;
      double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      double busy = 100.0 * (CpuSeconds() - cpuStart) / (seconds > 0 ? seconds : 1e-9);
      std::fprintf(stderr, "sink: %lld bytes of DATA in %.3f s (%.0f MB/s), sink busy %.0f%%\n", size, seconds,
                   static_cast<double>(size) / seconds / 1e6, busy);
      c.Reply("250 accepted");
    } else if (verb == "QUIT") {
      c.Reply("221 bye");
      return;
    } else if (verb == "EHLO") {
      c.Reply("250-sink");
      c.Reply("250 8BITMIME");
    } else {
      c.Reply("250 ok");
    }
  }
}

int Listen(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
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

void Feed(int port, int megabytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
  std::string line(75, 'A');
  line += "\r\n";
  std::string block;
  while (block.size() + line.size() <= kBlock) block += line;
  char reply[256];
  auto put = [&](const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); };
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
  if (argc == 3 && std::strcmp(argv[1], "--self-test") == 0) {
    int listener = Listen(0);
    std::thread feeder(Feed, Port(listener), std::atoi(argv[2]));
    int fd = accept(listener, nullptr, nullptr);
    Serve(fd, Clock::now() + std::chrono::seconds(60));
    close(fd);
    feeder.join();
    return 0;
  }
  int listener = Listen(argc > 1 ? std::atoi(argv[1]) : 0);
  std::printf("%d\n", Port(listener));
  std::fflush(stdout);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 600);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    Serve(fd, deadline);
    close(fd);
  }
}
