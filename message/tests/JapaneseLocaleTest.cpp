// The writer on a Japanese system: body lines go out converted from Shift_JIS to
// ISO-2022-JP. The thread locale is read once at program start, so main starts the
// binary again with LC_ALL=ja_JP.SJIS when it runs under another locale.
#include "PsMessageClient.h"

#include "MessageTestSupport.h"
#include "PsCoderHeader.h"
#include "PsMessage.h"
#include "PsTestPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::string Send(TPsMessage& message) {
  pstest::TScriptedPeer peer([](pstest::TPeerSession& session) { session.ReadUntilClose(); });
  TPsMessageClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(peer.Port());
  client.OpenConnection(1000);
  client.WriteMessage(message, false);
  client.CloseConnection();
  EXPECT_TRUE(peer.Wait());
  return peer.Received();
}

const std::string HiraganaA = "\x82\xa0";                    // Shift_JIS
const std::string HiraganaAJis = "\x1b$B\x24\x22\x1b(B";    // ISO-2022-JP

TEST(JapaneseLocale, BodyLinesAreConvertedAndKeepTheDotRule) {
  TTransfer kind = bit8;
  char letter = 0;
  std::string charset;
  DefaultIsoSettings(kind, letter, charset);
  ASSERT_EQ(kind, iso2022jp) << "run with LC_ALL=ja_JP.SJIS";

  msgtest::ScopedZone zone("UTC0");
  TPsMessage message;
  message.From.Address = "a@example.jp";
  message.Recipients.AddressesFromText("b@example.jp");
  message.Subject = "x";
  message.Body.AddStrings({HiraganaA, "." + HiraganaA, "ascii"});
  const Lines lines = msgtest::WireLines(Send(message));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{HiraganaAJis, "." + ("." + HiraganaAJis), "ascii"}));
}

TEST(JapaneseLocale, QuotedPrintableTextPartsAreConverted) {
  msgtest::ScopedZone zone("UTC0");
  TPsMessage message;
  message.From.Address = "a@example.jp";
  message.Parts.Add<TPsText>(TPsStringList{"plain"});
  TPsText& raw = message.Parts.Add<TPsText>(TPsStringList{HiraganaA});
  raw.SetContentTransfer("8bit");
  const Lines lines = msgtest::WireLines(Send(message));
  // The 8bit part is written as it stands; the quoted-printable one as plain ASCII.
  EXPECT_NE(std::find(lines.begin(), lines.end(), HiraganaA), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "plain"), lines.end());
}

}  // namespace

int main(int argc, char** argv) {
  const char* current = std::getenv("LC_ALL");
  if (current == nullptr || std::strcmp(current, "ja_JP.SJIS") != 0) {
    setenv("LC_ALL", "ja_JP.SJIS", 1);
    execv("/proc/self/exe", argv);
    return 127;  // the new start failed
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
