/*
 * Plays an SMTP server from a list of steps on the peer's thread. The first step speaks unasked;
 * each later one first reads and records a client line or DATA text, then replies. Lock guards the
 * transcript, and the getters wait up to 15 seconds for the script to end before copying it.
 */
#include "PsTestSmtpPeer.h"

#include <gtest/gtest.h>

namespace pstest {

TScriptedSmtpPeer::TScriptedSmtpPeer(std::vector<TPeerStep> script, int waitLimitMs)
    : Script(std::move(script)), Peer([this](TPeerSession& session) { Play(session); }, Ms(waitLimitMs)) {}

void TScriptedSmtpPeer::Record(const std::string& line, const std::string* data) {
  std::lock_guard<std::mutex> guard(Lock);
  Lines.push_back(line);
  if (data != nullptr) Data.push_back(*data);
}

void TScriptedSmtpPeer::Play(TPeerSession& session) {
  bool expectData = false;
  // Reads the next line, or the DATA text up to its end mark after a 354 (RFC 5321 4.1.1.4).
  auto receive = [&] {
    if (!expectData) return Record(session.ReadLine(), nullptr);
    std::string text = session.ReadUntilLine(".");
    // "Hi\r\n.\r\n" has 7 characters and keeps 4, "Hi\r\n"; an empty message leaves an empty text.
    text.resize(text.size() - 3);  // the end mark ".\r\n"
    Record("<DATA>", &text);
  };

  for (size_t i = 0; i < Script.size(); ++i) {
    const TPeerStep& step = Script[i];
    if (i > 0) receive();
    if (!step.Reply.empty()) session.Send(step.Reply);
    // Set anew by each step, so only the read right after a 354 takes message text.
    expectData = step.Reply.rfind("354", 0) == 0;
    if (step.ReadBeforeThen > 0) session.ReadBytes(step.ReadBeforeThen);
    if (step.Then != TPeerStep::Continue) {
      MarkStepsPlayed();
      return step.Then == TPeerStep::Reset ? session.Reset() : session.Close();
    }
  }
  MarkStepsPlayed();
  try {
    // A 354 in the last step still gets its text read; later reads are lines, until a fault ends
    // the loop.
    for (;; expectData = false) receive();
  } catch (const TPeerFault&) {
    // The client has closed (or stayed silent for a whole wait limit): the transcript ends.
  }
}

void TScriptedSmtpPeer::MarkStepsPlayed() {
  std::lock_guard<std::mutex> guard(Lock);
  StepsPlayed = true;
}

std::vector<std::string> TScriptedSmtpPeer::Finish() {
  if (!Peer.Wait(Ms(15000))) {
    ADD_FAILURE() << "the SMTP peer is still running";
  } else {
    std::lock_guard<std::mutex> guard(Lock);
    // Still false when a fault cut the steps short; the fault that ends the closing loop comes
    // after it is set.
    if (!StepsPlayed) {
      std::string faults;
      for (const std::string& fault : Peer.Faults()) faults += " " + fault + ";";
      ADD_FAILURE() << "the SMTP peer's script did not run to its end:" << faults;
    }
  }
  std::lock_guard<std::mutex> guard(Lock);
  return Lines;
}

std::vector<std::string> TScriptedSmtpPeer::DataTexts() {
  Peer.Wait(Ms(15000));
  std::lock_guard<std::mutex> guard(Lock);
  return Data;
}

std::string TScriptedSmtpPeer::DataText() {
  std::vector<std::string> texts = DataTexts();
  return texts.empty() ? std::string() : texts.back();
}

namespace peer {
std::vector<TPeerStep> Opening(const std::string& ehloReply) {
  return {Reply("220 peer.test ESMTP"), Reply(ehloReply)};
}

std::vector<TPeerStep> HappySend(int recipients, const std::string& ehloReply) {
  std::vector<TPeerStep> script = Opening(ehloReply);
  script.push_back(Ok());  // RSET
  script.push_back(Ok());  // MAIL FROM
  // With 2 recipients the script has 8 steps: 2 opening, RSET, MAIL FROM, 2 here, the 354 and the
  // last 250.
  for (int i = 0; i < recipients; ++i) script.push_back(Ok());
  script.push_back(Reply("354 End data with <CR><LF>.<CR><LF>"));
  script.push_back(Ok("250 queued"));
  return script;
}
}  // namespace peer

}  // namespace pstest
