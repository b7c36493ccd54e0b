// The send on its worker, seen from the window's thread: the thread stays free (a probe
// of the test's own task loop), a click during the send cancels instead of asking again,
// and a cancel at each step ends the send within a second without the end mark; after the
// end mark no cancel is offered. Also the staging copy on the worker, failed or cancelled,
// and the refused login that forgets the password.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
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

// The staging copy is the send's first step on the worker, made before any connection. It
// fails (a disk that stops half-way, or at once) or is cancelled half-way: nothing connects,
// no part of the copy is left (the older copy keeps the name), the window is idle again and
// shows the warning of a failed copy or the cancel's line.
enum class TCopyEnd { Fails, Cancelled };

struct TCopyCase {
  const char* Name;
  int AtAsk;  // the copy's ask between its blocks at which it fails or the cancel comes; 0: it fails at once
  TCopyEnd End;
};

class StagingCopyOnTheWorkerTest : public SendCancelTest, public testing::WithParamInterface<TCopyCase> {
protected:
  // The staging folder's files other than the staged name, with their sizes.
  std::vector<uintmax_t> OtherStagedFiles() {
    std::vector<uintmax_t> sizes;
    for (const auto& entry : std::filesystem::directory_iterator(Home.Staging())) {
      if (entry.path().filename() != "buyuk.bin") sizes.push_back(entry.file_size());
    }
    return sizes;
  }
};

TEST_P(StagingCopyOnTheWorkerTest, EndsBeforeAnyConnectionAndLeavesNoPartOfTheCopy) {
  const TCopyCase& c = GetParam();
  constexpr uintmax_t size = uintmax_t{40} << 20;  // blocks of the kernel's copy: 16 MiB
  pstest::WriteTextFile(Home.Staged("buyuk.bin"), "older copy");
  pstest::WriteTextFile(Home.Work / "buyuk.bin", std::string(size, 'x'));
  View.Fields[F::ledAttachment] = Home.Work / "buyuk.bin";
  View.Status = {"an earlier line"};
  Files.FailCopies = c.AtAsk == 0;
  std::vector<uintmax_t> atTheAsk;
  Clock::time_point cancelled{};
  Files.AtCopyAsk = [&](int ask) {
    if (ask != c.AtAsk) return false;
    atTheAsk = OtherStagedFiles();
    if (c.End == TCopyEnd::Fails) return true;
    cancelled = Clock::now();
    EXPECT_TRUE(Form.CancelSend());
    return false;
  };
  TScriptedPeer peer([](TPeerSession& s) { s.StaySilent(1s); }, 1s);
  StartSend(peer);
  ASSERT_TRUE(View.PumpUntil([&] { return !Form.Sending(); }, 10s));

  EXPECT_EQ(Files.Copies, 1);
  if (c.AtAsk > 1) {
    ASSERT_EQ(atTheAsk.size(), 1u) << "the copy's temporary file";
    EXPECT_GT(atTheAsk[0], 0u);
    EXPECT_LT(atTheAsk[0], size);
  }
  EXPECT_TRUE(OtherStagedFiles().empty()) << "a part of the copy was left";
  EXPECT_EQ(pstest::ReadTextFile(Home.Staged("buyuk.bin")), "older copy");
  EXPECT_FALSE(Form.StagedFile.File);
  EXPECT_FALSE(peer.Accepted()) << "a connection was opened";
  EXPECT_FALSE(View.PanelVisible);
  EXPECT_EQ(View.Phases, (std::vector<TSendPhase>{TSendPhase::spCancellable, TSendPhase::spIdle}));
  if (c.End == TCopyEnd::Fails) {
    EXPECT_EQ(Form.SendOutcome, TSendOutcome::soWarning);
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_EQ(View.Messages[0].Text, MailerText(TMailerText::StagingCopyFailed));
    EXPECT_TRUE(View.Status.empty());
  } else {
    EXPECT_LT(Clock::now() - cancelled, 1s);
    EXPECT_EQ(Form.SendOutcome, TSendOutcome::soCancelled);
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_EQ(View.Status, (std::vector<std::string>{MailerText(TMailerText::SendCancelled)}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StagingCopyOnTheWorkerTest,
                         testing::Values(TCopyCase{"FailsAtOnce", 0, TCopyEnd::Fails},
                                         TCopyCase{"FailsHalfWay", 2, TCopyEnd::Fails},
                                         TCopyCase{"CancelledBeforeTheFirstBlock", 1, TCopyEnd::Cancelled},
                                         TCopyCase{"CancelledHalfWay", 2, TCopyEnd::Cancelled}),
                         [](const testing::TestParamInfo<TCopyCase>& row) { return std::string(row.param.Name); });

}  // namespace
