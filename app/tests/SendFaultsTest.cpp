// The send command when files change under it: two sends that stage the same new name at
// once each deliver their own file, and a staged copy cut short during the send fails the
// send without an end mark, so the server discards the message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "PsCoder3to4.h"
#include "PsSMTP.h"
#include "PsTestSmtpPeer.h"

namespace {

using pstest::Ms;
using pstest::TPeerSession;
using pstest::TScriptedPeer;
using pstest::TScriptedSmtpPeer;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using F = TMailerField;
namespace peer = pstest::peer;

const std::string kChanged = "Ek dosya g\xf6nderim s\xfdras\xfdnda de\xf0i\xfeti.";

std::string Base64(const std::string& text) { return TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(text); }

// A view whose staging button can run something right after the copy is made, the way a
// second window or script would act between this send's staging and its send.
class TInterleavingView : public TFakeMailerView {
public:
  std::function<void()> AfterStaging;
  void ClickStagingButton() override {
    TFakeMailerView::ClickStagingButton();
    if (AfterStaging) std::exchange(AfterStaging, nullptr)();
  }
};

// One window's send command with its own view, fields and source file.
struct TSender {
  TSender(TTestHome& home, TTestFiles& files, const std::string& sourceName, const std::string& content,
          const std::string& newName)
      : Form(View, files) {
    View.Form = &Form;
    Form.FormShow();
    View.Fields[F::ledHost] = "127.0.0.1";
    View.Fields[F::ledFrom] = "ben@ornek.test";
    View.Fields[F::ledTo] = "sen@ornek.test";
    View.Fields[F::ledSubject] = "Konu";
    pstest::WriteTextFile(home.Work / sourceName, content);
    View.Fields[F::ledAttachment] = home.Work / sourceName;
    View.Fields[F::Edit2] = newName;
  }
  void SendTo(int port) {
    Form.SendPort = port;
    Form.btnSendMailClick();
  }
  TInterleavingView View;
  TMailerForm Form;
};

class SendFaultsTest : public testing::Test {
protected:
  TTestHome Home;
  TTestFiles Files;
};

TEST_F(SendFaultsTest, TwoSendsStagingOneNameEachDeliverTheirOwnFile) {
  const std::string contentA = "Customer A: invoice 1001, to be paid by Monday.";
  const std::string contentB = "Customer B: a different invoice, 2002.";
  TSender a(Home, Files, "a.txt", contentA, "fatura.txt");
  TSender b(Home, Files, "b.txt", contentB, "fatura.txt");
  TScriptedSmtpPeer peerA(peer::HappySend(1));
  TScriptedSmtpPeer peerB(peer::HappySend(1));
  // B stages the same name (replacing A's copy) and sends, between A's staging and A's send.
  a.View.AfterStaging = [&] { b.SendTo(peerB.Port()); };
  a.SendTo(peerA.Port());

  ASSERT_EQ(a.Form.SendOutcome, TSendOutcome::soSent);
  ASSERT_EQ(b.Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_THAT(peerA.DataText(), HasSubstr(Base64(contentA)));
  EXPECT_THAT(peerA.DataText(), Not(HasSubstr(Base64(contentB))));
  EXPECT_THAT(peerB.DataText(), HasSubstr(Base64(contentB)));
  EXPECT_EQ(pstest::ReadTextFile(Home.Staged("fatura.txt")), contentB) << "the later copy holds the name";
}

// A server that cuts the staged copy short when DATA arrives (before its 354, so before a
// byte of the attachment is read), then keeps everything the client sends until it closes.
TEST_F(SendFaultsTest, StagedCopyCutShortDuringTheSendFailsWithoutAnEndMark) {
  TSender sender(Home, Files, "big.bin", std::string(1 << 20, 'b'), "");
  std::string afterData;
  TScriptedPeer server([&](TPeerSession& s) {
    s.Send("220 peer.test ESMTP\r\n");
    for (std::string line = s.ReadLine(); line != "DATA"; line = s.ReadLine()) s.Send("250 OK\r\n");
    std::filesystem::resize_file(Home.Staged("big.bin"), 10 * 1024);
    s.Send("354 go ahead\r\n");
    afterData = s.ReadUntilClose();
  });
  sender.SendTo(server.Port());
  ASSERT_TRUE(server.Wait());
  EXPECT_TRUE(server.Faults().empty()) << testing::PrintToString(server.Faults());

  EXPECT_EQ(sender.Form.SendOutcome, TSendOutcome::soFailed);
  EXPECT_THAT(sender.View.Status, Contains(AllOf(HasSubstr("HATA VAR:"), HasSubstr(kChanged))));
  EXPECT_THAT(afterData, HasSubstr("Content-Type: application/octet-stream")) << "the message had begun";
  EXPECT_THAT(afterData, Not(HasSubstr("\r\n.\r\n"))) << "no end mark: the server drops the message";
  EXPECT_THAT(afterData, Not(HasSubstr("QUIT")));
}

TEST_F(SendFaultsTest, StagedCopyThatGrowsDuringTheSendFailsToo) {
  TSender sender(Home, Files, "grow.bin", std::string(100000, 'g'), "");
  TScriptedPeer server([&](TPeerSession& s) {
    s.Send("220 peer.test ESMTP\r\n");
    for (std::string line = s.ReadLine(); line != "DATA"; line = s.ReadLine()) s.Send("250 OK\r\n");
    std::filesystem::resize_file(Home.Staged("grow.bin"), 200000);
    s.Send("354 go ahead\r\n");
    const std::string rest = s.ReadUntilClose();
    if (rest.find("\r\n.\r\n") != std::string::npos) throw pstest::TPeerFault("end mark written");
  });
  sender.SendTo(server.Port());
  ASSERT_TRUE(server.Wait());
  EXPECT_TRUE(server.Faults().empty()) << testing::PrintToString(server.Faults());
  EXPECT_EQ(sender.Form.SendOutcome, TSendOutcome::soFailed);
  EXPECT_THAT(sender.View.Status, Contains(HasSubstr(kChanged)));
}

// The window's send uses the session's bounds: a server that never answers ends the send
// with the connection's failure in the status box instead of freezing the window.
TEST_F(SendFaultsTest, SilentServerEndsTheSendWithReadTimeoutInTheStatusBox) {
  TSender sender(Home, Files, "r.txt", "r", "");
  sender.Form.SMTP.Timeouts.SetAll(300);
  TScriptedPeer server([](TPeerSession& s) { s.StaySilent(Ms(8000)); }, Ms(8000));
  sender.SendTo(server.Port());
  EXPECT_EQ(sender.Form.SendOutcome, TSendOutcome::soFailed);
  EXPECT_THAT(sender.View.Status, Contains(HasSubstr("HATA VAR:Read Timeout")));
}

}  // namespace
