// "Parolayı hatırla" in the Qt window's settings dialog against the machine's store, as
// POSTACI_TEST_STORE says it is: "present" (a private Secret Service) or "absent" (no D-Bus
// session); unset, every test is skipped, so no run touches the user's own store. The box
// is opened from the main window's button; its value goes into the settings file only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "MailerWindow.h"
#include "QtTestApp.h"
#include "SettingsDialog.h"

namespace {

using testing::HasSubstr;

class WindowRememberTest : public testing::Test {
protected:
  void SetUp() override {
    const char* expected = std::getenv("POSTACI_TEST_STORE");
    if (expected == nullptr) GTEST_SKIP() << "POSTACI_TEST_STORE is not set";
    Present = std::string(expected) == "present";
    Window = std::make_unique<TMailerWindow>(Files);
  }

  struct TShown {
    bool Checked = false;
    bool Enabled = false;
    bool NoteHidden = false;
    QString Note;
  };
  // Opens the dialog with the button, notes how the box shows, lets change act and presses
  // "Tamam".
  TShown OpenSettings(const std::function<void(TFrmAyarlar&)>& change = {}) {
    TShown shown;
    const TModalGuard guard = WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TFrmAyarlar*>(modal);
      if (dialog == nullptr) return;
      shown = {dialog->chkRememberPassword->isChecked(), dialog->chkRememberPassword->isEnabled(),
               dialog->lblRememberNote->isHidden(), dialog->lblRememberNote->text()};
      if (change) change(*dialog);
      QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(Window->btnSettings, Qt::LeftButton);
    return shown;
  }

  std::string CloseAndReadSettings() {
    Window->close();
    return pstest::ReadTextFile(Home.Work / "postaci.ini");
  }

  TPostaciApplication& App = QtTestApp();
  TTestHome Home;
  TTestFiles Files{Home.Work / "postaci"};
  std::unique_ptr<TMailerWindow> Window;
  bool Present = false;
};

TEST_F(WindowRememberTest, TheBoxIsOffAtFirstAndItsValueIsKeptInTheSettingsFile) {
  if (!Present) GTEST_SKIP() << "no credential store here";
  const TShown first = OpenSettings([](TFrmAyarlar& dialog) {
    dialog.edtUser->setText("kullanici");
    ClickBox(*dialog.chkRememberPassword);
  });
  EXPECT_FALSE(first.Checked);
  EXPECT_TRUE(first.Enabled);
  EXPECT_TRUE(first.NoteHidden);
  EXPECT_TRUE(Window->Form().SmtpSettings().RememberPassword);
  EXPECT_THAT(CloseAndReadSettings(), HasSubstr("User=kullanici\r\nRememberPassword=1\r\n"));

  Window = std::make_unique<TMailerWindow>(Files);
  const TShown again = OpenSettings(
      [](TFrmAyarlar& dialog) { ClickBox(*dialog.chkRememberPassword); });
  EXPECT_TRUE(again.Checked);
  EXPECT_TRUE(again.Enabled);
  EXPECT_THAT(CloseAndReadSettings(), HasSubstr("RememberPassword=0\r\n"));
}

// The box turned on in an earlier session stays on in the file, though it cannot be used now.
TEST_F(WindowRememberTest, WithoutAStoreTheBoxIsDisabledWithItsReason) {
  if (Present) GTEST_SKIP() << "a credential store is here";
  const TShown off = OpenSettings();
  EXPECT_FALSE(off.Checked);
  EXPECT_FALSE(off.Enabled);
  EXPECT_FALSE(off.NoteHidden);
  EXPECT_TRUE(off.Note.startsWith(QString::fromUtf8("Parola hatırlanamaz: sistemin parola deposuna ulaşılamıyor ("))) <<
      off.Note.toStdString();
  Window.reset();
  pstest::WriteTextFile(Home.Work / "postaci.ini", "[SMTP]\r\nUser=kullanici\r\nRememberPassword=1\r\n");
  Window = std::make_unique<TMailerWindow>(Files);
  const TShown on = OpenSettings();
  EXPECT_TRUE(on.Checked);
  EXPECT_FALSE(on.Enabled);
  EXPECT_THAT(CloseAndReadSettings(), HasSubstr("RememberPassword=1\r\n"));
}

}  // namespace
