// The send command under faults: two sends that stage the same new name at once each
// deliver their own file, and a silent server ends the send by its bound. (A staged copy
// changed under the send: StagedCopyChangesTest.cpp, POSIX only.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PsCoder3to4.h"
#include "PsSMTP.h"
#include "PsTestSmtpPeer.h"
#include "SendFaultsSender.h"

namespace {

using pstest::Ms;
using pstest::TPeerSession;
using pstest::TScriptedPeer;
using pstest::TScriptedSmtpPeer;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
namespace peer = pstest::peer;

std::string Base64(const std::string& text) { return TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(text); }

TEST_F(SendFaultsTest, TwoSendsStagingOneNameEachDeliverTheirOwnFile) {
  const std::string contentA = "Customer A: invoice 1001, to be paid by Monday.";
  const std::string contentB = "Customer B: a different invoice, 2002.";
  TSender a(Home, Files, "a.txt", contentA, "fatura.txt");
  TSender b(Home, Files, "b.txt", contentB, "fatura.txt");
  TScriptedSmtpPeer peerA(peer::HappySend(1));
  TScriptedSmtpPeer peerB(peer::HappySend(1));
  // B stages the same name (replacing A's copy) and sends, between A's staging copy and A's
  // send (on A's worker, which made the copy).
  Files.AfterCopy = [&] { b.SendTo(peerB.Port()); };
  a.SendTo(peerA.Port());

  ASSERT_EQ(a.Form.SendOutcome, TSendOutcome::soSent) << testing::PrintToString(a.View.Status);
  ASSERT_EQ(b.Form.SendOutcome, TSendOutcome::soSent) << testing::PrintToString(b.View.Status);
  EXPECT_THAT(peerA.DataText(), HasSubstr(Base64(contentA)));
  EXPECT_THAT(peerA.DataText(), Not(HasSubstr(Base64(contentB))));
  EXPECT_THAT(peerB.DataText(), HasSubstr(Base64(contentB)));
  EXPECT_EQ(pstest::ReadTextFile(Home.Staged("fatura.txt")), contentB) << "the later copy holds the name";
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
