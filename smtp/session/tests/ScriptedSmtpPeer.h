// A scripted SMTP server on a loopback port for protocol tests: it plays a list of replies,
// one per line the client sends, and records what the client sent. Every wait of the peer
// has a deadline, so a client fault fails the test instead of hanging it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerStep {
  enum TThen : uint8_t {
    Continue,  // go on with the next step
    Close,     // close the connection in order (FIN)
    Reset      // close at once with a reset (RST), as a crashed server would
  };
  // Sent as it stands (lines with their CR LF); empty sends nothing.
  std::string Reply;
  TThen Then = Continue;
};

class ScriptedSmtpPeer {
public:
  // Listens on 127.0.0.1 (free port) and serves one connection on its own thread: the
  // first step's reply goes out on accept (the greeting); each later step first reads one
  // line, or the whole DATA text after a reply starting with "354". After the last step the
  // peer keeps reading lines until the client closes or the deadline passes.
  explicit ScriptedSmtpPeer(std::vector<PeerStep> script, int deadlineMs = 10000);
  ~ScriptedSmtpPeer();
  ScriptedSmtpPeer(const ScriptedSmtpPeer&) = delete;
  ScriptedSmtpPeer& operator=(const ScriptedSmtpPeer&) = delete;

  int Port() const { return ListenPort; }

  // Waits (within the deadline) until the peer's connection has ended, then returns the
  // lines the client sent, without CR LF; the DATA text stands as one entry "<DATA>".
  std::vector<std::string> Finish();
  // The DATA texts received, in order (dot-stuffed, as on the wire, without the end mark).
  std::vector<std::string> DataTexts();
  // The last of them; empty when none came.
  std::string DataText();

private:
  void Serve();

  std::vector<PeerStep> Script;
  int DeadlineMs;
  int ListenFd = -1;
  int ListenPort = 0;
  std::mutex Lock;
  std::vector<std::string> Lines;
  std::vector<std::string> Data;
  std::thread Worker;
};

// Replies used by many scripts.
namespace peer {
inline PeerStep Ok(const std::string& text = "250 OK") { return {text + "\r\n"}; }
inline PeerStep Reply(const std::string& text) { return {text + "\r\n"}; }
// A complete successful session after the greeting: EHLO, RSET, MAIL, n RCPT, DATA, end.
std::vector<PeerStep> HappySend(int recipients, const std::string& ehloReply = "250 peer.test");
}  // namespace peer
