// postaci-send run as a program against hostile scripted servers: every wait ends by
// --timeout, an endless reply ends with "Reply too long" in little memory, server text
// reaches the terminal with its control characters shown, the body file is bounded, and an
// envelope address is refused rather than changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PsTestPeer.h"
#include "PsTempFolder.h"

#ifndef POSTACI_SEND_PROGRAM
#error "POSTACI_SEND_PROGRAM names postaci-send"
#endif

// Spawns the built program as a child process and judges it by exit status, output, running time
// and memory. A test scripts a TScriptedPeer, SendTo builds a complete command line for its port,
// and RunSend runs the program and returns a TRun; some tests then also ask the peer whether it
// was contacted or met a fault. The child inherits this process's environment through environ, so
// the HOME that the fixture sets must be in place before RunSend is called.
extern char** environ;

namespace {

using pstest::Ms;
using pstest::TPeerSession;
using pstest::TScriptedPeer;
using testing::HasSubstr;
using testing::Not;

// Status is -2 when a signal other than RunSend's own kill ended the program, so a crash is told
// apart from a run that took too long.
struct TRun {
  int Status = -1;  // exit status; -1 when killed at the bound
  std::string Out, Err;
  int64_t PeakKb = 0;  // peak resident memory of the program
  int64_t ElapsedMs = 0;
};

// Runs postaci-send with the arguments (standard input from stdinPath), killed by its PID
// after limit.
TRun RunSend(const std::vector<std::string>& arguments, const std::string& stdinPath = "/dev/null",
             Ms limit = Ms(30000)) {
  pstest::TTempFolder folder;
  // Output goes to files, not pipes: RunSend reads nothing until the child has ended, and a full
  // pipe would block a program that writes much.
  const std::string out = folder / "out", err = folder / "err";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all{POSTACI_SEND_PROGRAM};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so all must not change from here until the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  TRun run;
  // posix_spawn does not search PATH, so POSTACI_SEND_PROGRAM has to be a usable path.
  if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  rusage usage{};
  for (;;) {
    // With WNOHANG wait4 returns 0 while the child runs. It also reports the usage of this one
    // child, where getrusage for children would give the highest peak of all those run so far.
    if (::wait4(child, &status, WNOHANG, &usage) == child) break;
    if (std::chrono::steady_clock::now() - start > limit) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      // Replaces the wait status, which would tell of SIGKILL and come out as -2 below.
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.ElapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  run.Status = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  run.PeakKb = usage.ru_maxrss;
  run.Out = pstest::ReadTextFile(out);
  run.Err = pstest::ReadTextFile(err);
  return run;
}

// Callers rely on the positions: index 5 is the sender's address and 7 the recipient's. The extra
// arguments go to the end so that they do not shift these.
std::vector<std::string> SendTo(int port, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments{"--host", "127.0.0.1", "--port", std::to_string(port), "--from", "a@x.test",
                                     "--to", "b@y.test", "--subject", "s", "--yes"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

class ConsoleRunTest : public testing::Test {
protected:
  pstest::TTempFolder Home;
  // Home is a member and so exists before this body runs. Each test gets a folder of its own, and
  // the last argument 1 replaces a HOME already set.
  ConsoleRunTest() { ::setenv("HOME", Home.Path().c_str(), 1); }
};

TEST_F(ConsoleRunTest, TimeoutBoundsASilentServer) {
  TScriptedPeer server([](TPeerSession& s) { s.StaySilent(Ms(20000)); }, Ms(20000));
  const TRun run = RunSend(SendTo(server.Port(), {"--timeout", "1"}));
  EXPECT_EQ(run.Status, 1);
  EXPECT_THAT(run.Out, HasSubstr("HATA VAR:Read Timeout"));
  // The bound lies between the 1 second of --timeout and the 20 seconds of the server's silence,
  // so a program that merely waited for the server to give up would fail.
  EXPECT_LT(run.ElapsedMs, 10000);
}

TEST_F(ConsoleRunTest, TimeoutBoundsAServerDrippingItsGreeting) {
  // The greeting has no line feed and so never completes. The 200 ms pause is shorter than the
  // timeout, so a limit that began anew with each arrival would not expire; the whole wait must be
  // bounded.
  TScriptedPeer server([](TPeerSession& s) { s.Drip("220 slow server\r", Ms(200), Ms(20000)); }, Ms(20000));
  const TRun run = RunSend(SendTo(server.Port(), {"--timeout", "1"}));
  EXPECT_EQ(run.Status, 1);
  EXPECT_THAT(run.Out, HasSubstr("HATA VAR:Read Timeout"));
  EXPECT_LT(run.ElapsedMs, 10000);
}

// The endless "250-..." after EHLO once grew to gigabytes; now it ends at 64 KiB of reply.
TEST_F(ConsoleRunTest, EndlessEhloReplyEndsInLittleMemory) {
  TScriptedPeer server([](TPeerSession& s) {
    s.Send("220 peer.test\r\n");
    s.ReadLine();
    // The hyphen after 250 says that more lines follow, so the reply never ends by itself. A line
    // is 4 + 1000 + 2 = 1006 bytes, and 64 KiB is passed within the 66th.
    s.Flood("250-" + std::string(1000, 'e') + "\r\n", Ms(20000));
  }, Ms(20000));
  const TRun run = RunSend(SendTo(server.Port()));
  EXPECT_EQ(run.Status, 1);
  EXPECT_THAT(run.Out, HasSubstr("HATA VAR:Reply too long"));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers add memory of their own, so the peak is checked only in builds without them; it
  // is recorded below in either case.
  EXPECT_LT(run.PeakKb, 16 * 1000) << "peak resident memory in KiB";
#endif
  RecordProperty("PeakResidentKiB", std::to_string(run.PeakKb));
}

TEST_F(ConsoleRunTest, ServerTextReachesTheTerminalWithItsControlCharactersShown) {
  TScriptedPeer server([](TPeerSession& s) {
    s.Send("220 peer.test\r\n");
    s.ReadLine();
    s.Send("250 ok\r\n");
    s.ReadLine();
    s.Send("250 ok\r\n");
    s.ReadLine();
    // The length is passed because the text contains a NUL, at which a string built from the bare
    // literal would end.
    s.Send(std::string("550 \x1b]0;owned\x07 no\0such\x1b[2J user\r\n", 34));
    s.StaySilent(Ms(2000));
  });
  const TRun run = RunSend(SendTo(server.Port()));
  EXPECT_EQ(run.Status, 1);
  // A control character is shown as a caret and the character 0x40 above it: 0x1B becomes ^[, 0x07
  // becomes ^G and 0x00 becomes ^@.
  EXPECT_THAT(run.Out, HasSubstr("HATA VAR:^[]0;owned^G no^@such^[[2J user"));
  EXPECT_EQ(run.Out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.Out.find('\x07'), std::string::npos);
  EXPECT_EQ(run.Out.find('\0'), std::string::npos);
}

TEST_F(ConsoleRunTest, BodyFileOverSixteenMebibytesIsRefusedBeforeAnyConnection) {
  TScriptedPeer server([](TPeerSession& s) { s.StaySilent(Ms(500)); });
  pstest::TTempFolder folder;
  pstest::WriteTextFile(folder / "big.txt", std::string(16 * 1024 * 1024 + 1, 'b'));
  // Three sources meet the same limit: a file one byte too long, a device that never ends and has
  // no useful size, and standard input. For the last two the limit has to act while reading.
  for (const auto& [option, input] : {std::pair<std::string, std::string>{folder / "big.txt", "/dev/null"},
                                      {"/dev/zero", "/dev/null"},
                                      {"-", folder / "big.txt"}}) {
    const TRun run = RunSend(SendTo(server.Port(), {"--body-file", option}), input);
    EXPECT_EQ(run.Status, 2) << option;
    EXPECT_THAT(run.Err, HasSubstr("holds more than 16 MiB")) << option;
    EXPECT_EQ(run.Out, "") << option;
  }
  EXPECT_FALSE(server.Accepted()) << "nothing connected";
}

TEST_F(ConsoleRunTest, BodyFileFromStandardInputIsSent) {
  TScriptedPeer server([](TPeerSession& s) {
    s.Send("220 peer.test\r\n");
    for (int i = 0; i < 4; ++i) {
      s.ReadLine();
      s.Send("250 ok\r\n");
    }
    s.ExpectLine("DATA");
    s.Send("354 go\r\n");
    const std::string data = s.ReadUntilLine(".");
    // The fault is thrown in the server's script, so the test learns of it through server.Faults()
    // below, not through the program's exit status.
    if (data.find("from standard input") == std::string::npos) throw pstest::TPeerFault("body missing");
    s.Send("250 queued\r\n");
    s.ReadUntilClose();
  });
  pstest::TTempFolder folder;
  pstest::WriteTextFile(folder / "body.txt", "from standard input\n");
  const TRun run = RunSend(SendTo(server.Port(), {"--body-file", "-"}), folder / "body.txt");
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  // The faults are looked at only once the wait for the script has succeeded.
  ASSERT_TRUE(server.Wait());
  EXPECT_TRUE(server.Faults().empty()) << testing::PrintToString(server.Faults());
}

struct TRefusalCase {
  std::string Option;  // --from, --to or --bcc
  std::string Typed;
  std::string Warning;  // the field's warning on standard error
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a case. PrintToString
// escapes the line breaks and control characters in Typed, which would otherwise garble the test
// log.
void PrintTo(const TRefusalCase& c, std::ostream* os) { *os << c.Option << " " << testing::PrintToString(c.Typed); }

const char* const kSenderWarning = "UYARI: Gönderen E-mail Bilgisi Geçersiz. Tek Bir E-mail Adresi Yazıp Tekrar Deneyiniz.";
const char* const kRecipientWarning =
    "UYARI: Göndereceğiniz E-mail Bilgisi Geçersiz. E-mail Adreslerini Kontrol Edip Tekrar Deneyiniz.";
const char* const kBlindCopyWarning =
    "UYARI: Gizli Kopya E-mail Bilgisi Geçersiz. E-mail Adreslerini Kontrol Edip Tekrar Deneyiniz.";

class ConsoleAddressRefusal : public ConsoleRunTest, public testing::WithParamInterface<TRefusalCase> {};

// An address is taken as typed or refused with its field's warning (exit status 2) before
// any connection: a recording server that accepts every connection sees none.
TEST_P(ConsoleAddressRefusal, IsRefusedWithTheFieldsWarningAndNothingSent) {
  TScriptedPeer server([](TPeerSession& s) {
    s.Send("220 peer.test\r\n");
    s.ReadUntilClose();
  });
  std::vector<std::string> arguments = SendTo(server.Port());
  if (GetParam().Option == "--bcc") {
    arguments.insert(arguments.end(), {"--bcc", GetParam().Typed});
  } else {
    // SendTo already passes --from and --to, so their values are replaced in place; --bcc is not
    // among its arguments and is appended.
    const size_t at = GetParam().Option == "--from" ? 5 : 7;
    arguments[at] = GetParam().Typed;
  }
  const TRun run = RunSend(arguments);
  EXPECT_EQ(run.Status, 2) << run.Out << run.Err;
  EXPECT_THAT(run.Err, HasSubstr(GetParam().Warning));
  EXPECT_EQ(run.Out, "");
  EXPECT_FALSE(server.Accepted());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleAddressRefusal,
    testing::Values(TRefusalCase{"--from", "ali@x.test\r\nRCPT TO:<evil@x.test>", kSenderWarning},
                    TRefusalCase{"--from", "Evil <evil@y.test>\nAli <ali@x.test>", kSenderWarning},
                    TRefusalCase{"--from", "a@x.test SIZE=1", kSenderWarning},
                    TRefusalCase{"--from", "a@x.test> BODY=8BITMIME SIZE=1", kSenderWarning},
                    TRefusalCase{"--from", "Ekip: a@x.test", kSenderWarning},
                    TRefusalCase{"--from", "a@x.test\x7f", kSenderWarning},
                    TRefusalCase{"--to", "b@x.test SIZE=1", kRecipientWarning},
                    TRefusalCase{"--to", "b@x.test\r\nDATA", kRecipientWarning},
                    TRefusalCase{"--to", "b@x.test, c@x.test\x01", kRecipientWarning},
                    TRefusalCase{"--bcc", "c@x.test\nRCPT TO:<d@x.test>", kBlindCopyWarning},
                    TRefusalCase{"--bcc", "c@x.test SIZE=1", kBlindCopyWarning},
                    TRefusalCase{"--bcc", "c@x.test\x1b[2J", kBlindCopyWarning}));

TEST_F(ConsoleRunTest, AddressOutsideTheCodePageIsRefusedNotChanged) {
  TScriptedPeer unused([](TPeerSession& s) { s.StaySilent(Ms(500)); });
  std::vector<std::string> outside = SendTo(unused.Port());
  outside[5] = "a\xff@x.test";  // no UTF-8: it would become "a?@x.test", another mailbox
  const TRun lost = RunSend(outside);
  EXPECT_EQ(lost.Status, 2);
  // This refusal has a message of its own that names the option, not kSenderWarning.
  EXPECT_THAT(lost.Err, HasSubstr("--from holds a character that code page 1254 cannot hold"));
  EXPECT_FALSE(unused.Accepted());
}

}  // namespace
