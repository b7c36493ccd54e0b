/*
 * Plays one short client session against two scripts, to check that Finish passes when the script
 * is used up and fails the test when steps remain.
 */
#include "PsTCPClient.h"
#include "PsTestSmtpPeer.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pstest::TScriptedSmtpPeer;
using ::testing::ElementsAre;

// Greets, says EHLO and closes: the opening of a session and nothing more.
std::vector<std::string> OpenAndClose(TScriptedSmtpPeer& peer) {
  TPsTCPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(peer.Port());
  client.OpenConnection(1000);
  client.ReadLine();
  client.WriteLine("EHLO me");
  client.ReadLine();
  // Opening has no reply left for QUIT, so none is read before closing.
  client.WriteLine("QUIT");
  client.CloseConnection();
  return peer.Finish();
}

TEST(ScriptedSmtpPeer, FinishPassesWhenTheClientTookEveryStep) {
  TScriptedSmtpPeer peer(pstest::peer::Opening(), 2000);
  EXPECT_THAT(OpenAndClose(peer), ElementsAre("EHLO me", "QUIT"));
}

TEST(ScriptedSmtpPeer, FinishFailsTheTestWhenTheClientStoppedBeforeTheScriptEnded) {
  // The peer takes QUIT as the line of HappySend's RSET step, then meets the close where it waits
  // for MAIL.
  EXPECT_NONFATAL_FAILURE(
      {
        TScriptedSmtpPeer peer(pstest::peer::HappySend(1), 2000);
        OpenAndClose(peer);
      },
      "did not run to its end: client closed before a line");
}

}  // namespace
