// The main window on the offscreen platform: controls and captions, colours, the keyboard
// order, the memos' line counting, the status box, the text conversion at the boundary,
// a warning shown through the real dialog, and failures reaching the error report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "MailerWindow.h"
#include "MesajDialogs.h"
#include "QtTestApp.h"
#include "WindowFixture.h"

namespace {

using F = TMailerField;

// The window, its dialogs and the test's home folder come from TWindowFixture. A test calls
// ShowWindow itself where it needs the focus, a real click or a close; the others read the
// controls of a window they have not shown.
class WindowTest : public TWindowFixture {
protected:
  // Returns the first label whose whole text matches, or nullptr. findChildren also goes down into
  // nested widgets, so labels inside the panels are found without naming their parent.
  QLabel* LabelWithText(const QString& text) {
    for (QLabel* label : Window->findChildren<QLabel*>()) {
      if (label->text() == text) return label;
    }
    return nullptr;
  }
};

TEST_F(WindowTest, WindowLooksAsDefined) {
  EXPECT_EQ(Window->objectName(), "MailerForm");
  // The leading spaces are part of the title, and the comparison is exact.
  EXPECT_EQ(Window->windowTitle(), QString::fromUtf8("         E - Mail Gönderme Programı"));
  EXPECT_EQ(Window->size(), QSize(749, 630));
  EXPECT_FALSE(Window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(Window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(Window->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(Window->palette().color(QPalette::Window), QColor(0xEC, 0xE9, 0xD8));
  EXPECT_EQ(Window->pnlTop->width(), 193);
  EXPECT_EQ(Window->pnlBottom->width(), 531);
  EXPECT_EQ(Window->pnlTop->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(Window->pnlBottom->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(Window->StatusMemo->palette().color(QPalette::Text), QColor(0xA8, 0, 0));
  EXPECT_TRUE(Window->StatusMemo->isReadOnly());
}

TEST_F(WindowTest, EveryCaptionAndLabelIsExact) {
  // Spaces count as well: the seventh caption ends in one and would not be found without it.
  const char* const captions[] = {"Host (SMTP server)",
                                  "Kimden",
                                  "Kime Gönderilecek",
                                  "Mailin Gönd. Adres ( BCC ) :",
                                  "(E-Mail adreslerini alt alta yazınız.)",
                                  "Gönderilecek Dosyayı Ekleyiniz",
                                  "Dosya nın Yeni Adı (Değiştirmek isterseniz) ",
                                  "( Dosya Adı Değiştirilecekse Yeni Adını Yazınız.)",
                                  "Konu",
                                  "Not , Mesaj ekleyebilirsiniz."};
  for (const char* caption : captions) EXPECT_NE(LabelWithText(QString::fromUtf8(caption)), nullptr) << caption;
  EXPECT_EQ(Window->btnSendMail->text(), QString::fromUtf8("Mail Gönder"));
  EXPECT_EQ(Window->btnAttachment->text(), ". . .");
  EXPECT_EQ(Window->BitBtn1->text(), QString::fromUtf8("BANKA DİSKETİ HAZIRLA"));
  // isHidden rather than isVisible: in a window that has not been shown, isVisible is false for
  // every child, so it could not tell a control hidden on purpose from the rest.
  EXPECT_TRUE(Window->BitBtn1->isHidden());
  EXPECT_EQ(Window->Panel4->text(), QString::fromUtf8("BAĞLANTI YAPILIYOR LÜTFEN BEKLEYİNİZ."));
  EXPECT_TRUE(Window->Panel4->isHidden());
  EXPECT_EQ(Window->Panel4->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x00));
  // The busy notice lies over the upper part of the body box.
  EXPECT_TRUE(Window->Body->geometry().contains(Window->Panel4->geometry().topLeft()));
  // Geometries are relative to the parent widget, so these comparisons hold only while Panel4 and
  // Body share one.
  EXPECT_LT(Window->Panel4->geometry().bottom(), Window->Body->geometry().center().y());
  EXPECT_EQ(Window->StatusMemo->toPlainText(), "Durum ...\n");
}

TEST_F(WindowTest, TabWalksTheKeyboardOrderThroughTheMemos) {
  ShowWindow();
  EXPECT_EQ(QApplication::focusWidget(), Window->ledHost);
  // The list starts after ledHost, which has the focus at first, and ends with it, so the eleven
  // steps close the ring. Each Tab goes to whatever has the focus then, so one wrong stop also
  // shifts the steps after it.
  QWidget* const order[] = {Window->ledFrom, Window->ledTo, Window->btnSendMail, Window->StatusMemo, Window->Memo2,
                            Window->ledAttachment, Window->btnAttachment, Window->Body, Window->ledSubject, Window->Edit2,
                            Window->ledHost};
  for (QWidget* expected : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected) << qPrintable(expected->objectName());
  }
  // A plain text edit takes Tab as a character by default. If the memo did so here, the focus
  // would stay in it and it would hold a tab.
  EXPECT_TRUE(Window->Memo2->toPlainText().isEmpty());
}

TEST_F(WindowTest, TypedTextReachesTheLogicInUtf8) {
  // The text covers UTF-8 lengths of two bytes (ş, ğ), three (日) and four (😀, a surrogate pair
  // inside QString). The lines after the next one check the way back, from UTF-8 into the control.
  Window->ledSubject->setText(QString::fromUtf8("Şirket ğünü 日 😀"));
  EXPECT_EQ(Window->FieldText(F::ledSubject), "Şirket ğünü 日 😀");
  Window->SetFieldText(F::ledAttachment, "отчет.txt");
  EXPECT_EQ(Window->ledAttachment->text(), QString::fromUtf8("отчет.txt"));
}

TEST_F(WindowTest, MemosCountLinesAsTheWindowsMemoControlDoes) {
  // A final line break ends its line and opens no new one: "a\n" is 1 line, though the control's
  // document has two blocks, and "a\n\n" is 2. A line holding just a space counts, and so does an
  // empty line in the middle.
  const std::pair<const char*, int> cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\n\n", 2}, {" \n", 1}, {"a\n\nb", 3}};
  for (const auto& [text, lines] : cases) {
    Window->Memo2->setPlainText(QString::fromUtf8(text));
    EXPECT_EQ(Window->BlindCopyLineCount(), lines) << testing::PrintToString(text);
  }
  Window->Memo2->setPlainText("a\n\n  b  \n");
  // The index starts at 0, so 2 is the third line, after "a" and the empty one. Its spaces are
  // kept; trimming is not done at this level.
  EXPECT_EQ(Window->BlindCopyLine(2), "  b  ");
  Window->Body->setPlainText(QString::fromUtf8("bir\niki\n"));
  // Lines are joined with CRLF and the final break is dropped.
  EXPECT_EQ(Window->BodyText(), "bir\r\niki");
}

TEST_F(WindowTest, StatusLinesGoOnTop) {
  // Without this the initial "Durum ..." line would still stand below the inserted ones.
  Window->ClearStatus();
  Window->InsertStatusLine("Status: Connecting to 127.0.0.1.");
  // A text of several lines goes in as one block: its lines keep their own order above the older
  // entry, CRLF becomes a plain break, and the space before "1_" stays.
  Window->InsertStatusLine("HATA VAR:no such user\r\ntry another\r\n 1_ x");
  EXPECT_EQ(Window->StatusMemo->toPlainText(),
            "HATA VAR:no such user\ntry another\n 1_ x\nStatus: Connecting to 127.0.0.1.\n");
}

TEST_F(WindowTest, PickerOpensOnTheStagingFolderWithTheTextPatternAndAllFiles) {
  ShowWindow();
  Window->ledAttachment->setText("before");
  QString folder;
  QStringList filters;
  bool fileMustExist = false;
  // The handler has to be in place before the click, because the picker runs its own event loop
  // and the click returns only after it is closed. With another kind of modal the values above
  // keep their defaults and the expectations fail.
  const TModalGuard guard = WhenModal([&](QWidget* modal) {
    auto* picker = qobject_cast<QFileDialog*>(modal);
    if (picker == nullptr) return;
    folder = picker->directory().absolutePath();
    filters = picker->nameFilters();
    fileMustExist = picker->fileMode() == QFileDialog::ExistingFile;
    picker->reject();
  });
  QTest::mouseClick(Window->btnAttachment, Qt::LeftButton);
  EXPECT_EQ(folder, QString::fromStdString(Home.Staging()));
  EXPECT_EQ(filters, (QStringList{"*.txt", QString::fromUtf8("Tüm dosyalar (*)")}));
  EXPECT_TRUE(fileMustExist);
  EXPECT_EQ(Window->ledAttachment->text(), "before");  // cancelled: unchanged
}

TEST_F(WindowTest, EmptyHostIsWarnedInTheMessageDialogAndFocused) {
  ShowWindow();
  // The focus is moved off ledHost, where it is at first; otherwise the focus check at the end
  // would hold even if the warning moved nothing.
  Window->ledFrom->setFocus();
  QString title, text;
  const TModalGuard guard = WhenModal([&](QWidget* modal) {
    title = modal->windowTitle();
    text = Message.Lbl_Mesaj->text();
    // Closes the dialog, which lets the click below return.
    QTest::keyClick(modal, Qt::Key_Return);
  });
  QTest::mouseClick(Window->btnSendMail, Qt::LeftButton);
  EXPECT_EQ(title, "UYARI");
  EXPECT_EQ(text, QString::fromUtf8("Gönderilecek Mail Server Adını Yazıp Tekrar Deneyiniz."));
  EXPECT_EQ(Window->focusWidget(), Window->ledHost);
  EXPECT_EQ(Window->Form().SendOutcome, TSendOutcome::soWarning);
}

TEST_F(WindowTest, HayirLeavesEverythingAsItWas) {
  ShowWindow();
  // All four fields are filled so that the send gets past its warnings and reaches the question.
  Window->ledHost->setText("127.0.0.1");
  Window->ledFrom->setText("a@b");
  Window->ledTo->setText("c@d");
  Window->ledSubject->setText("s");
  const TModalGuard guard = WhenModal([&](QWidget*) { QTest::mouseClick(Question->BitBtn2, Qt::LeftButton); });
  QTest::mouseClick(Window->btnSendMail, Qt::LeftButton);
  EXPECT_EQ(Window->Form().SendOutcome, TSendOutcome::soNotConfirmed);
  // Still the initial text: a refused send neither clears the status box nor adds to it.
  EXPECT_EQ(Window->StatusMemo->toPlainText(), "Durum ...\n");
  EXPECT_TRUE(Window->Panel4->isHidden());
}

TEST_F(WindowTest, UnhandledFailureOfTheSendIsReportedAndTheWindowGoesOn) {
  ShowWindow();
  std::vector<std::string> reports;
  TPostaciApplication& app = QtTestApp();
  const auto previous = app.ShowErrorReport;
  // The application object is shared between tests, while this handler refers to a local vector,
  // so the previous handler must be back before the test returns.
  app.ShowErrorReport = [&](const std::string& message) { reports.push_back(message); };
  Window->ledHost->setText("127.0.0.1");
  Window->ledFrom->setText("a@b");
  // The second @ lies outside the angle brackets, which is what the reported message is about. The
  // failure comes after the confirmation, not as a warning before it.
  Window->ledTo->setText("<a@x> b@y");
  Window->ledSubject->setText(QString::fromUtf8("Konu ş"));
  const TModalGuard guard = WhenModal([&](QWidget*) { QTest::mouseClick(Question->BitBtn1, Qt::LeftButton); });
  QTest::mouseClick(Window->btnSendMail, Qt::LeftButton);
  // Put back before the first ASSERT, since a failing ASSERT leaves the function at once.
  app.ShowErrorReport = previous;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "@ Outside address");
  EXPECT_EQ(Window->ledTo->text(), "<a@x> b@y");
  EXPECT_EQ(Window->ledSubject->text(), QString::fromUtf8("Konu ş"));
  EXPECT_TRUE(Window->isVisible());
  // The busy notice was already up when the failure came, and it stays up.
  EXPECT_FALSE(Window->Panel4->isHidden());
}

TEST_F(WindowTest, ClosingWritesTheSettingsAndAFailedWriteKeepsTheWindowOpenOnce) {
  ShowWindow();
  Window->ledHost->setText(QString::fromUtf8("sunucu.örnek"));
  EXPECT_TRUE(Window->close());
  // The ö is written as the single byte F6, not as UTF-8. The escape ends there because r is not a
  // hex digit. Empty fields still get their keys.
  EXPECT_EQ(pstest::ReadTextFile(Home.Work / "postaci.ini"), "[SMTP]\r\nHost=sunucu.\xf6rnek\r\n[MAIL]\r\nFrom=\r\nTo=\r\n");

  std::vector<std::string> reports;
  TPostaciApplication& app = QtTestApp();
  const auto previous = app.ShowErrorReport;
  app.ShowErrorReport = [&](const std::string& message) { reports.push_back(message); };
  // The window already exists, so this works only because the settings path is taken from Files at
  // closing time.
  Files.Executable = Home.Work / "missing/postaci";
  pstest::WriteTextFile(Home.Work / "missing", "");  // a file where the settings folder would be made
  // The successful close above hid the window, so it is shown again for the failing one.
  ShowWindow();
  EXPECT_FALSE(Window->close());
  EXPECT_TRUE(Window->isVisible());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], testing::HasSubstr("missing/postaci.ini"));
  EXPECT_TRUE(Window->close());  // a second failure closes it anyway
  app.ShowErrorReport = previous;
  // The second failure is reported too, but it no longer holds the window open, so a folder that
  // cannot be written does not trap the user.
  EXPECT_EQ(reports.size(), 2u);
}

}  // namespace
