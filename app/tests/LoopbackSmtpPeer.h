// A scripted SMTP peer on 127.0.0.1 for the window's send tests: it sends the first reply
// on accept (the greeting), then answers each line the client sends with the next reply,
// reading the whole DATA text after a 354 reply, and records what it received. Every wait
// has a deadline, so a client fault fails the test instead of hanging it.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TLoopbackSmtpPeer {
public:
  // Replies as they go on the wire, without the final CR LF (added here); a reply of
  // several lines holds them joined by CR LF.
  explicit TLoopbackSmtpPeer(std::vector<std::string> replies, int deadlineMs = 10000);
  // Stops serving at once (an unfinished connection is dropped).
  ~TLoopbackSmtpPeer();
  TLoopbackSmtpPeer(const TLoopbackSmtpPeer&) = delete;
  TLoopbackSmtpPeer& operator=(const TLoopbackSmtpPeer&) = delete;

  int Port() const { return ListenPort; }
  // Waits (within the deadline) for the end of the connection; the lines received (the DATA
  // text as one entry "<DATA>") and the number of connections accepted.
  std::vector<std::string> Finish();
  std::string DataText();
  int Connections();

  // The replies of a successful send with the given number of RCPT TO commands.
  static std::vector<std::string> HappySend(int recipients);
  // A loopback port on which nothing listens: a connect is refused at once.
  static int ClosedPort();

private:
  void Serve();

  std::vector<std::string> Replies;
  int DeadlineMs;
  int ListenFd = -1;
  int ListenPort = 0;
  int StopPipe[2] = {-1, -1};
  std::mutex Lock;
  std::vector<std::string> Lines;
  std::string Data;
  int Accepted = 0;
  std::thread Worker;
};
