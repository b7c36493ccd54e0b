// A staged copy changed by another handle while the send reads it: cut short or grown, it
// fails the send without an end mark, so the server discards the message. POSIX only:
// Windows lets no other handle write a staged copy while the send holds it (the Windows
// files suite checks that), so there the change cannot happen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PsTestPeer.h"
#include "SendFaultsSender.h"

namespace {

using pstest::TPeerSession;
using pstest::TScriptedPeer;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

const std::string kChanged = "Ek dosya gönderim sırasında değişti.";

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

}  // namespace
