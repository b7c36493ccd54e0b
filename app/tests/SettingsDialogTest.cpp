// The settings dialog "Ayarlar" on the offscreen platform: its captions and fields, the
// settings it shows and gives back, the button beside the host's caption that opens it
// from the main window, the keys kept across a restart of the window, and the password
// asked without showing it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "MailerWindow.h"
#include "PsCodePage.h"
#include "QtTestApp.h"
#include "SettingsDialog.h"

namespace {

// The captions the dialog shows (a label hidden until it has something to say is none).
QStringList Captions(const QWidget& widget) {
  QStringList captions;
  for (const QLabel* label : widget.findChildren<QLabel*>()) {
    // isHidden() is true here only for labels hidden explicitly. isVisible() would be false for
    // every label of a dialog that has not been shown, and the list would come out empty.
    if (!label->isHidden()) captions << label->text();
  }
  return captions;
}

class SettingsDialogTest : public testing::Test {
protected:
  // Qt needs the application object before the first widget. As a base class member it exists
  // before a derived fixture builds its window.
  TPostaciApplication& App = QtTestApp();
};

TEST_F(SettingsDialogTest, DialogLooksAsDefined) {
  TFrmAyarlar dialog;
  EXPECT_EQ(dialog.windowTitle(), "Ayarlar");
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_THAT(Captions(dialog), testing::UnorderedElementsAre("Port", QString::fromUtf8("Güvenlik"),
                                                              QString::fromUtf8("Kullanıcı Adı"), "Parola",
                                                              QString::fromUtf8("Sertifika Dosyası")));
  ASSERT_EQ(dialog.cmbSecurity->count(), 3);
  EXPECT_EQ(dialog.cmbSecurity->itemText(0), "Yok");
  EXPECT_EQ(dialog.cmbSecurity->itemText(1), "STARTTLS");
  EXPECT_EQ(dialog.cmbSecurity->itemText(2), "SSL/TLS");
  EXPECT_EQ(dialog.edtPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.chkRememberPassword->text(), QString::fromUtf8("Parolayı hatırla"));
  EXPECT_FALSE(dialog.chkRememberPassword->isChecked());
  EXPECT_EQ(dialog.btnOk->text(), "Tamam");
  EXPECT_EQ(dialog.btnCancel->text(), QString::fromUtf8("İptal"));
}

TEST_F(SettingsDialogTest, TabWalksTheFieldsInOrder) {
  TFrmAyarlar dialog;
  dialog.show();
  // Without an active window QApplication::focusWidget() is null, so the walk starts only once
  // activation is confirmed.
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 5000));
  EXPECT_EQ(QApplication::focusWidget(), dialog.edtPort);
  // The last entry is the port field again: the order must close into a ring.
  QWidget* const order[] = {dialog.cmbSecurity, dialog.edtUser, dialog.edtPassword, dialog.edtCAFile,
                            dialog.btnCAFile,   dialog.chkRememberPassword, dialog.btnOk, dialog.btnCancel,
                            dialog.edtPort};
  for (QWidget* expected : order) {
    // The key goes to whichever widget has the focus now, so each step continues from where the
    // previous one really ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected) << qPrintable(expected->objectName());
  }
}

TEST_F(SettingsDialogTest, ShowsAndGivesBackTheSettings) {
  TFrmAyarlar dialog;
  // The port differs from the usual ones and the texts hold Turkish letters, so a port replaced by
  // the mode's default or a wrong text conversion would show up in the round trip.
  const TSmtpSettings settings{2465, seTls, "gülşen", "/etc/ssl/özel.pem"};
  dialog.Load(settings);
  EXPECT_EQ(dialog.edtPort->text(), "2465");
  EXPECT_EQ(dialog.cmbSecurity->currentText(), "SSL/TLS");
  EXPECT_EQ(dialog.edtUser->text(), QString::fromUtf8("gülşen"));
  EXPECT_EQ(dialog.edtCAFile->text(), QString::fromUtf8("/etc/ssl/özel.pem"));
  EXPECT_TRUE(dialog.edtPassword->text().isEmpty());
  EXPECT_EQ(dialog.Settings(), settings);
  // No value means that nothing was typed; Load has no password to show, so the field starts
  // empty.
  EXPECT_FALSE(dialog.Password().has_value());

  // An empty port is the mode's usual one, shown as the placeholder.
  dialog.edtPort->clear();
  // Index 1 is STARTTLS. Its 587 appears only as the placeholder, while Settings() keeps 0, so the
  // stored choice stays "the usual port" and not a fixed number.
  dialog.cmbSecurity->setCurrentIndex(1);
  EXPECT_EQ(dialog.edtPort->placeholderText(), "587");
  EXPECT_EQ(dialog.Settings().Port, 0);
  EXPECT_EQ(dialog.Settings().Security, seStartTls);
  QTest::keyClicks(dialog.edtPassword, QString::fromUtf8("Çok-Gizli"));
  EXPECT_EQ(dialog.Password(), "Çok-Gizli");
  // The port field takes digits only.
  dialog.edtPort->clear();
  QTest::keyClicks(dialog.edtPort, "5x87");
  EXPECT_EQ(dialog.edtPort->text(), "587");
}

// "Parolayı hatırla" as loaded: usable or not, the box gives back the value it was loaded
// with unless the user changes it; without a store it is disabled and says why.
struct TRememberRow {
  bool Remembered;
  bool StoreUsable;
};
class RememberBoxTest : public SettingsDialogTest, public testing::WithParamInterface<TRememberRow> {};

TEST_P(RememberBoxTest, DisabledWithItsReasonOnlyWithoutAStore) {
  const TRememberRow row = GetParam();
  const std::string reason = "Parola hatırlanamaz: sistemin parola deposuna ulaşılamıyor (no D-Bus session).";
  TFrmAyarlar dialog;
  TSmtpSettings settings{0, seStartTls, "kullanici", ""};
  settings.RememberPassword = row.Remembered;
  dialog.Load(settings, row.StoreUsable ? std::nullopt : std::optional<std::string>(reason));
  EXPECT_EQ(dialog.chkRememberPassword->isChecked(), row.Remembered);
  EXPECT_EQ(dialog.chkRememberPassword->isEnabled(), row.StoreUsable);
  EXPECT_EQ(dialog.lblRememberNote->isHidden(), row.StoreUsable);
  EXPECT_EQ(dialog.lblRememberNote->text(), row.StoreUsable ? QString() : QString::fromUtf8(reason));
  EXPECT_EQ(dialog.Settings(), settings);
  if (!row.StoreUsable) return;
  // The dialog is shown first so that the box has its laid-out size, from which ClickBox takes the
  // height of the click.
  dialog.show();
  ClickBox(*dialog.chkRememberPassword);
  EXPECT_EQ(dialog.Settings().RememberPassword, !row.Remembered);
  // A second load with the store gone hides nothing it showed before.
  dialog.Load(settings, reason);
  EXPECT_FALSE(dialog.chkRememberPassword->isEnabled());
  EXPECT_FALSE(dialog.lblRememberNote->isHidden());
}

// All four combinations of the two flags; the last one, remembered but without a store, checks
// that a disabled box does not lose the loaded choice.
INSTANTIATE_TEST_SUITE_P(Rows, RememberBoxTest,
                         testing::Values(TRememberRow{false, true}, TRememberRow{true, true},
                                         TRememberRow{false, false}, TRememberRow{true, false}));

// Each test gets its own home folder and a real main window. The program path given to Files puts
// the settings file at postaci.ini in the home's work folder.
class WindowSettingsTest : public SettingsDialogTest {
protected:
  WindowSettingsTest() : Files(Home.Work / "postaci") { OpenWindow(); }

  // Called again, this stands for a restart: the new window is built first and the old one
  // destroyed after it, so a test closes the old window beforehand to have its settings written.
  void OpenWindow() { Window = std::make_unique<TMailerWindow>(Files); }

  // Opens the dialog with the button, lets fill change it and presses "Tamam".
  void ChangeSettings(const std::function<void(TFrmAyarlar&)>& fill) {
    // The guard must be in place before the click, because the click does not return while the
    // dialog is open; the guard's timer fires inside the dialog's own event loop. Capturing fill
    // by reference is fine, as the guard ends with this function. If another dialog appears, the
    // action does nothing and the deadline closes it.
    const TModalGuard guard = WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TFrmAyarlar*>(modal);
      if (dialog == nullptr) return;
      fill(*dialog);
      QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(Window->btnSettings, Qt::LeftButton);
  }

  // The declaration order matters: Files takes its path from Home, and Window uses Files, so
  // Window is built last and destroyed first.
  TTestHome Home;
  TTestFiles Files;
  std::unique_ptr<TMailerWindow> Window;
};

TEST_F(WindowSettingsTest, ButtonSitsBesideTheHostCaptionOutsideTheTabOrder) {
  EXPECT_EQ(Window->btnSettings->text(), "&Ayarlar");
  EXPECT_EQ(Window->btnSettings->parentWidget(), Window->pnlTop);
  // NoFocus keeps the button out of the Tab walk and also stops a click from taking the focus from
  // a field.
  EXPECT_EQ(Window->btnSettings->focusPolicy(), Qt::NoFocus);
  const QRect button = Window->btnSettings->geometry();
  EXPECT_LE(button.bottom(), Window->ledHost->geometry().top());
  EXPECT_LE(button.right(), Window->ledHost->geometry().right());
}

TEST_F(WindowSettingsTest, SettingsKeptAcrossARestartWithoutThePassword) {
  ChangeSettings([](TFrmAyarlar& dialog) {
    dialog.cmbSecurity->setCurrentIndex(1);
    dialog.edtUser->setText("kullanici");
    QTest::keyClicks(dialog.edtPassword, "Gizli-Parola");
    dialog.edtCAFile->setText("/etc/ssl/ca.pem");
  });
  // The port was left empty, so the form resolves it from STARTTLS to 587.
  EXPECT_EQ(Window->Form().SendPort, 587);
  EXPECT_EQ(Window->Form().Access.Password, "Gizli-Parola");
  // Closing writes the file, so it comes before both the reading below and the second window.
  Window->close();
  const std::string written = pstest::ReadTextFile(Home.Work / "postaci.ini");
  EXPECT_THAT(written, testing::HasSubstr("Security=starttls\r\nUser=kullanici\r\nCAFile=/etc/ssl/ca.pem\r\n"));
  EXPECT_THAT(written, testing::Not(testing::HasSubstr("Gizli-Parola")));

  OpenWindow();
  // The port comes back as 0, not 587: the file keeps the choice, not the number resolved from it.
  EXPECT_EQ(Window->Form().SmtpSettings(), (TSmtpSettings{0, seStartTls, "kullanici", "/etc/ssl/ca.pem"}));
  // The remember box was left unticked, so the password lived only in the first window's form.
  EXPECT_FALSE(Window->Form().Access.Password.has_value());
  QString shownUser;
  ChangeSettings([&](TFrmAyarlar& dialog) { shownUser = dialog.edtUser->text(); });
  EXPECT_EQ(shownUser, "kullanici");
}

TEST_F(WindowSettingsTest, CancelChangesNothing) {
  const TModalGuard guard = WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<TFrmAyarlar*>(modal);
    if (dialog == nullptr) return;
    // A field is changed before cancelling, so that there is something to discard; an untouched
    // dialog would prove nothing.
    dialog->cmbSecurity->setCurrentIndex(2);
    QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
  });
  QTest::mouseClick(Window->btnSettings, Qt::LeftButton);
  EXPECT_EQ(Window->Form().SmtpSettings(), TSmtpSettings{});
  EXPECT_EQ(Window->Form().SendPort, 25);
}

TEST_F(WindowSettingsTest, PasswordIsAskedWithoutShowingIt) {
  // Starts as Normal, so the check below fails if the action never ran.
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  const TModalGuard answer = WhenModal([&](QWidget* modal) {
    auto* ask = qobject_cast<QInputDialog*>(modal);
    if (ask == nullptr) return;
    echo = ask->textEchoMode();
    ask->setTextValue(QString::fromUtf8("Parola-ğ"));
    ask->accept();
  });
  EXPECT_EQ(Window->AskPassword("kullanici"), "Parola-ğ");
  EXPECT_EQ(echo, QLineEdit::Password);
  // Rejecting gives no value, which keeps a cancelled question apart from an empty password. The
  // first guard is still alive here: its action has been used up, but its deadline keeps running
  // until the test ends.
  const TModalGuard cancel = WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  EXPECT_FALSE(Window->AskPassword("kullanici").has_value());
}

}  // namespace
