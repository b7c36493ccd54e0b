// The send on its worker, seen from the window's thread: the thread stays free (a probe
// of the test's own task loop), a click during the send cancels instead of asking again,
// and a cancel at each step ends the send within a second without the end mark; after the
// end mark no cancel is offered. Also the refused login that forgets the password.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "PsClearLoginSmtp.h"
#include "PsTestPeer.h"

namespace {

using pstest::TPeerSession;
using pstest::TScriptedPeer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using F = TMailerField;

// A fake view with an event loop of the test's own: tasks from the worker wait in a queue
// that Pump runs on the test's thread.
class TQueuedView : public TFakeMailerView {
public:
  std::function<void(TSendWorker::TTask)> WindowThreadQueue() override {
    return [this](TSendWorker::TTask task) {
      const std::lock_guard<std::mutex> hold(Lock);
      Tasks.push_back(std::move(task));
      Arrived.notify_all();
    };
  }
  void ShowSendPhase(TSendPhase phase) override { Phases.push_back(phase); }
  void ShowSendProgress(const TSendProgress& progress) override { Progress.push_back(progress); }

  // Runs tasks until done() holds or limit passes; the longest wait for a task is the
  // loop's longest gap (a task never waits for the worker). False on the limit.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= end) return false;
      TSendWorker::TTask task;
      {
        std::unique_lock<std::mutex> hold(Lock);
        Arrived.wait_for(hold, 10ms, [this] { return !Tasks.empty(); });
        if (Tasks.empty()) continue;
        task = std::move(Tasks.front());
        Tasks.pop_front();
      }
      task();
    }
    return true;
  }

  std::vector<TSendPhase> Phases;
  std::vector<TSendProgress> Progress;

private:
  std::mutex Lock;
  std::condition_variable Arrived;
  std::deque<TSendWorker::TTask> Tasks;
};

// The SMTP dialogue up to a point, then the step's own ending.
void GreetAndAccept(TPeerSession& s, bool throughRcpt, bool throughData) {
  s.Send("220 hazir\r\n");
  s.ReadLine();  // EHLO
  s.Send("250 tamam\r\n");
  s.ExpectLine("RSET");
  s.Send("250 tamam\r\n");
  s.ReadLine();  // MAIL FROM
  s.Send("250 tamam\r\n");
  s.ReadLine();  // RCPT TO
  if (!throughRcpt) return;
  s.Send("250 tamam\r\n");
  s.ExpectLine("DATA");
  if (!throughData) return;
  s.Send("354 gonder\r\n");
}

class SendCancelTest : public testing::Test {
protected:
  SendCancelTest() {
    View.Form = &Form;
    Form.FormShow();
    View.FillRequiredFields();
  }

  // Starts the send to the peer; returns at once (the send runs on).
  void StartSend(TScriptedPeer& peer) {
    Form.SendPort = peer.Port();
    Form.btnSendMailClick();
    ASSERT_TRUE(Form.Sending());
  }

  // Pumps until the peer reports the point reached, then cancels; the time from the
  // cancel to the send's end.
  std::chrono::milliseconds CancelWhen(const std::atomic<bool>& reached) {
    EXPECT_TRUE(View.PumpUntil([&] { return reached.load(); }, 20s));
    const auto asked = Clock::now();
    EXPECT_TRUE(Form.CancelSend());
    EXPECT_TRUE(View.PumpUntil([&] { return !Form.Sending(); }, 5s));
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  }

  void ExpectCancelled(TScriptedPeer& peer, std::chrono::milliseconds took) {
    EXPECT_LT(took, 1000ms);
    EXPECT_EQ(Form.SendOutcome, TSendOutcome::soCancelled);
    EXPECT_THAT(View.Status, testing::Contains(MailerText(TMailerText::SendCancelled)));
    EXPECT_FALSE(View.PanelVisible);
    EXPECT_EQ(View.Phases.back(), TSendPhase::spIdle);
    EXPECT_TRUE(peer.Wait(5s));
    EXPECT_EQ(peer.Received().find("\r\n.\r\n"), std::string::npos) << "the end mark went out";
    EXPECT_FALSE(Form.SMTP.IsConnected());
  }

  TTestHome Home;
  TTestFiles Files;
  TQueuedView View;
  // The scripted peers speak in the clear, so the session may log in without TLS.
  TMailerForm Form{View, Files, std::make_unique<TClearLoginSMTP>()};
};

TEST_F(SendCancelTest, CancelWhileTheServerHasNotGreetedSaysQuitAndEnds) {
  std::atomic<bool> connected{false};
  TScriptedPeer peer([&](TPeerSession& s) {
    connected = true;
    s.StaySilent(3s);
  });
  StartSend(peer);
  // Cancelled while the client waits for the greeting (a cancel during the connect
  // itself closes without a goodbye): the client has reported the connection.
  const auto waitsForGreeting = [&] {
    return connected.load() && std::find(View.Status.begin(), View.Status.end(), "Status: Connected.") != View.Status.end();
  };
  std::atomic<bool> reached{false};
  ASSERT_TRUE(View.PumpUntil(waitsForGreeting, 20s));
  reached = true;
  ExpectCancelled(peer, CancelWhen(reached));
  EXPECT_THAT(peer.Received(), testing::HasSubstr("QUIT\r\n"));
}

TEST_F(SendCancelTest, CancelAfterRcptWhileTheReplyIsAwaited) {
  std::atomic<bool> rcpt{false};
  TScriptedPeer peer([&](TPeerSession& s) {
    GreetAndAccept(s, false, false);
    rcpt = true;
    s.StaySilent(3s);
  });
  StartSend(peer);
  ExpectCancelled(peer, CancelWhen(rcpt));
  EXPECT_THAT(peer.Received(), testing::HasSubstr("RCPT TO:<sen@ornek.test>\r\nQUIT\r\n"));
}

// 50 MB through a server that reads a part of it and then stops reading: the worker waits
// for room in the socket when the cancel comes.
TEST_F(SendCancelTest, CancelInTheMiddleOfA50MbUploadToAServerThatStoppedReading) {
  pstest::WriteTextFile(Home.Work / "buyuk.bin", std::string(50 * 1000 * 1000, 'x'));
  View.Fields[F::ledAttachment] = Home.Work / "buyuk.bin";
  std::atomic<bool> stalled{false};
  TScriptedPeer peer([&](TPeerSession& s) {
    s.SetReceiveBuffer(64 * 1024);
    GreetAndAccept(s, true, true);
    s.ReadBytes(4 * 1024 * 1024);
    stalled = true;
    s.StayDeaf(3s);
  });
  StartSend(peer);
  ExpectCancelled(peer, CancelWhen(stalled));
  // Inside DATA no QUIT follows (it would be taken for message text): the close alone.
  EXPECT_EQ(peer.Received().find("\r\nQUIT\r\n"), std::string::npos);
  ASSERT_FALSE(View.Progress.empty());
  EXPECT_LT(View.Progress.back().Percent(), 100);
}

TEST_F(SendCancelTest, AfterTheEndMarkNoCancelIsOfferedAndTheReplyDecides) {
  std::atomic<bool> endMark{false};
  TScriptedPeer peer([&](TPeerSession& s) {
    GreetAndAccept(s, true, true);
    s.ReadUntilLine(".");
    endMark = true;
    s.StaySilent(300ms);
    s.Send("250 kabul\r\n");
    s.StaySilent(1s);
  });
  StartSend(peer);
  ASSERT_TRUE(View.PumpUntil([&] { return endMark.load(); }, 20s));
  ASSERT_TRUE(View.PumpUntil([&] { return View.Phases.back() == TSendPhase::spCommitted; }, 5s));
  EXPECT_FALSE(Form.CancelSend());
  Form.btnSendMailClick();  // the click that reaches a disabled button's handler: nothing
  EXPECT_TRUE(View.PumpUntil([&] { return !Form.Sending(); }, 10s));
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_EQ(View.Questions.size(), 1u);
  ASSERT_FALSE(View.Progress.empty());
  EXPECT_EQ(View.Progress.back().Percent(), 100);
}

// A click during the send is the cancel: the confirmation is never asked a second time,
// and the window's thread is never held by the send (the test's loop runs every 10 ms).
TEST_F(SendCancelTest, ClickDuringTheSendCancelsWithoutASecondConfirmation) {
  std::atomic<bool> connected{false};
  TScriptedPeer peer([&](TPeerSession& s) {
    connected = true;
    s.StaySilent(3s);
  });
  StartSend(peer);
  std::chrono::milliseconds longest{0};
  auto last = Clock::now();
  ASSERT_TRUE(View.PumpUntil(
      [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
        last = now;
        return connected.load();
      },
      10s));
  EXPECT_LT(longest, 100ms);
  EXPECT_EQ(View.Phases.front(), TSendPhase::spCancellable);
  Form.btnSendMailClick();
  ASSERT_TRUE(View.PumpUntil([&] { return !Form.Sending(); }, 5s));
  EXPECT_EQ(View.Questions.size(), 1u);
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soCancelled);
}

TEST_F(SendCancelTest, ClosingDuringTheSendAsksThenCancelsWithinTwoSeconds) {
  std::atomic<bool> connected{false};
  TScriptedPeer peer([&](TPeerSession& s) {
    connected = true;
    s.StaySilent(4s);
  });
  StartSend(peer);
  ASSERT_TRUE(View.PumpUntil([&] { return connected.load(); }, 10s));
  View.Answer = "H";
  EXPECT_FALSE(Form.FormCloseQuery());
  EXPECT_TRUE(Form.Sending());
  View.Answer = "E";
  const auto asked = Clock::now();
  EXPECT_TRUE(Form.FormCloseQuery());
  EXPECT_LT(Clock::now() - asked, 2s);
  EXPECT_EQ(View.Questions.back().Text, MailerText(TMailerText::CloseDuringSend));
}

TEST_F(SendCancelTest, RefusedLoginForgetsThePasswordSoTheNextSendAsks) {
  Form.SetSmtpSettings({0, seNone, "kullanici", ""}, std::string("yanlis"));
  TScriptedPeer peer([&](TPeerSession& s) {
    s.Send("220 hazir\r\n");
    s.ReadLine();
    s.Send("250-tamam\r\n250 AUTH PLAIN\r\n");
    s.ExpectLine("RSET");
    s.Send("250 tamam\r\n");
    s.ReadLine();  // AUTH PLAIN ...
    s.Send("535 kimlik reddedildi\r\n");
    s.StaySilent(500ms);
  });
  StartSend(peer);
  ASSERT_TRUE(View.PumpUntil([&] { return !Form.Sending(); }, 10s));
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soFailed);
  EXPECT_FALSE(Form.Access.Password.has_value());
}

}  // namespace
