// The real Qt window during a send to a scripted peer: its event loop keeps answering from
// the click that confirms on, the staging copy included (a 10 ms timer whose longest gap is
// measured), the fields take no input, the send command reads "İptal" and cancels (a click
// or Escape) at each step without the end mark going out, a click while the send runs never
// opens a second confirmation, the progress shows in Panel4 and is hidden at the end, and
// closing during the send asks first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "MailerText.h"
#include "MailerWindow.h"
#include "MesajDialogs.h"
#include "PsTestPeer.h"
#include "QtTestApp.h"
#include "WindowFixture.h"

namespace {

using pstest::TPeerSession;
using pstest::TScriptedPeer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest time between two ticks of a 10 ms timer of the window's thread.
class TLoopProbe {
public:
  TLoopProbe() {
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      Longest = std::max(Longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - Last));
      Last = now;
    });
    Timer.start(10);
  }
  std::chrono::milliseconds Longest{0};

private:
  QTimer Timer;
  Clock::time_point Last = Clock::now();
};

// Counts the times a dialog is shown.
class TShowCounter : public QObject {
public:
  explicit TShowCounter(QWidget& dialog) { dialog.installEventFilter(this); }
  int Shown = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++Shown;
    return false;
  }
};

void Greet(TPeerSession& s) {
  s.Send("220 hazir\r\n");
  s.ReadLine();  // EHLO
  s.Send("250 tamam\r\n");
  s.ExpectLine("RSET");
  s.Send("250 tamam\r\n");
}

void ThroughRcpt(TPeerSession& s) {
  Greet(s);
  s.ReadLine();  // MAIL FROM
  s.Send("250 tamam\r\n");
  s.ReadLine();  // RCPT TO
}

void IntoData(TPeerSession& s) {
  ThroughRcpt(s);
  s.Send("250 tamam\r\n");
  s.ExpectLine("DATA");
  s.Send("354 gonder\r\n");
}

class WindowSendTest : public TWindowFixture {
protected:
  WindowSendTest() {
    ShowWindow();
    Window->ledHost->setText("127.0.0.1");
    Window->ledFrom->setText("ben@ornek.test");
    Window->ledTo->setText("sen@ornek.test");
    Window->ledSubject->setText("Konu");
    Window->Body->setPlainText("Merhaba");
  }

  // Clicks "Mail Gönder" and answers the confirmation "Evet"; returns with the send running.
  void StartSend(TScriptedPeer& peer) {
    Window->Form().SendPort = peer.Port();
    const TModalGuard yes = WhenModal([&](QWidget*) { QTest::mouseClick(Question->BitBtn1, Qt::LeftButton); });
    QTest::mouseClick(Window->btnSendMail, Qt::LeftButton);
    ASSERT_TRUE(Window->Form().Sending());
  }

  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
  }

  void ExpectInputBlocked() {
    for (QWidget* field : std::initializer_list<QWidget*>{Window->ledHost, Window->ledFrom, Window->ledTo, Window->Memo2,
                                                          Window->ledAttachment, Window->btnAttachment, Window->Edit2,
                                                          Window->ledSubject, Window->Body, Window->btnSettings}) {
      EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
    }
    // A key typed into a field reaches nothing.
    QTest::keyClicks(Window->ledSubject, "x");
    EXPECT_EQ(Window->ledSubject->text(), "Konu");
  }

  void ExpectIdleAgain() {
    EXPECT_TRUE(Window->ledHost->isEnabled());
    EXPECT_TRUE(Window->Body->isEnabled());
    EXPECT_TRUE(Window->btnSendMail->isEnabled());
    EXPECT_EQ(Window->btnSendMail->text(), QString::fromUtf8("Mail Gönder"));
    EXPECT_TRUE(Window->Panel4->isHidden());
    EXPECT_TRUE(Window->ProgressBar->isHidden());
    EXPECT_TRUE(Window->ProgressLine->isHidden());
  }
};

enum class TCancelBy { Click, Escape };

struct TCancelStep {
  const char* Name;
  // The peer's part: sets reached when the step is there, then waits.
  void (*Script)(TPeerSession&, std::atomic<bool>& reached);
  bool BigUpload;
  TCancelBy By;
  // The server hears QUIT after the cancel (none inside DATA: it would be message text).
  bool Quit;
};

class WindowCancelTest : public WindowSendTest, public testing::WithParamInterface<TCancelStep> {};

TEST_P(WindowCancelTest, CancelEndsTheSendWithinASecondWithoutTheEndMark) {
  const TCancelStep& step = GetParam();
  if (step.BigUpload) {
    pstest::WriteTextFile(Home.Work / "buyuk.bin", std::string(50 * 1000 * 1000, 'x'));
    Window->ledAttachment->setText(QString::fromStdString(Home.Work / "buyuk.bin"));
  }
  std::atomic<bool> reached{false};
  TScriptedPeer peer([&](TPeerSession& s) { step.Script(s, reached); });
  TShowCounter confirmations(*Question);
  // From the click on: the confirmation, then the staging copy and the send on the worker.
  TLoopProbe probe;
  StartSend(peer);
  EXPECT_EQ(Window->btnSendMail->text(), QString::fromUtf8("İptal"));
  EXPECT_EQ(Window->btnSendMail->geometry(), QRect(8, 298, 177, 32));
  ExpectInputBlocked();
  ASSERT_TRUE(RunUntil([&] { return reached.load(); }, 30s));
  if (step.BigUpload) {
    ASSERT_TRUE(RunUntil([&] { return Window->ProgressBar->isVisible(); }, 5s));
    EXPECT_THAT(Window->ProgressLine->text().toStdString(), testing::StartsWith("%"));
  }
  const auto asked = Clock::now();
  if (step.By == TCancelBy::Click) QTest::mouseClick(Window->btnSendMail, Qt::LeftButton);
  else QTest::keyClick(Window->btnSendMail, Qt::Key_Escape);  // where the send put the focus
  ASSERT_TRUE(RunUntil([&] { return !Window->Form().Sending(); }, 5s));
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_LT(probe.Longest, 100ms);
  EXPECT_EQ(confirmations.Shown, 1);
  EXPECT_EQ(Window->Form().SendOutcome, TSendOutcome::soCancelled);
  EXPECT_THAT(Window->StatusMemo->toPlainText().toStdString(), testing::HasSubstr("Gönderim iptal edildi."));
  ExpectIdleAgain();
  ASSERT_TRUE(peer.Wait(10s));
  EXPECT_EQ(peer.Received().find("\r\n.\r\n"), std::string::npos) << "the end mark went out";
  EXPECT_EQ(peer.Received().find("QUIT\r\n") != std::string::npos, step.Quit);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WindowCancelTest,
    testing::Values(
        TCancelStep{"AtTheGreeting",
                    [](TPeerSession& s, std::atomic<bool>& reached) {
                      s.StaySilent(200ms);  // the client is past its connect and awaits the greeting
                      reached = true;
                      s.StaySilent(4s);
                    },
                    false, TCancelBy::Click, true},
        TCancelStep{"AfterRcpt",
                    [](TPeerSession& s, std::atomic<bool>& reached) {
                      ThroughRcpt(s);
                      reached = true;
                      s.StaySilent(4s);
                    },
                    false, TCancelBy::Escape, true},
        TCancelStep{"InA50MbUploadTheServerStoppedReading",
                    [](TPeerSession& s, std::atomic<bool>& reached) {
                      s.SetReceiveBuffer(64 * 1024);
                      IntoData(s);
                      s.ReadBytes(4 * 1024 * 1024);
                      reached = true;
                      s.StayDeaf(4s);
                    },
                    true, TCancelBy::Click, false}),
    [](const testing::TestParamInfo<TCancelStep>& row) { return std::string(row.param.Name); });

// After the end mark the button is disabled until the reply: a click and Escape do nothing,
// and the reply decides.
TEST_F(WindowSendTest, AfterTheEndMarkTheButtonWaitsForTheReply) {
  std::atomic<bool> endMark{false};
  TScriptedPeer peer([&](TPeerSession& s) {
    IntoData(s);
    s.ReadUntilLine(".");
    endMark = true;
    s.StaySilent(500ms);
    s.Send("250 kabul\r\n");
    s.StaySilent(1s);
  });
  TLoopProbe probe;
  StartSend(peer);
  ASSERT_TRUE(RunUntil([&] { return endMark.load() && !Window->btnSendMail->isEnabled(); }, 20s));
  EXPECT_TRUE(Window->Form().Sending());
  QTest::mouseClick(Window->btnSendMail, Qt::LeftButton);
  QTest::keyClick(Window.get(), Qt::Key_Escape);
  ASSERT_TRUE(RunUntil([&] { return !Window->Form().Sending(); }, 10s));
  EXPECT_EQ(Window->Form().SendOutcome, TSendOutcome::soSent);
  EXPECT_LT(probe.Longest, 100ms);
  ExpectIdleAgain();
}

// A peer that answers every step slowly: the loop answers all along, and a click that
// waits in the event queue during the send opens no second confirmation (it is the cancel).
TEST_F(WindowSendTest, SlowPeerLeavesTheLoopFreeAndAQueuedClickAsksNothing) {
  TScriptedPeer peer([&](TPeerSession& s) {
    s.StaySilent(300ms);
    s.Send("220 hazir\r\n");
    s.ReadLine();
    s.StaySilent(300ms);
    s.Send("250 tamam\r\n");
    s.ExpectLine("RSET");
    s.StaySilent(300ms);
    s.Send("250 tamam\r\n");
    s.StaySilent(3s);
  });
  TShowCounter confirmations(*Question);
  TLoopProbe probe;
  StartSend(peer);
  ASSERT_TRUE(RunUntil([&] { return peer.Received().find("RSET") != std::string::npos; }, 10s));
  const QPoint centre = Window->btnSendMail->rect().center();
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QCoreApplication::postEvent(Window->btnSendMail, new QMouseEvent(type, centre, Window->btnSendMail->mapToGlobal(centre),
                                                                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  }
  ASSERT_TRUE(RunUntil([&] { return !Window->Form().Sending(); }, 10s));
  EXPECT_EQ(confirmations.Shown, 1);
  EXPECT_EQ(Window->Form().SendOutcome, TSendOutcome::soCancelled);
  EXPECT_LT(probe.Longest, 100ms);
}

// A 2 GiB attachment (a sparse file: the copy still writes every byte): the staging copy
// runs on the worker, so the loop answers from the click on, and İptal stops the copy
// half-way; its temporary file goes and no connection is made.
TEST_F(WindowSendTest, CancelDuringTheStagingCopyOfA2GbFileStopsItWithinASecond) {
  const std::string source = Home.Work / "buyuk.bin";
  pstest::WriteTextFile(source, "");
  std::filesystem::resize_file(source, uintmax_t{2} << 30);
  Window->ledAttachment->setText(QString::fromStdString(source));
  const auto stagedBytes = [&] {
    uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Home.Staging())) bytes += entry.file_size();
    return bytes;
  };
  TScriptedPeer peer([](TPeerSession& s) { s.StaySilent(1s); }, 1s);
  TLoopProbe probe;
  StartSend(peer);
  ASSERT_TRUE(RunUntil([&] { return stagedBytes() > 0; }, 10s));
  const auto asked = Clock::now();
  QTest::mouseClick(Window->btnSendMail, Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return !Window->Form().Sending(); }, 5s));
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_LT(probe.Longest, 100ms);
  EXPECT_EQ(Window->Form().SendOutcome, TSendOutcome::soCancelled);
  EXPECT_THAT(Window->StatusMemo->toPlainText().toStdString(), testing::HasSubstr("Gönderim iptal edildi."));
  ExpectIdleAgain();
  EXPECT_TRUE(std::filesystem::is_empty(Home.Staging())) << "a part of the copy was left";
  EXPECT_FALSE(peer.Accepted()) << "a connection was opened";
}

TEST_F(WindowSendTest, ClosingDuringTheSendAsksAndOnEvetClosesWithinTwoSeconds) {
  TScriptedPeer peer([&](TPeerSession& s) {
    Greet(s);
    s.StaySilent(5s);
  });
  StartSend(peer);
  ASSERT_TRUE(RunUntil([&] { return peer.Received().find("RSET") != std::string::npos; }, 10s));
  QString asked;
  {
    const TModalGuard no = WhenModal([&](QWidget*) {
      asked = Question->Lbl_Mesaj->text();
      QTest::mouseClick(Question->BitBtn2, Qt::LeftButton);
    });
    EXPECT_FALSE(Window->close());
  }
  EXPECT_EQ(asked, QString::fromUtf8("Gönderim sürüyor. İptal edilip çıkılsın mı?"));
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Window->Form().Sending());
  const TModalGuard yes = WhenModal([&](QWidget*) { QTest::mouseClick(Question->BitBtn1, Qt::LeftButton); });
  const auto closing = Clock::now();
  EXPECT_TRUE(Window->close());
  EXPECT_LT(Clock::now() - closing, 2s);
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(peer.Wait(10s));
}

}  // namespace
