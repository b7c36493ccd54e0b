// "Parolayı hatırla" against the system's real credential store: the window's logic over
// runs (a new form reading the settings file each time) against a scripted peer that
// accepts or refuses the login. POSTACI_TEST_STORE says what the machine offers:
// "present" (a private Secret Service, or Credential Manager under Wine) or "absent" (no
// D-Bus session); unset, every test is skipped, so no run touches the user's own store.
// POSTACI_TEST_SECRET_TOOL names secret-tool, to see the entry as other clients see it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "CredentialStore.h"
#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "PsClearLoginSmtp.h"
#include "PsTestSmtpPeer.h"

namespace {

using pstest::TPeerStep;
using pstest::TScriptedSmtpPeer;
using testing::HasSubstr;
using testing::Not;
namespace peer = pstest::peer;

const char* StoreExpected() { return std::getenv("POSTACI_TEST_STORE"); }

std::string Base64(const std::string& bytes) {
  static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    out += kTable[(group >> 18) & 63];
    out += kTable[(group >> 12) & 63];
    out += n > 1 ? kTable[(group >> 6) & 63] : '=';
    out += n > 2 ? kTable[group & 63] : '=';
  }
  return out;
}

std::string AuthPlain(const std::string& user, const std::string& password) {
  return "AUTH PLAIN " + Base64(std::string(1, '\0') + user + '\0' + password);
}

// A login over PLAIN that the peer answers with loginReply; a send follows a 235.
std::vector<TPeerStep> LoginScript(const std::string& loginReply) {
  std::vector<TPeerStep> script = peer::Opening("250-peer.test\r\n250 AUTH PLAIN");
  script.push_back(peer::Ok());  // RSET
  script.push_back(peer::Reply(loginReply));
  if (loginReply.rfind("235", 0) != 0) return script;
  script.push_back(peer::Ok());  // MAIL FROM
  script.push_back(peer::Ok());  // RCPT TO
  script.push_back(peer::Reply("354 go on"));
  script.push_back(peer::Ok("250 queued"));
  return script;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

class CredentialStoreTest : public testing::Test {
protected:
  void SetUp() override {
    const char* expected = StoreExpected();
    if (expected == nullptr) GTEST_SKIP() << "POSTACI_TEST_STORE is not set";
    Present = std::string(expected) == "present";
    Files.Executable = Home.Work / "postaci";
    // A user of this test alone, so entries of other tests never meet it.
    User = std::string("kullanici.") + testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    if (StoreExpected() != nullptr && Present) Store().Erase(Key());
  }

  static TCredentialStore& Store() { return DefaultCredentialStore(); }
  TCredentialKey Key(const std::string& host = "127.0.0.1") const { return {User, host, Port}; }

  // One start of the window: a new form reads the settings file.
  struct TRun {
    // A client that logs in without TLS on loopback: the peer speaks no TLS.
    explicit TRun(TTestFiles& files) : Form(View, files, DefaultCredentialStore(), std::make_unique<TClearLoginSMTP>()) {
      View.Form = &Form;
      Form.FormCreate();
      View.FillRequiredFields();
    }
    TFakeMailerView View;
    TMailerForm Form;
  };
  std::unique_ptr<TRun> Start() { return std::make_unique<TRun>(Files); }

  void Configure(TRun& run, bool remember, const std::string& user, std::optional<std::string> password = {}) {
    TSmtpSettings settings = run.Form.SmtpSettings();
    settings.Port = Port;
    settings.User = user;
    settings.RememberPassword = remember;
    run.Form.SetSmtpSettings(settings, password);
  }

  // The send of this run against a peer answering the login with loginReply; the lines
  // the peer received.
  std::vector<std::string> Send(TRun& run, const std::string& loginReply) {
    TScriptedSmtpPeer server(LoginScript(loginReply));
    run.Form.SendPort = server.Port();
    run.Form.btnSendMailClick();
    return server.Finish();
  }

  void Close(TRun& run) {
    run.Form.FormClose();
    const std::string settings = ReadWhole(run.Form.SettingsFilePath());
    for (const std::string& secret : Secrets) {
      EXPECT_THAT(settings, Not(HasSubstr(secret)));
      for (const std::string& line : run.View.Status) EXPECT_THAT(line, Not(HasSubstr(secret)));
    }
  }

  // The port every run sends to: the peer's port changes, the key must not, so the
  // settings name this one and each send is pointed at its peer.
  static constexpr int32_t Port = 587;
  TTestHome Home;
  TTestFiles Files;
  std::string User;
  bool Present = false;
  std::vector<std::string> Secrets{"Eski-Parola-1", "Yeni-Parola-2", Base64("Eski-Parola-1"), Base64("Yeni-Parola-2")};
};

TEST_F(CredentialStoreTest, StoredAfterASuccessfulLoginAndUsedWithoutAPromptAtTheNextStart) {
  if (!Present) GTEST_SKIP() << "no credential store here";
  auto first = Start();
  Configure(*first, true, User);
  first->View.PasswordAnswer = "Eski-Parola-1";
  EXPECT_THAT(Send(*first, "235 2.7.0 ok"), testing::Contains(AuthPlain(User, "Eski-Parola-1")));
  EXPECT_EQ(first->Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_EQ(first->View.PasswordAsks.size(), 1u);
  EXPECT_EQ(Store().Read(Key()), "Eski-Parola-1");
  Close(*first);
  EXPECT_THAT(ReadWhole(first->Form.SettingsFilePath()), HasSubstr("RememberPassword=1"));

  if (const char* secretTool = std::getenv("POSTACI_TEST_SECRET_TOOL")) {
    const std::string command = std::string(secretTool) + " search --all program postaci user " + User + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::string shown;
    std::array<char, 4096> chunk{};
    while (const size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) shown.append(chunk.data(), n);
    const std::vector<std::string> attributes{"attribute.program = postaci", "attribute.user = " + User,
                                              "attribute.host = 127.0.0.1", "attribute.port = 587"};
    for (const std::string& attribute : attributes)
      EXPECT_THAT(shown, HasSubstr(attribute));
    EXPECT_THAT(shown, HasSubstr("label = Postaci: " + User + "@127.0.0.1:587"));
  }

  auto second = Start();
  EXPECT_THAT(Send(*second, "235 2.7.0 ok"), testing::Contains(AuthPlain(User, "Eski-Parola-1")));
  EXPECT_EQ(second->Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_TRUE(second->View.PasswordAsks.empty());
  Close(*second);
}

TEST_F(CredentialStoreTest, RefusedStoredPasswordIsAskedAgainAndReplacedOnlyAfterTheNewOneSucceeded) {
  if (!Present) GTEST_SKIP() << "no credential store here";
  auto setup = Start();
  Configure(*setup, true, User);
  Close(*setup);
  Store().Write(Key(), "Eski-Parola-1");

  auto run = Start();
  run->View.PasswordAnswer = "Yeni-Parola-2";
  EXPECT_THAT(Send(*run, "535 5.7.8 refused"), testing::Contains(AuthPlain(User, "Eski-Parola-1")));
  EXPECT_EQ(run->Form.SendOutcome, TSendOutcome::soFailed);
  EXPECT_TRUE(run->View.PasswordAsks.empty());
  EXPECT_FALSE(run->Form.Access.Password.has_value());  // the refused one is not kept
  EXPECT_EQ(Store().Read(Key()), "Eski-Parola-1");

  // The new one is asked for, and refused as well: the store keeps the old one.
  EXPECT_THAT(Send(*run, "535 5.7.8 refused"), testing::Contains(AuthPlain(User, "Yeni-Parola-2")));
  EXPECT_EQ(run->View.PasswordAsks.size(), 1u);
  EXPECT_EQ(Store().Read(Key()), "Eski-Parola-1");

  EXPECT_THAT(Send(*run, "235 2.7.0 ok"), testing::Contains(AuthPlain(User, "Yeni-Parola-2")));
  EXPECT_EQ(run->Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_EQ(run->View.PasswordAsks.size(), 2u);
  EXPECT_EQ(Store().Read(Key()), "Yeni-Parola-2");
  Close(*run);
}

// What deletes the entry: the box turned off, another user, another host.
enum class TChange { BoxOff, OtherUser, OtherHost };

class CredentialEntryDeleted : public CredentialStoreTest, public testing::WithParamInterface<TChange> {
protected:
  void TearDown() override {
    if (StoreExpected() != nullptr && Present) Store().Erase(Key("localhost"));
    CredentialStoreTest::TearDown();
  }
};

TEST_P(CredentialEntryDeleted, WhenTheLoginChanges) {
  if (!Present) GTEST_SKIP() << "no credential store here";
  auto run = Start();
  Configure(*run, true, User);
  run->View.PasswordAnswer = "Eski-Parola-1";
  Send(*run, "235 2.7.0 ok");
  ASSERT_EQ(Store().Read(Key()), "Eski-Parola-1");
  switch (GetParam()) {
    case TChange::BoxOff:
      Configure(*run, false, User);
      break;
    case TChange::OtherUser:
      Configure(*run, true, User + ".yeni", "Yeni-Parola-2");
      break;
    case TChange::OtherHost:
      run->View.Fields[TMailerField::ledHost] = "localhost";
      Send(*run, "235 2.7.0 ok");
      EXPECT_EQ(Store().Read(Key("localhost")), "Eski-Parola-1");
      break;
  }
  EXPECT_EQ(Store().Read(Key()), std::nullopt);
  Close(*run);
  if (GetParam() == TChange::BoxOff) {
    EXPECT_THAT(ReadWhole(run->Form.SettingsFilePath()), Not(HasSubstr("RememberPassword=1")));
  }
  auto next = Start();
  next->View.PasswordAnswer = "Yeni-Parola-2";
  Send(*next, "235 2.7.0 ok");
  EXPECT_EQ(next->View.PasswordAsks.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Changes, CredentialEntryDeleted,
                         testing::Values(TChange::BoxOff, TChange::OtherUser, TChange::OtherHost));

// Without a store the box cannot be used: the dialog shows why, the password is asked at
// every start, and nothing is kept anywhere.
TEST_F(CredentialStoreTest, WithoutAStoreTheBoxIsDisabledAndNothingIsKept) {
  if (Present) GTEST_SKIP() << "a credential store is here";
  auto run = Start();
  const std::optional<std::string> why = run->Form.RememberPasswordUnavailable();
  ASSERT_TRUE(why.has_value());
  EXPECT_THAT(*why, testing::StartsWith(MailerText(TMailerText::CredentialStoreMissing)));
  Configure(*run, true, User);
  run->View.PasswordAnswer = "Eski-Parola-1";
  Send(*run, "235 2.7.0 ok");
  EXPECT_EQ(run->Form.SendOutcome, TSendOutcome::soSent);
  Close(*run);
  auto next = Start();
  next->View.PasswordAnswer = "Eski-Parola-1";
  Send(*next, "235 2.7.0 ok");
  EXPECT_EQ(next->View.PasswordAsks.size(), 1u);
  for (const std::string& line : next->View.Status)
    EXPECT_THAT(line, Not(HasSubstr(MailerText(TMailerText::CredentialStoreFailed))));
}

}  // namespace
