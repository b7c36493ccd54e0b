// End to end against a real SMTP server (aiosmtpd on a free loopback port): the client is
// driven exactly as the main window drives it (ResetMessage, fill, OpenSession(1000),
// SendMail, CloseSession), and what the server received is checked after Python's email
// package has parsed it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PsClearLoginSmtp.h"
#include "MailServerProcess.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "WindowSend.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Sends messages through a real server process and compares what it stored with what was put into
// the message. StartServer comes first in each test, since the port is known once the process
// runs. The test then fills the message, sends and closes, and reads the stored result back from
// the Received folder. Literals here are UTF-8 while the message takes Windows-1254 bytes, so text
// passes ToWindows1254 on its way in and the decoded headers are compared in UTF-8.
const std::string kTurkishSubject = "Şubat raporu: çığ, ölçü, İğdır ve Ünye";
const std::string kTurkishSender = "Gülşen Öztürk";

// The status texts in the order the client reported them.
struct StatusRecorder {
  std::vector<std::string> Texts;
  // The handler holds a pointer to this recorder, so the recorder must stay at its address for as
  // long as smtp can report a status.
  void Attach(TPsSMTP& smtp) {
    smtp.OnStatus = [this](TPsComponent*, TPsStatus, const std::string& text) { Texts.push_back(text); };
  }
};

// Since 7 is odd, i * 7 runs through all 256 values in every block of 256 bytes, so CR, LF, NUL
// and the dot all occur. Adding i / 256 shifts the next block by one: index 0 gives 0, index 1
// gives 7, index 256 gives 1.
std::string AllByteValues(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// Members are destroyed from the last to the first: the client goes before the server process, and
// the server before the folders, so nothing writes into a folder that is already removed.
class SessionEndToEnd : public ::testing::Test {
protected:
  void StartServer(const std::vector<std::string>& arguments = {}) {
    Server = std::make_unique<MailServerProcess>(Received.Path(), arguments);
    // A numeric address needs no lookup, so the status list then starts with "Connecting"; a test
    // that wants the lookup status sets a host name after this call.
    Smtp.SetHost("127.0.0.1");
    Smtp.SetPort(Server->Port());
  }

  // The window's handler: header words in iso-8859-9, the rest as the defaults chose it.
  void UseTurkishCharset() {
    Message.OnInitializeISO = [](TTransfer&, char&, std::string& charSet) { charSet = "iso-8859-9"; };
  }

  // The window's order of calls for one send, with its clean-up.
  void SendAsTheWindowDoes() { ::SendAsTheWindowDoes(Smtp, Message); }

  TempDir Received;
  TempDir Files;
  std::unique_ptr<MailServerProcess> Server;
  TClearLoginSMTP Smtp;
  TPsMessage Message;
  StatusRecorder Statuses;
};

TEST_F(SessionEndToEnd, PlainMessageArrivesWithEnvelopeHeadersAndBody) {
  StartServer();
  Statuses.Attach(Smtp);
  // Replaces the numeric address set by StartServer, which adds "Resolving hostname localhost." to
  // the expected statuses.
  Smtp.SetHost("localhost");
  Smtp.HeloName = "client.example";
  Message.ResetMessage();
  Message.From.Address = "gonderen@example.com";
  Message.Recipients.AddressesFromText("alici@example.com, ikinci@example.org");
  Message.BccList.AddressesFromText("gizli@example.net");
  Message.Subject = "Plain test";
  // The second line would lose or gain a dot if dot-stuffing were applied on one side only, and
  // the empty line must not be taken for the end of the text.
  Message.Body = {"First line", ".starts with a dot", "", "last"};

  SendAsTheWindowDoes();

  // An assertion, because the next line loads message 1 and needs it to be there.
  ASSERT_EQ(CountReceivedMessages(Received.Path()), 1);
  ReceivedMessage got = LoadReceivedMessage(Received.Path(), 1);
  EXPECT_EQ(got.Value("mail_from"), "gonderen@example.com");
  // The envelope carries To and Bcc recipients alike, in that order; the To header checked below
  // lists the first two alone.
  EXPECT_THAT(got.Values("rcpt"), ElementsAre("alici@example.com", "ikinci@example.org", "gizli@example.net"));
  EXPECT_EQ(got.Value("helo"), "client.example");
  EXPECT_EQ(got.Value("header.Subject"), "Plain test");
  EXPECT_EQ(got.Value("header.To"), "alici@example.com, ikinci@example.org");
  EXPECT_EQ(got.Value("defects"), "");
  EXPECT_THAT(got.Raw, Not(HasSubstr("gizli@example.net"))) << "a blind copy must not be visible in the message";
  EXPECT_THAT(got.Raw, Not(HasSubstr("X-Mailer")));
  // The first empty line ends the headers, so this also proves that the body follows them
  // directly.
  EXPECT_THAT(got.Raw, HasSubstr("\r\n\r\nFirst line\r\n.starts with a dot\r\n\r\nlast\r\n"));
  ASSERT_EQ(got.Parts.size(), 1u);
  EXPECT_EQ(got.Parts[0], "First line\r\n.starts with a dot\r\n\r\nlast\r\n");

  EXPECT_THAT(Statuses.Texts, ElementsAre("Resolving hostname localhost.", "Connecting to 127.0.0.1.", "Connected.",
                                          "Encoding text", "Disconnecting.", "Disconnected."));
  EXPECT_FALSE(Smtp.IsConnected());
}

TEST_F(SessionEndToEnd, BinaryAttachmentAndTurkishHeadersDecodeToWhatWasSent) {
  StartServer();
  Statuses.Attach(Smtp);
  UseTurkishCharset();
  const std::string bytes = AllByteValues(300 * 1024);
  const std::string path = Files.Path() + "/rapor.bin";
  WriteWholeFile(path, bytes);

  Message.ResetMessage();
  Message.From.Address = "gulsen@example.com";
  // ISO-8859-9 and Windows-1254 give the Turkish letters the same bytes, so this text can be
  // labelled iso-8859-9 without being converted again.
  Message.From.Name = ToWindows1254(kTurkishSender);
  Message.Recipients.AddressesFromText("alici@example.com");
  Message.Subject = ToWindows1254(kTurkishSubject);
  Message.Body = {ToWindows1254("Ekteki dosyayı inceleyiniz.")};
  Message.AddAttachment(path);

  SendAsTheWindowDoes();

  ReceivedMessage got = LoadReceivedMessage(Received.Path(), 1);
  EXPECT_EQ(got.Value("mail_from"), "gulsen@example.com");
  EXPECT_THAT(got.Values("rcpt"), ElementsAre("alici@example.com"));
  EXPECT_EQ(got.Value("decoded.Subject"), kTurkishSubject);
  EXPECT_EQ(got.Value("decoded.From"), kTurkishSender + " <gulsen@example.com>");
  EXPECT_THAT(got.Value("header.Subject"), HasSubstr("=?iso-8859-9?"));
  EXPECT_EQ(got.Value("header.MIME-Version"), "1.0");
  EXPECT_EQ(got.Value("defects"), "");
  ASSERT_EQ(got.Value("part_count"), "2");
  EXPECT_EQ(got.Value("part.1.content_type"), "text/plain");
  EXPECT_EQ(got.Parts[0], ToWindows1254("Ekteki dosyayı inceleyiniz.") + "\r\n");
  EXPECT_EQ(got.Value("part.2.content_type"), "application/octet-stream");
  EXPECT_EQ(got.Value("part.2.filename"), "rapor.bin");
  EXPECT_EQ(got.Value("part.2.transfer_encoding"), "base64");
  EXPECT_EQ(got.Value("part.2.defects"), "");
  // The size is asserted first, so a truncated attachment is reported as two numbers.
  ASSERT_EQ(got.Parts[1].size(), bytes.size());
  // A plain comparison under EXPECT_TRUE keeps a mismatch from printing 300 KB of binary data.
  EXPECT_TRUE(got.Parts[1] == bytes) << "the attachment must decode to exactly the file's bytes";

  EXPECT_THAT(Statuses.Texts, ElementsAre("Connecting to 127.0.0.1.", "Connected.", "Encoding attachment",
                                          "Disconnecting.", "Disconnected."));
}

TEST_F(SessionEndToEnd, LoginRunsOncePerSessionAndNoCredentialReachesAStatus) {
  const std::string user = "posta.kullanici";
  const std::string password = "Gizli-Parola-42";
  StartServer({"--auth-login", user + ":" + password});
  Statuses.Attach(Smtp);
  Smtp.Username = user;
  Smtp.Password = password;
  Smtp.SetAuthenticationType(atLogin);
  Message.ResetMessage();
  Message.From.Address = "a@example.com";
  Message.Recipients.AddressesFromText("b@example.com");
  Message.Subject = "with login";

  // The session is driven by hand here because SendAsTheWindowDoes covers one send with its own
  // close, and this test needs two sends on one connection.
  Smtp.OpenSession(1000);
  EXPECT_THAT(Smtp.OfferedAuthSchemes(), ElementsAre("LOGIN"));
  Smtp.SendMail(Message);
  // The login belongs to the first SendMail, and the flag is what keeps the second from repeating
  // it.
  EXPECT_TRUE(Smtp.LoggedIn());
  Smtp.SendMail(Message);  // a second login in the same session would be refused (503)
  Smtp.CloseSession();
  EXPECT_FALSE(Smtp.LoggedIn());

  ASSERT_EQ(CountReceivedMessages(Received.Path()), 2);
  EXPECT_EQ(LoadReceivedMessage(Received.Path(), 1).Value("auth_user"), user);
  EXPECT_EQ(LoadReceivedMessage(Received.Path(), 2).Value("auth_user"), user);
  for (const std::string& text : Statuses.Texts) {
    EXPECT_THAT(text, Not(HasSubstr(user)));
    EXPECT_THAT(text, Not(HasSubstr(password)));
  }
}

TEST_F(SessionEndToEnd, RefusedLoginFailsTheSendAndLeavesTheSessionOpen) {
  StartServer({"--auth-login", "right:secret"});
  Smtp.Username = "wrong";
  Smtp.Password = "guess";
  Smtp.SetAuthenticationType(atLogin);
  Message.ResetMessage();
  Message.From.Address = "a@example.com";
  Message.Recipients.AddressesFromText("b@example.com");

  Smtp.OpenSession(1000);
  try {
    Smtp.SendMail(Message);
    FAIL() << "a refused login must fail the send";
  } catch (const EPsProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode, 535);
    // The failure text may show the server's reply but not the password that was tried.
    EXPECT_THAT(e.what(), Not(HasSubstr("guess")));
  }
  // The refusal ends the send alone; closing remains the caller's task, and the login flag must
  // stay false so that nothing later counts as authenticated.
  EXPECT_TRUE(Smtp.IsConnected());
  EXPECT_FALSE(Smtp.LoggedIn());
  Smtp.CloseSession();
  EXPECT_EQ(CountReceivedMessages(Received.Path()), 0);
}

}  // namespace
