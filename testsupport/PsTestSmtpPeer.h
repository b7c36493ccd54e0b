// A scripted SMTP server for protocol tests, written as a table of replies: one reply per
// line the client sends, played by the loopback peer of PsTestPeer.h (which bounds every
// wait, so a client fault fails the test instead of hanging it). It records the client's
// lines, with the DATA text kept apart.
//
//   TScriptedSmtpPeer peer(peer::HappySend(1));
//   client.SetPort(peer.Port()); ...
//   EXPECT_THAT(peer.Finish(), ElementsAre("EHLO me", ...));  peer.DataText();
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "PsTestPeer.h"

namespace pstest {

struct TPeerStep {
  enum TThen : uint8_t {
    Continue,  // go on with the next step
    Close,     // close the connection in order
    Reset      // close at once with a reset, as a crashed server would
  };
  // Sent as it stands (lines with their CR LF); empty sends nothing.
  std::string Reply;
  TThen Then = Continue;
  // Bytes read (and not recorded as lines) after the reply, before Then: a close or reset
  // can so fall in the middle of the DATA text.
  size_t ReadBeforeThen = 0;
};

class TScriptedSmtpPeer {
public:
  // The first step's reply goes out when the client connects (the greeting); each later
  // step first reads one line, or the whole DATA text after a reply starting with "354".
  // After the last step the peer keeps reading lines until the client closes. The
  // destructor stops the peer at once (an unfinished connection is dropped).
  explicit TScriptedSmtpPeer(std::vector<TPeerStep> script, int waitLimitMs = 5000);

  int Port() const { return Peer.Port(); }
  // The connections accepted so far: 0, or 1 (the peer serves one client).
  int Connections() const { return Peer.Accepted() ? 1 : 0; }

  // Waits for the peer's end (the client's close, at most one wait limit after its last
  // line), then returns the lines the client sent without CR LF; each DATA text, with its
  // end mark, stands as one entry "<DATA>". Fails the running test when the peer has not
  // ended or its script did not run to its last step (the client stopped early, no client
  // came, a wait ran out), naming the peer's fault.
  std::vector<std::string> Finish();
  // The DATA texts received, in order (dot-stuffed, as on the wire, without the end mark).
  std::vector<std::string> DataTexts();
  // The last of them; empty when none came.
  std::string DataText();
  // What the client sent: all of it, and one entry per receive of the peer.
  std::string Received() const { return Peer.Received(); }
  std::vector<std::string> Receives() const { return Peer.Receives(); }

private:
  void Play(TPeerSession& session);
  void Record(const std::string& line, const std::string* data);
  void MarkStepsPlayed();

  std::vector<TPeerStep> Script;
  std::mutex Lock;
  std::vector<std::string> Lines;
  std::vector<std::string> Data;
  bool StepsPlayed = false;
  TScriptedPeer Peer;  // last: starts when the fields above exist, joined first
};

// Replies used by many scripts.
namespace peer {
inline TPeerStep Ok(const std::string& text = "250 OK") { return {text + "\r\n"}; }
inline TPeerStep Reply(const std::string& text) { return {text + "\r\n"}; }
// The opening of a session and nothing more: the greeting and the reply to EHLO or HELO.
std::vector<TPeerStep> Opening(const std::string& ehloReply = "250 peer.test");
// The reply to EHLO of a server that offers PIPELINING (RFC 2920).
inline const char* const PipeliningEhlo = "250-peer.test\r\n250-PIPELINING\r\n250 8BITMIME";
// A complete successful session: greeting, EHLO, RSET, MAIL, n RCPT, DATA, end mark.
std::vector<TPeerStep> HappySend(int recipients, const std::string& ehloReply = "250 peer.test");
}  // namespace peer

}  // namespace pstest
