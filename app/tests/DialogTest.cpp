// The message and yes/no dialogs on the offscreen platform: captions, sizes, answers by
// button, Enter, Escape and closing; and the application's error report.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "PsCodePage.h"
#include "MesajDialogs.h"
#include "QtTestApp.h"

namespace {

class DialogTest : public testing::Test {
protected:
  // Qt needs an application object before the first widget is built, so each test asks for it
  // here.
  void SetUp() override { QtTestApp(); }
};

TEST_F(DialogTest, MessageDialogLooksAsDefined) {
  TFrmMesaj dialog;
  EXPECT_EQ(dialog.windowTitle(), "Mesaj");
  EXPECT_EQ(dialog.size(), QSize(581, 160));
  EXPECT_EQ(dialog.Lbl_Mesaj->text(), "Lbl_Mesaj");
  EXPECT_EQ(dialog.Lbl_Mesaj->geometry(), QRect(0, 24, 577, 73));
  EXPECT_TRUE(dialog.Lbl_Mesaj->wordWrap());
  EXPECT_EQ(dialog.BitBtn1->text(), "Tamam");
  EXPECT_EQ(dialog.BitBtn1->geometry(), QRect(239, 114, 94, 33));
  EXPECT_TRUE(dialog.BitBtn1->isDefault());
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  dialog.SetText("UYARI", "Gönderilecek Mail Server Adını Yazıp Tekrar Deneyiniz.");
  EXPECT_EQ(dialog.windowTitle(), "UYARI");
  EXPECT_EQ(dialog.Lbl_Mesaj->text(), QString::fromUtf8("Gönderilecek Mail Server Adını Yazıp Tekrar Deneyiniz."));
}

TEST_F(DialogTest, QuestionDialogLooksAsDefined) {
  std::string answer;
  TFrmMesajYN dialog(answer);
  EXPECT_EQ(dialog.windowTitle(), "Mesaj");
  EXPECT_EQ(dialog.size(), QSize(463, 160));
  EXPECT_EQ(dialog.Lbl_Mesaj->geometry(), QRect(0, 24, 465, 73));
  EXPECT_EQ(dialog.BitBtn1->text(), "Evet");
  EXPECT_EQ(dialog.BitBtn1->geometry(), QRect(61, 106, 94, 39));
  EXPECT_EQ(dialog.BitBtn2->text(), QString::fromUtf8("Hayır"));
  EXPECT_EQ(dialog.BitBtn2->geometry(), QRect(312, 106, 94, 39));
  EXPECT_EQ(dialog.BitBtn1->nextInFocusChain(), dialog.BitBtn2);
}

TEST_F(DialogTest, MessageDialogClosesOnEnterAndIgnoresEscape) {
  TFrmMesaj dialog;
  bool stillOpenAfterEscape = false;
  // The callback is registered before exec, which does not return until the dialog closes; its
  // last key has to close the dialog.
  const TModalGuard guard = WhenModal([&](QWidget* modal) {
    QTest::keyClick(modal, Qt::Key_Escape);
    stillOpenAfterEscape = modal->isVisible();
    QTest::keyClick(modal, Qt::Key_Return);
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(stillOpenAfterEscape);
}

// One opening of the yes/no dialog: the keys pressed (or a close when none), the answer.
std::string Ask(TFrmMesajYN& dialog, std::string& answer, std::function<void(QWidget*)> user) {
  // The named guard lives until Ask returns, so it covers the whole exec. The answer passed in
  // must be the string the dialog was built with, because the dialog writes its result there.
  const TModalGuard guard = WhenModal(std::move(user));
  dialog.exec();
  return answer;
}

TEST_F(DialogTest, EnterOnFirstShowingAnswersEvet) {
  std::string answer = "x";
  TFrmMesajYN dialog(answer);
  EXPECT_EQ(Ask(dialog, answer, [](QWidget* modal) { QTest::keyClick(modal->focusWidget(), Qt::Key_Return); }), "E");
}

TEST_F(DialogTest, EveryCloseButEvetLeavesH) {
  std::string answer;
  TFrmMesajYN dialog(answer);
  bool openAfterEscape = false;
  // Leaves "E" in answer, so the "H" expected from the next opening must have been written by that
  // opening.
  EXPECT_EQ(Ask(dialog, answer, [&](QWidget* modal) { QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton); (void)modal; }), "E");
  // Escape does nothing; closing the window leaves "H" although the last answer was "E".
  EXPECT_EQ(Ask(dialog, answer,
                [&](QWidget* modal) {
                  QTest::keyClick(modal, Qt::Key_Escape);
                  openAfterEscape = modal->isVisible();
                  modal->close();
                }),
            "H");
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(Ask(dialog, answer, [&](QWidget*) { QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton); }), "H");
}

TEST_F(DialogTest, FocusStartsOnTheButtonPressedLast) {
  std::string answer;
  TFrmMesajYN dialog(answer);
  Ask(dialog, answer, [&](QWidget*) {
    // keyClick sends the key straight to the given widget and does not move the focus, so the
    // focus is set by hand first.
    dialog.BitBtn2->setFocus();
    QTest::keyClick(dialog.BitBtn2, Qt::Key_Space);
  });
  ASSERT_EQ(answer, "H");
  // Enter goes to whichever button has the focus when the same dialog opens again; on "Evet" it
  // would answer "E".
  EXPECT_EQ(Ask(dialog, answer, [](QWidget* modal) { QTest::keyClick(modal->focusWidget(), Qt::Key_Return); }), "H");
}

TEST_F(DialogTest, LongTextWrapsAndTheWindowKeepsItsSize) {
  TFrmMesaj dialog;
  const std::string longText(400, 'a');
  // 60 + 1 + 50 + 1 + 70 = 182 characters with two blanks, the places where the label can break
  // the text.
  dialog.SetText("UYARI", std::string(60, 'k') + " " + longText.substr(0, 50) + " " + std::string(70, 'z'));
  dialog.show();
  EXPECT_EQ(dialog.size(), QSize(581, 160));
  const QFontMetrics metrics(dialog.Lbl_Mesaj->font());
  EXPECT_GT(dialog.Lbl_Mesaj->heightForWidth(577), metrics.height());
  dialog.close();
}

TEST_F(DialogTest, ErrorReportShowsAnUncaughtFailureAndTheProgramGoesOn) {
  std::vector<std::string> reports;
  TPostaciApplication& app = QtTestApp();
  const auto previous = app.ShowErrorReport;
  app.ShowErrorReport = [&](const std::string& message) { reports.push_back(message); };
  bool after = false;
  // Thrown from inside the event loop, where no caller in the test could catch it. The next timer
  // is due 10 ms later and sets after only if the loop outlives the exception.
  QTimer::singleShot(0, [] { throw std::runtime_error("@ Outside address"); });
  QTimer::singleShot(10, [&] { after = true; });
  QTimer guard;
  guard.setSingleShot(true);
  // Bounds the loop below to about 5 seconds, so a failure shows as after being false and not as a
  // hang.
  guard.start(5000);
  while (!after && guard.isActive()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // Restored before the checks: the handler refers to the local reports, and ASSERT_EQ leaves the
  // test at once on failure.
  app.ShowErrorReport = previous;
  EXPECT_TRUE(after);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "@ Outside address");
}

}  // namespace
