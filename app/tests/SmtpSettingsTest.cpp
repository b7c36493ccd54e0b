// The settings dialog's keys in the settings file: a file of today reads as today's
// behaviour and is written back unchanged; the new keys survive a restart; the password
// is never written; odd values read safely.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "PsCodePage.h"
#include "PsCoder3to4.h"
#include "SmtpAccess.h"

#include "FakeMailerView.h"
#include "MailerForm.h"
#include "SmtpSettings.h"
#include "PsTempFolder.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// One run of the window's logic: created (settings loaded) and, on Close, closed (saved).
struct TRun {
  // The member order matters: View and Files are built before Form, which is given both. The
  // settings file belongs to the executable's path, so ".../postaci" leads to ".../postaci.ini"
  // beside it.
  explicit TRun(const std::string& executable) : Files(executable), Form(View, Files) {
    // The view gets its way back to the form before FormCreate runs, so a call from the form to
    // the view during loading finds the pointer set.
    View.Form = &Form;
    Form.FormCreate();
  }
  // Saving is a step of its own. TRun has no destructor that closes the form, so a test that wants
  // the file written has to call this.
  void Close() { Form.FormClose(); }

  TFakeMailerView View;
  TTestFiles Files;
  TMailerForm Form;
};

class SmtpSettingsTest : public testing::Test {
protected:
  std::string Executable() const { return Folder / "postaci"; }
  std::string SettingsFile() const { return Folder / "postaci.ini"; }
  pstest::TTempFolder Folder;
};

// The file holds none of the new keys, so the port falls back to 25 and the other settings equal a
// default TSmtpSettings. The comparison after Close is byte for byte: the comment line, the
// unknown section [Diger] and the CRLF line ends must all come through, and no new key may be
// added.
TEST_F(SmtpSettingsTest, TodaysFileGivesTodaysSendAndIsWrittenBackUnchanged) {
  const std::string today =
      "; elle yazıldı\r\n[SMTP]\r\nHost=mail.ornek.test\r\nTimeout=30\r\n[MAIL]\r\nFrom=ben@ornek.test\r\n"
      "To=sen@ornek.test\r\n[Diger]\r\nx=1\r\n";
  pstest::WriteTextFile(SettingsFile(), today);

  TRun run(Executable());
  EXPECT_EQ(run.Form.SendPort, 25);
  EXPECT_EQ(run.Form.SmtpSettings(), TSmtpSettings{});
  EXPECT_EQ(run.Form.Access.Security, seNone);
  EXPECT_TRUE(run.Form.Access.User.empty());
  run.Close();

  EXPECT_EQ(pstest::ReadTextFile(SettingsFile()), today);
}

TEST_F(SmtpSettingsTest, NewKeysSurviveARestartAndThePasswordIsNeverWritten) {
  {
    // The inner block ends the first run before the second one is created, so the second can learn
    // the settings from the file alone.
    TRun first(Executable());
    first.Form.SetSmtpSettings({2587, seStartTls, "kullanici", "/etc/ssl/ozel-ca.pem"}, "Gizli-Parola");
    EXPECT_EQ(first.Form.SendPort, 2587);
    EXPECT_EQ(first.Form.Access.Password, "Gizli-Parola");
    first.Close();
  }
  const std::string written = pstest::ReadTextFile(SettingsFile());
  EXPECT_THAT(written, HasSubstr("[SMTP]\r\nHost=\r\nPort=2587\r\nSecurity=starttls\r\nUser=kullanici\r\n"
                                 "CAFile=/etc/ssl/ozel-ca.pem\r\n"));
  EXPECT_THAT(written, Not(HasSubstr("Gizli-Parola")));

  TRun second(Executable());
  EXPECT_EQ(second.Form.SmtpSettings(), (TSmtpSettings{2587, seStartTls, "kullanici", "/etc/ssl/ozel-ca.pem"}));
  EXPECT_FALSE(second.Form.Access.Password.has_value());  // asked again in the new run
}

// Port 0 means that no port is set and the mode decides: TLS gives 465 and none gives 25. The
// value "TLS" in capitals also shows that case does not matter when the key is read.
TEST_F(SmtpSettingsTest, PortFollowsTheModeUnlessOneIsSaved) {
  pstest::WriteTextFile(SettingsFile(), "[SMTP]\nHost=h\nSecurity=TLS\n");
  TRun run(Executable());
  EXPECT_EQ(run.Form.SendPort, 465);
  run.Form.SetSmtpSettings({0, seNone, "", ""}, std::nullopt);
  EXPECT_EQ(run.Form.SendPort, 25);
  run.Close();
  // A key the file held is kept, now with the default.
  EXPECT_THAT(pstest::ReadTextFile(SettingsFile()), HasSubstr("Security=none"));
}

// No password in the call (nullopt) keeps the held one while the user stays "birinci". The same
// call with "ikinci" drops it, so a password is not carried over to another account.
TEST_F(SmtpSettingsTest, ChangingTheUserForgetsThePassword) {
  TRun run(Executable());
  run.Form.SetSmtpSettings({0, seTls, "birinci", ""}, "parola-1");
  run.Form.SetSmtpSettings({0, seTls, "birinci", ""}, std::nullopt);
  EXPECT_EQ(run.Form.Access.Password, "parola-1");
  run.Form.SetSmtpSettings({0, seTls, "ikinci", ""}, std::nullopt);
  EXPECT_FALSE(run.Form.Access.Password.has_value());
}

TEST(SmtpSettingsKeys, ValuesReadSafely) {
  // An empty key means no encryption, but a value that is not recognised, such as "ssl" or "yok",
  // reads as STARTTLS. A typing mistake therefore does not turn encryption off.
  const std::pair<const char*, TPsSecurity> modes[] = {{"", seNone},          {"none", seNone}, {" None ", seNone},
                                                       {"starttls", seStartTls}, {"tls", seTls}, {"TLS", seTls},
                                                       {"ssl", seStartTls},  {"yok", seStartTls}};
  for (const auto& [text, mode] : modes) EXPECT_EQ(SecurityFromKeyText(text), mode) << text;
  for (TPsSecurity mode : {seNone, seStartTls, seTls}) EXPECT_EQ(SecurityFromKeyText(SecurityKeyText(mode)), mode);
  // The whole text apart from outer blanks has to be a number from 1 to 65535. Anything else gives
  // 0, the value for no port set: "25x" is not read as 25, and "65536" does not wrap round.
  const std::pair<const char*, int32_t> ports[] = {{"", 0},      {"587", 587}, {" 465 ", 465}, {"0", 0},
                                                   {"65536", 0}, {"25x", 0},   {"-25", 0}};
  for (const auto& [text, port] : ports) EXPECT_EQ(PortFromKeyText(text), port) << text;
}

// A refusal quoting the login shows "***" wherever the password or an answer of the login
// exchange stood; other text stays.
TEST(HideCredentialsTest, EveryQuotedFormOfTheSecretsIsMasked) {
  const TSmtpAccess access{seStartTls, "łukasz用", std::string("gizli Şifre"), ""};
  const std::string plain = TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(std::string("\0łukasz用\0gizli Şifre", 24));
  const std::string user = TPsEncoder::EncodeTextOnce<TPsEncoderMIME>("łukasz用");
  const std::string password = TPsEncoder::EncodeTextOnce<TPsEncoderMIME>("gizli Şifre");
  const std::pair<std::string, std::string> rows[] = {
      {"535 5.7.8 AUTH PLAIN " + plain + " rejected", "535 5.7.8 AUTH PLAIN *** rejected"},
      {"535 bad answer " + user + " then " + password, "535 bad answer *** then ***"},
      {"535 password gizli Şifre wrong", "535 password *** wrong"},
      {"535 password " + Utf8ToAnsi("gizli Şifre") + " wrong", "535 password *** wrong"},
      {"535 authentication failed", "535 authentication failed"},
  };
  for (const auto& [text, shown] : rows) EXPECT_EQ(HideCredentials(access, text), shown) << text;
  EXPECT_EQ(HideCredentials({seStartTls, "", std::nullopt, ""}, "AUTH " + password), "AUTH " + password);
}

}  // namespace
