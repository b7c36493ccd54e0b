// An SMTP sink with STARTTLS on loopback for the TLS row of the send benchmark
// (send_tls.sh):
//
//   postaci_tls_sink --cert PEM --key PEM [--save FILE] [--lifetime SECONDS]
//
// Prints its port, then serves one connection at a time: "220" greeting, EHLO offers
// STARTTLS until TLS is up, STARTTLS (220) runs the handshake (OpenSSL, TLS 1.2 or newer),
// DATA (354) is received through TLS and searched for the end mark CR LF "." CR LF without
// being kept (with --save the text of the latest message goes to FILE, dot-stuffed, without
// the end mark), QUIT (221) ends the connection, anything else gets 250. After each message
// one line goes to standard error:
//   tls sink: <bytes> bytes of DATA in <s> s (<MB/s>), sink busy <CPU share of the DATA phase>%
// It stops by itself after the lifetime (default 900 s).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "SinkLines.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kReadSize = 1 << 20;
constexpr char kEndMark[] = "\r\n.\r\n";
constexpr size_t kEndMarkSize = sizeof kEndMark - 1;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// One client: bytes through the socket until STARTTLS, through TLS after it.
class Session {
public:
  Session(int fd, SSL_CTX* context) : Fd(fd), Context(context), Buffer(kReadSize) {
    const int one = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  bool StartTls() {
    Tls.reset(SSL_new(Context));
    SSL_set_fd(Tls.get(), Fd);
    Pending.clear();
    if (SSL_accept(Tls.get()) == 1) return true;
    ERR_print_errors_fp(stderr);
    return false;
  }
  bool Secure() const { return Tls != nullptr; }

  bool ReadLine(std::string& line) { return TakeCommandLine(Pending, Buffer, [this] { return Receive(); }, line); }

  // The DATA text up to the end mark: its size (last CR LF included), or -1 when the
  // client went away. Each chunk is searched where it lies; only the seam with the last
  // four bytes before it is searched in a copy, so a mark split between two reads is found.
  // The stream searched starts with the DATA line's own CR LF, so an empty text ends too.
  long long ReadData(FILE* save) {
    std::string carry = "\r\n";  // the stream's last bytes before the chunk (at most four)
    long long chunkStart = 0;     // stream position of the chunk; the text starts at 0
    Written = 0;
    std::string first = std::move(Pending);
    Pending.clear();
    const char* data = first.data();
    size_t size = first.size();
    for (;;) {
      const long long mark = FindMark(carry, chunkStart, data, size);
      const long long chunkEnd = chunkStart + static_cast<long long>(size);
      // The text ends with the CR LF before the mark's "."; without a mark the last three
      // bytes may be the mark's "." CR LF, so they wait for the next chunk.
      if (save != nullptr) Keep(save, carry, chunkStart, data, mark >= 0 ? mark + 2 : chunkEnd - 3);
      if (mark >= 0) {
        const size_t after = static_cast<size_t>(mark + static_cast<long long>(kEndMarkSize) - chunkStart);
        Pending.assign(data + after, size - after);
        return mark + 2;
      }
      carry.append(data, size);
      if (carry.size() > kEndMarkSize - 1) carry.erase(0, carry.size() - (kEndMarkSize - 1));
      chunkStart = chunkEnd;
      const long n = Receive();
      if (n <= 0) return -1;
      data = Buffer.data();
      size = static_cast<size_t>(n);
    }
  }

  void Reply(const std::string& text) {
    if (Tls) {
      SSL_write(Tls.get(), text.data(), static_cast<int>(text.size()));
      return;
    }
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = send(Fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  void Close() {
    if (Tls) SSL_shutdown(Tls.get());
  }

private:
  // Stream position (relative to the text) of the mark's first byte in carry + chunk, or -1.
  static long long FindMark(const std::string& carry, long long chunkStart, const char* data, size_t size) {
    std::string seam = carry;
    seam.append(data, std::min(size, kEndMarkSize - 1));
    const long long carryStart = chunkStart - static_cast<long long>(carry.size());
    if (const size_t at = seam.find(kEndMark, 0, kEndMarkSize); at != std::string::npos)
      return carryStart + static_cast<long long>(at);
    const void* found = memmem(data, size, kEndMark, kEndMarkSize);
    return found == nullptr ? -1 : chunkStart + (static_cast<const char*>(found) - data);
  }

  // Writes the text from the first unwritten byte up to position upTo, out of the carry
  // (the bytes held back from the chunk before) and the chunk.
  void Keep(FILE* save, const std::string& carry, long long chunkStart, const char* data, long long upTo) {
    const long long carryStart = chunkStart - static_cast<long long>(carry.size());
    if (Written < chunkStart && upTo > Written) {
      const long long end = std::min(upTo, chunkStart);
      std::fwrite(carry.data() + (Written - carryStart), 1, static_cast<size_t>(end - Written), save);
      Written = end;
    }
    if (upTo > Written) {
      std::fwrite(data + (Written - chunkStart), 1, static_cast<size_t>(upTo - Written), save);
      Written = upTo;
    }
  }

  long Receive() {
    if (Tls) return SSL_read(Tls.get(), Buffer.data(), static_cast<int>(Buffer.size()));
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) return -1;
    return recv(Fd, Buffer.data(), Buffer.size(), 0);
  }

  int Fd;
  SSL_CTX* Context;
  std::unique_ptr<SSL, SslFree> Tls;
  std::vector<char> Buffer;
  std::string Pending;
  long long Written = 0;
};

void Serve(int fd, SSL_CTX* context, const char* savePath) {
  Session s(fd, context);
  s.Reply("220 tls sink ready\r\n");
  for (std::string line; s.ReadLine(line);) {
    std::string verb = line.substr(0, 8);
    for (char& ch : verb) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    if (verb.rfind("DATA", 0) == 0) {
      s.Reply("354 go ahead\r\n");
      FILE* save = savePath != nullptr ? std::fopen(savePath, "wb") : nullptr;
      const Clock::time_point start = Clock::now();
      const double cpuStart = ThreadCpuSeconds();
      const long long size = s.ReadData(save);
      if (save != nullptr) std::fclose(save);
      if (size < 0) return;
      const double seconds = std::max(std::chrono::duration<double>(Clock::now() - start).count(), 1e-9);
      std::fprintf(stderr, "tls sink: %lld bytes of DATA in %.3f s (%.0f MB/s), sink busy %.0f%%\n", size, seconds,
                   static_cast<double>(size) / seconds / 1e6, 100.0 * (ThreadCpuSeconds() - cpuStart) / seconds);
      s.Reply("250 accepted\r\n");
    } else if (verb.rfind("QUIT", 0) == 0) {
      s.Reply("221 bye\r\n");
      s.Close();
      return;
    } else if (verb == "STARTTLS" && !s.Secure()) {
      s.Reply("220 go ahead\r\n");
      if (!s.StartTls()) return;
    } else if (verb.rfind("EHLO", 0) == 0) {
      s.Reply(s.Secure() ? "250-tls sink\r\n250 8BITMIME\r\n" : "250-tls sink\r\n250-STARTTLS\r\n250 8BITMIME\r\n");
    } else {
      s.Reply("250 ok\r\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* cert = nullptr;
  const char* key = nullptr;
  const char* savePath = nullptr;
  int lifetime = 900;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--cert") cert = argv[i + 1];
    else if (option == "--key") key = argv[i + 1];
    else if (option == "--save") savePath = argv[i + 1];
    else if (option == "--lifetime") lifetime = std::atoi(argv[i + 1]);
  }
  if (cert == nullptr || key == nullptr || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s --cert PEM --key PEM [--save FILE] [--lifetime SECONDS]\n", argv[0]);
    return 2;
  }
  // A client that closes first makes the TLS writes fail, not end the sink.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(context.get(), cert) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), key, SSL_FILETYPE_PEM) != 1) {
    ERR_print_errors_fp(stderr);
    return 1;
  }
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(lifetime);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{listener, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    Serve(fd, context.get(), savePath);
    close(fd);
  }
}
