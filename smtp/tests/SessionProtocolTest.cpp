// The SMTP session against scripted loopback peers: what goes on the wire in which order,
// which replies are accepted, what a refusal or a dropped connection leaves behind, and the
// status texts the user reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PsClearLoginSmtp.h"
#include "PsCodePage.h"
#include "PsCoder3to4.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "PsTempFolder.h"
#include "PsTestMatchers.h"
#include "PsTestSmtpPeer.h"
#include "PsTestStack.h"

using pstest::TPeerStep;
using pstest::TScriptedSmtpPeer;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

namespace peer = pstest::peer;

// Runs whole client sessions against a peer that plays a prepared list of replies, then compares
// the lines the peer read, the status texts and the failure with fixed expectations. Scripts go by
// position: step 0 is the greeting, step 1 answers EHLO, and the later steps answer what the
// client sends next. A test calls Serve before OpenSession, and calls Finish after the session has
// ended, because Finish waits for the connection's end. Status texts and failure marks share the
// list Events, so their order among each other is checked too. The SessionSettings tests need no
// peer.
std::string Base64(const std::string& text) { return TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(text); }

// Holds one valid message and a client with a fixed HELO name, so a test states just what differs
// from a plain successful send.
class SessionProtocol : public ::testing::Test {
protected:
  SessionProtocol() {
    Smtp.HeloName = "client.test";
    Smtp.OnStatus = [this](TPsComponent*, TPsStatus, const std::string& text) { Events.push_back(text); };
    Message.ResetMessage();
    Message.From.Address = "sender@example.com";
    Message.From.Name = "Sender Name";
    Message.Recipients.AddressesFromText("to@example.com");
    Message.Subject = "subject";
    Message.Body = {"body line"};
  }

  // The peer has its port as soon as it is constructed, so the client can be pointed at it here. A
  // test that opens a second session calls this again, after it has released the earlier peer.
  void Serve(std::vector<TPeerStep> script) {
    Peer = std::make_unique<TScriptedSmtpPeer>(std::move(script));
    Smtp.SetHost("127.0.0.1");
    Smtp.SetPort(Peer->Port());
  }

  // Runs f, expecting an exception of type E; records "<failure>" among the status texts
  // at the moment the caller sees it, and returns the exception's message.
  template <class E, class F>
  std::string ExpectFailure(F f) {
    // Only E is caught. An exception of another type leaves this method and fails the test by
    // itself.
    try {
      f();
    } catch (const E& e) {
      // Statuses reported while the exception was on its way are already in the list, so what
      // stands before this mark happened before the caller saw the failure.
      Events.push_back("<failure>");
      return e.what();
    }
    ADD_FAILURE() << "no exception of the expected type";
    // The empty text makes the caller's comparison of the message fail as well.
    return {};
  }

  pstest::TScopedTestStack TestStack;        // beneath every component of the test
  std::unique_ptr<TScriptedSmtpPeer> Peer;  // declared before Smtp, so Smtp closes before the peer is joined
  TClearLoginSMTP Smtp;
  TPsMessage Message;
  std::vector<std::string> Events;
};

// The statuses of one complete send of a message without attachment.
const std::vector<std::string> kSendStatuses{"Connecting to 127.0.0.1.", "Connected.", "Encoding text",
                                             "Disconnecting.", "Disconnected."};

TEST_F(SessionProtocol, HappySendWritesTheEnvelopeInOrderAndClosesWithQuit) {
  Message.CCList.AddressesFromText("cc@example.com");
  // One Bcc address repeats the To address. Both get a RCPT TO of their own, which makes four
  // recipients: to, cc, bcc1 and to again.
  Message.BccList.AddressesFromText("bcc1@example.com, to@example.com");
  auto script = peer::HappySend(4);
  // Steps 0 to 3 answer the connection, EHLO, RSET and MAIL, so recipients start at index 4 and
  // the Cc one is at 5. A 251 reply must count as acceptance just as 250 does.
  script[4 + 1] = peer::Reply("251 User not local; will forward");  // the Cc recipient
  Serve(script);

  Smtp.OpenSession(1000);
  Smtp.SendMail(Message);
  Smtp.CloseSession();

  EXPECT_THAT(Peer->Finish(),
              ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<sender@example.com>", "RCPT TO:<to@example.com>",
                          "RCPT TO:<cc@example.com>", "RCPT TO:<bcc1@example.com>", "RCPT TO:<to@example.com>", "DATA",
                          "<DATA>", "QUIT"));
  EXPECT_THAT(Peer->DataText(), HasSubstr("\r\n\r\nbody line\r\n"));
  // The blind copy shows in the envelope lines above and must be absent from the text the other
  // recipients get.
  EXPECT_THAT(Peer->DataText(), Not(HasSubstr("bcc1@example.com")));
  EXPECT_THAT(Events, ElementsAreArray(kSendStatuses));
  EXPECT_FALSE(Smtp.IsConnected());
}

// Each message gets its own identifier after the Date line, under the sender's domain; one
// the message already has is kept.
TEST_F(SessionProtocol, EveryMessageGetsAMessageIdOfItsOwn) {
  auto script = peer::HappySend(1);
  for (int send = 0; send < 2; ++send) {
    // One further send on the open connection takes five replies: RSET, MAIL, RCPT, DATA and the
    // end mark. With the 7 steps of HappySend(1) the three sends use 17.
    script.insert(script.end(), {peer::Ok(), peer::Ok(), peer::Ok(), peer::Reply("354 Go ahead"), peer::Ok()});
  }
  Serve(script);
  Smtp.OpenSession(1000);
  Smtp.SendMail(Message);
  // SendMail writes the identifier it made back into the message, which is how the test learns it.
  const std::string first = Message.MessageId;
  // Without this the second send would find an identifier in the message and keep it, and both
  // sends would carry the same one.
  Message.MessageId.clear();
  Smtp.SendMail(Message);
  const std::string second = Message.MessageId;
  // Given without angle brackets; the header line adds them, as the last expectation shows.
  Message.MessageId = "kendi.kimlik@example.com";
  Smtp.SendMail(Message);
  Smtp.CloseSession();
  Peer->Finish();

  // Two hexadecimal numbers joined by a dot, followed by the domain of the From address.
  EXPECT_THAT(first, pstest::MatchesPattern("[0-9a-f]{13,16}\\.[0-9a-f]{1,16}@example\\.com"));
  EXPECT_NE(first, second);
  const std::vector<std::string> texts = Peer->DataTexts();
  ASSERT_EQ(texts.size(), 3u);
  // The first text also checks the place of the line, between Date and X-Priority; the other two
  // check its value.
  EXPECT_THAT(texts[0], pstest::ContainsPattern("\r\nDate: [^\r]*\r\nMessage-ID: <" + first + ">\r\nX-Priority: 3\r\n"));
  EXPECT_THAT(texts[1], HasSubstr("\r\nMessage-ID: <" + second + ">\r\n"));
  EXPECT_THAT(texts[2], HasSubstr("\r\nMessage-ID: <kendi.kimlik@example.com>\r\n"));
}

TEST_F(SessionProtocol, RefusedEhloFallsBackToHeloAndOffersNoScheme) {
  auto script = peer::HappySend(1, "500 Command not recognized");
  // Index 2 is the RSET reply in the plain script. Inserting before it gives the order greeting,
  // refused EHLO, accepted HELO, RSET.
  script.insert(script.begin() + 2, peer::Ok("250 peer.test"));  // the HELO
  Serve(script);
  Smtp.Username = "user";
  Smtp.Password = "password";
  // A login is asked for on purpose. A session opened with HELO knows no schemes, so no AUTH line
  // is sent and the message still goes out.
  Smtp.SetAuthenticationType(atLogin);

  Smtp.OpenSession(1000);
  EXPECT_THAT(Smtp.OfferedAuthSchemes(), IsEmpty());
  Smtp.SendMail(Message);
  Smtp.CloseSession();

  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "HELO client.test", "RSET",
                                          "MAIL FROM:<sender@example.com>", "RCPT TO:<to@example.com>", "DATA",
                                          "<DATA>", "QUIT"));
  EXPECT_THAT(Events, ElementsAreArray(kSendStatuses));
}

TEST_F(SessionProtocol, WithoutEhloOnlyHeloIsSent) {
  Serve(peer::Opening());  // the HELO gets the EHLO's place
  // The peer answers by position and not by command, so the same two steps serve a HELO.
  Smtp.SetUseEhlo(false);
  Smtp.OpenSession(1000);
  Smtp.CloseSession();
  EXPECT_THAT(Peer->Finish(), ElementsAre("HELO client.test", "QUIT"));
}

TEST_F(SessionProtocol, EmptyHeloNameGreetsWithTheLocalHostName) {
  Serve(peer::Opening());
  Smtp.HeloName.clear();
  Smtp.OpenSession(1000);
  Smtp.CloseSession();
  std::vector<std::string> lines = Peer->Finish();
  ASSERT_FALSE(lines.empty());
  // The name is compared with what the client itself reports, as it differs from machine to
  // machine; the next check keeps an empty name from passing.
  EXPECT_EQ(lines[0], "EHLO " + Smtp.LocalHostName());
  EXPECT_NE(Smtp.LocalHostName(), "");
}

TEST_F(SessionProtocol, RefusedResetDoesNotStopTheSend) {
  auto script = peer::HappySend(1);
  // Index 2 answers the RSET that opens every send. A server that does not know the command has
  // nothing to reset, so the client goes on with MAIL FROM, and no status mentions the refusal.
  script[2] = peer::Reply("502 Command not implemented");
  Serve(script);
  Smtp.OpenSession(1000);
  Smtp.SendMail(Message);
  Smtp.CloseSession();
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<sender@example.com>",
                                          "RCPT TO:<to@example.com>", "DATA", "<DATA>", "QUIT"));
  EXPECT_THAT(Events, ElementsAreArray(kSendStatuses));
}

TEST_F(SessionProtocol, RefusedRecipientStopsTheSendWithBothReplyLines) {
  Message.Recipients.AddressesFromText("first@example.com, missing@example.com, never@example.com");
  // The steps answer the connection, EHLO, RSET, MAIL and the first recipient; the sixth refuses
  // the second one. The third address must not be tried after that.
  Serve({peer::Reply("220 peer.test"), peer::Ok(), peer::Ok(), peer::Ok(), peer::Ok(),
         peer::Reply("550-No such user here\r\n550 5.1.1 Mailbox unavailable")});
  Smtp.OpenSession(1000);

  try {
    Smtp.SendMail(Message);
    FAIL() << "a refused recipient must fail the send";
  } catch (const EPsProtocolReplyError& e) {
    Events.push_back("<failure>");
    EXPECT_EQ(e.ReplyCode, 550);
    // The exception text keeps the lines of the reply without their codes, each ended by CR LF.
    // The enhanced code 5.1.1 belongs to the text and stays.
    EXPECT_STREQ(e.what(), "No such user here\r\n5.1.1 Mailbox unavailable\r\n");
  }
  EXPECT_TRUE(Smtp.IsConnected()) << "SendMail leaves closing to the caller";
  // The refusal can still be read from the client after the exception has been handled.
  EXPECT_EQ(Smtp.LastReply().NumericCode(), 550);
  Smtp.CloseSession();
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<sender@example.com>",
                                          "RCPT TO:<first@example.com>", "RCPT TO:<missing@example.com>", "QUIT"));
  // No "Encoding text" appears, because the message itself is not started before every recipient
  // is accepted.
  EXPECT_THAT(Events, ElementsAre("Connecting to 127.0.0.1.", "Connected.", "<failure>", "Disconnecting.",
                                  "Disconnected."));
}

// A refused greeting or HELO closes the session before the caller sees the failure.
struct OpeningRefusal {
  const char* Name;
  // False skips EHLO, so that the refused command is the HELO itself.
  bool UseEhlo;
  std::vector<TPeerStep> Script;
  int Code;
  // The text of the refusing reply with a CR LF after each line, as what() returns it.
  const char* Message;
  // What the peer must have read in the end. QUIT is part of it even when the greeting was
  // refused.
  std::vector<std::string> Sent;
};
// GoogleTest finds this overload by the argument's type and prints the case name in failure
// messages in place of the struct's raw bytes.
void PrintTo(const OpeningRefusal& c, std::ostream* os) { *os << c.Name; }

class SessionOpeningRefused : public SessionProtocol, public ::testing::WithParamInterface<OpeningRefusal> {};

TEST_P(SessionOpeningRefused, ClosesTheSessionBeforeTheFailureArrives) {
  const OpeningRefusal& c = GetParam();
  Serve(c.Script);
  Smtp.SetUseEhlo(c.UseEhlo);

  try {
    Smtp.OpenSession(1000);
    FAIL() << "the refusal must fail OpenSession";
  } catch (const EPsProtocolReplyError& e) {
    Events.push_back("<failure>");
    EXPECT_EQ(e.ReplyCode, c.Code);
    EXPECT_EQ(e.what(), std::string(c.Message));
  }
  EXPECT_FALSE(Smtp.IsConnected());
  // Both closing statuses stand before the failure mark: the session is closed inside OpenSession,
  // and the caller has nothing left to close.
  EXPECT_THAT(Events, ElementsAre("Connecting to 127.0.0.1.", "Connected.", "Disconnecting.", "Disconnected.",
                                  "<failure>"));
  EXPECT_THAT(Peer->Finish(), ElementsAreArray(c.Sent));
}

// A greeting of 250 is refused although it is a success code, since 220 alone opens a session.
// When EHLO and HELO are both refused, the failure reported is that of the HELO, 550, and not the
// 502 before it.
INSTANTIATE_TEST_SUITE_P(
    Refusals, SessionOpeningRefused,
    ::testing::Values(
        OpeningRefusal{"GreetingNot220", true, {peer::Reply("554 No service for you")}, 554, "No service for you\r\n",
                       {"QUIT"}},
        OpeningRefusal{"GreetingIsAnotherSuccess", true, {peer::Reply("250 wrong greeting")}, 250,
                       "wrong greeting\r\n", {"QUIT"}},
        OpeningRefusal{"HeloRefused", false, {peer::Reply("220 peer.test"), peer::Reply("501 Bad name")}, 501,
                       "Bad name\r\n", {"HELO client.test", "QUIT"}},
        OpeningRefusal{"EhloAndHeloRefused", true,
                       {peer::Reply("220 peer.test"), peer::Reply("502 no EHLO"), peer::Reply("550 go away")}, 550,
                       "go away\r\n", {"EHLO client.test", "HELO client.test", "QUIT"}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(SessionProtocol, PeerClosingAfterTheEndMarkFailsTheSendWithoutHanging) {
  auto script = peer::HappySend(1);
  // The last step would answer the end mark. Its empty reply sends nothing, so the client waits
  // for an answer and meets the end of the connection instead.
  script.back() = TPeerStep{"", TPeerStep::Close};  // reads the DATA text, then closes without a reply
  Serve(script);
  Smtp.OpenSession(1000);

  std::string message = ExpectFailure<EPsConnClosedGracefully>([&] { Smtp.SendMail(Message); });
  EXPECT_EQ(message, "Connection Closed Gracefully.");
  EXPECT_FALSE(Smtp.IsConnected());
  Smtp.CloseSession();  // safe on a connection that is already gone: no QUIT, still the statuses
  // The first "Disconnected." comes from the client noticing the closed connection during the
  // send. CloseSession then reports its usual pair again, and the peer's list shows no QUIT.
  EXPECT_THAT(Events, ElementsAre("Connecting to 127.0.0.1.", "Connected.", "Encoding text", "Disconnected.",
                                  "<failure>", "Disconnecting.", "Disconnected."));
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<sender@example.com>",
                                          "RCPT TO:<to@example.com>", "DATA", "<DATA>"));
}

TEST_F(SessionProtocol, PeerResettingDuringTheAttachmentFailsTheSendAndSendsNoEndMark) {
  const std::string path = testing::TempDir() + "/session-reset-attachment.bin";
  {
    // In Base64 this grows to more than 5.5 MB, far beyond the 64 KB the peer reads, so the client
    // is still writing when the reset arrives.
    std::string bytes(4 * 1024 * 1024, 'x');
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  Message.AddAttachment(path);
  auto script = peer::HappySend(1);
  // Drops the answer to the end mark, which makes the 354 reply the last step for the two settings
  // below.
  script.pop_back();
  script.back().ReadBeforeThen = 64 * 1024;  // 354, then a reset well inside the attachment's lines
  script.back().Then = TPeerStep::Reset;
  Serve(script);
  Smtp.OpenSession(1000);

  try {
    Smtp.SendMail(Message);
    FAIL() << "a reset connection must fail the send";
  } catch (const EPsSocketError& e) {
    Events.push_back("<failure>");
    // Winsock's codes for an aborted, a reset and a shut down connection. Which one the client
    // meets depends on how far its writing has come when the reset arrives.
    EXPECT_THAT(e.SocketErrorCode, AnyOf(10053, 10054, 10058));
  }
  Smtp.CloseSession();
  EXPECT_FALSE(Smtp.IsConnected());
  // The list ends with DATA: without an end mark the text is not complete and gets no "<DATA>"
  // entry.
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<sender@example.com>",
                                          "RCPT TO:<to@example.com>", "DATA"));
  // A failed write, unlike the orderly close in the test above, adds no "Disconnected." before the
  // failure; the pair at the end comes from CloseSession.
  EXPECT_THAT(Events, ElementsAre("Connecting to 127.0.0.1.", "Connected.", "Encoding attachment", "<failure>",
                                  "Disconnecting.", "Disconnected."));
  remove(path.c_str());
}

// Nagle's algorithm would hold the end mark (and the closing lines before it) for the
// server's delayed acknowledgement: the end mark alone goes out with it off, and the
// connection's setting is back for what follows.
TEST_F(SessionProtocol, EndMarkLeavesAtOnceAndNagleComesBackAfterIt) {
  const std::string path = testing::TempDir() + "/session-end-mark.bin";
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite("attached", 1, 8, f);
    fclose(f);
  }
  Message.AddAttachment(path);
  auto script = peer::HappySend(1);  // and a second message on the same connection
  // Steps for the second message: RSET, MAIL and RCPT, then copies of the script's own 354 and
  // final reply. The braces copy both steps before insert changes the vector, so growing it cannot
  // invalidate them.
  script.insert(script.end(), {peer::Ok(), peer::Ok(), peer::Ok(), script[script.size() - 2], script.back()});
  Serve(script);
  Smtp.OpenSession(1000);
  Smtp.SendMail(Message);
  // The stack collects here what was sent with Nagle's algorithm off. Anything besides the end
  // mark in it would mean that message lines went out as small packets of their own.
  EXPECT_EQ(TestStack->SentAtOnce(), ".\r\n");
  EXPECT_FALSE(TestStack->NoDelay);
  Smtp.SendMail(Message);  // the next message's lines wait for the end mark again
  // The record keeps growing over the connection, so the second end mark joins the first. This
  // also shows that the option was switched off again for the second message.
  EXPECT_EQ(TestStack->SentAtOnce(), ".\r\n.\r\n");
  Smtp.CloseSession();
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<sender@example.com>",
                                          "RCPT TO:<to@example.com>", "DATA", "<DATA>", "RSET",
                                          "MAIL FROM:<sender@example.com>", "RCPT TO:<to@example.com>", "DATA",
                                          "<DATA>", "QUIT"));
  // The eight bytes written to the file become twelve Base64 characters with one padding sign. The
  // closing boundary follows them, so nothing before the end mark was lost or held back.
  EXPECT_THAT(Peer->DataText(), HasSubstr("YXR0YWNoZWQ=\r\n\r\n--=_NextPart_2rfkpostsadvnqw3nerasdf--\r\n"));
  remove(path.c_str());
}

TEST_F(SessionProtocol, FailedEndMarkWriteFailsTheSendWithTheSocketErrorAndNoEndMark) {
  // The script ends with the reply to DATA: the client, whose end mark failed, goes
  // within the message text.
  std::vector<TPeerStep> script = peer::HappySend(1);
  // Without an end mark the peer has no text to answer, so the step for that answer is removed.
  script.pop_back();
  Serve(script);
  Smtp.OpenSession(1000);
  // Set after OpenSession and used up by the next send made with Nagle's algorithm off, which is
  // the end mark. The envelope and the message lines go out normally.
  TestStack->FailNextSendAtOnce = 10054;
  try {
    Smtp.SendMail(Message);
    FAIL() << "a failed end mark must fail the send";
  } catch (const EPsSocketError& e) {
    Events.push_back("<failure>");
    EXPECT_EQ(e.SocketErrorCode, 10054);
  }
  EXPECT_EQ(TestStack->SentAtOnce(), "");
  // Checked before CloseSession: the failed write alone must already have ended the connection.
  EXPECT_FALSE(Smtp.IsConnected());
  Smtp.CloseSession();
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<sender@example.com>",
                                          "RCPT TO:<to@example.com>", "DATA"));
  EXPECT_THAT(Events, ElementsAre("Connecting to 127.0.0.1.", "Connected.", "Encoding text", "<failure>",
                                  "Disconnecting.", "Disconnected."));
}

// The peer hangs up after each reply in turn: every send fails with a failure of the
// family (none hangs, none is reported as success), and the session can be closed after it.
TEST_F(SessionProtocol, PeerHangingUpAfterAnyReplyFailsTheSendCleanly) {
  // Eight steps: greeting, EHLO, RSET, MAIL, two RCPT, DATA and the end mark.
  const std::vector<TPeerStep> full = peer::HappySend(2);
  Message.Recipients.AddressesFromText("a@example.com, b@example.com");
  for (size_t replies = 0; replies < full.size(); ++replies) {
    SCOPED_TRACE("the peer hangs up after " + std::to_string(replies) + " replies");
    // Takes the steps up to and including index replies; the last one taken then closes the
    // connection.
    std::vector<TPeerStep> script(full.begin(), full.begin() + static_cast<long>(replies) + 1);
    script.back().Then = TPeerStep::Close;
    if (replies == 0) script.back().Reply.clear();  // closes before the greeting
    Serve(script);
    bool failed = false;
    try {
      Smtp.OpenSession(1000);
      Smtp.SendMail(Message);
    } catch (const EPsException&) {
      failed = true;
    }
    // Indexes 0 to 6 stop before the end mark is answered and must fail. At 7 the peer hangs up
    // after the final 250, when the message is already accepted, so that send must succeed.
    EXPECT_EQ(failed, replies + 1 < full.size()) << "only the complete script may succeed";
    // The same client is used for every round, so this must bring it back to a state from which
    // OpenSession works, whether the failure came while opening or while sending.
    Smtp.CloseSession();
    EXPECT_FALSE(Smtp.IsConnected());
    // Ends this round's peer before Serve starts the next one on a port of its own.
    Peer.reset();
  }
}

TEST_F(SessionProtocol, LoginIsTakenOncePerSessionWithBase64CredentialsAndNoCredentialInAStatus) {
  const std::string user = "kullanici@example.com";
  const std::string password = "p@ss word:42";
  // RSET is answered before the login starts, so the two 334 prompts and the 235 come after it and
  // before the first MAIL FROM.
  std::vector<TPeerStep> script{peer::Reply("220 peer.test"),
                               peer::Reply("250-peer.test Hello\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 10000000"),
                               peer::Ok(),  // RSET
                               peer::Reply("334 VXNlcm5hbWU6"),
                               peer::Reply("334 UGFzc3dvcmQ6"),
                               peer::Reply("235 2.7.0 Authentication successful")};
  for (int send = 0; send < 2; ++send) {
    // The first send's RSET is in the list above; only the second send needs another. It gets no
    // login steps, so a repeated AUTH would receive a reply meant for RSET or MAIL.
    if (send == 1) script.push_back(peer::Ok());  // the second RSET
    for (auto step : {peer::Ok(), peer::Ok(), peer::Reply("354 go ahead"), peer::Ok()}) script.push_back(step);
  }
  Serve(script);
  Smtp.Username = user;
  Smtp.Password = password;
  Smtp.SetAuthenticationType(atLogin);

  Smtp.OpenSession(1000);
  EXPECT_THAT(Smtp.OfferedAuthSchemes(), ElementsAre("PLAIN", "LOGIN"));
  // Opening the session does not log in; the login is part of the first send.
  EXPECT_FALSE(Smtp.LoggedIn());
  Smtp.SendMail(Message);
  EXPECT_TRUE(Smtp.LoggedIn());
  Smtp.SendMail(Message);
  Smtp.CloseSession();
  EXPECT_FALSE(Smtp.LoggedIn());

  // The server offers SIZE: MAIL FROM declares the message's size.
  const std::vector<::testing::Matcher<std::string>> mail{pstest::MatchesPattern("MAIL FROM:<sender@example\\.com> SIZE=[0-9]+"),
                                                          "RCPT TO:<to@example.com>", "DATA", "<DATA>"};
  // Matchers in place of plain strings, because the declared size is not fixed while the other
  // lines are compared exactly.
  std::vector<::testing::Matcher<std::string>> expected{"EHLO client.test", "RSET", "AUTH LOGIN", Base64(user),
                                                        Base64(password)};
  // The envelope lines are the same for both sends; between them stands RSET alone, with no second
  // AUTH.
  expected.insert(expected.end(), mail.begin(), mail.end());
  expected.push_back("RSET");
  expected.insert(expected.end(), mail.begin(), mail.end());
  expected.push_back("QUIT");
  EXPECT_THAT(Peer->Finish(), ElementsAreArray(expected));
  EXPECT_THAT(Events, ElementsAre("Connecting to 127.0.0.1.", "Connected.", "Encoding text", "Encoding text",
                                  "Disconnecting.", "Disconnected."));
  // Checked in plain form and in the Base64 form that goes over the wire, as a status that quoted
  // a command would show the latter.
  for (const std::string& text : Events) {
    for (const std::string& secret : {user, password, Base64(user), Base64(password)}) {
      EXPECT_THAT(text, Not(HasSubstr(secret)));
    }
  }
}

// Whether the client logs in: only with atLogin and LOGIN among the offered schemes.
struct LoginChoice {
  const char* Name;
  TAuthenticationType Type;
  const char* EhloReply;
  // Also decides which replies the peer gets, so that a wrong choice by the client puts the
  // dialogue out of step with the script.
  bool LogsIn;
};
void PrintTo(const LoginChoice& c, std::ostream* os) { *os << c.Name; }

class SessionLoginChoice : public SessionProtocol, public ::testing::WithParamInterface<LoginChoice> {};

TEST_P(SessionLoginChoice, LogsInOnlyWhenAskedAndOffered) {
  const LoginChoice& c = GetParam();
  std::vector<TPeerStep> script{peer::Reply("220 peer.test"), peer::Reply(c.EhloReply), peer::Ok()};
  // The two prompts and the acceptance are scripted just for rows that expect a login; otherwise
  // the step after RSET answers MAIL FROM.
  if (c.LogsIn) {
    for (auto step : {peer::Reply("334 VXNlcm5hbWU6"), peer::Reply("334 UGFzc3dvcmQ6"), peer::Reply("235 ok")}) {
      script.push_back(step);
    }
  }
  for (auto step : {peer::Ok(), peer::Ok(), peer::Reply("354 go ahead"), peer::Ok()}) script.push_back(step);
  Serve(script);
  Smtp.Username = "u";
  Smtp.Password = "p";
  Smtp.SetAuthenticationType(c.Type);

  Smtp.OpenSession(1000);
  Smtp.SendMail(Message);
  Smtp.CloseSession();

  std::vector<std::string> lines = Peer->Finish();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2] == "AUTH LOGIN", c.LogsIn) << lines[2];
  // atNone names no scheme and so does not count as offered, whatever the server listed.
  EXPECT_EQ(Smtp.ServerOffersScheme(atNone), false);
}

// The scheme is found in the form with "=" and in lower case too. In the NotOffered row the client
// neither tries another scheme nor fails: it sends the message without a login.
INSTANTIATE_TEST_SUITE_P(
    Choices, SessionLoginChoice,
    ::testing::Values(LoginChoice{"LoginOffered", atLogin, "250-peer.test\r\n250 AUTH LOGIN", true},
                      LoginChoice{"OlderEqualsForm", atLogin, "250-peer.test\r\n250 AUTH=LOGIN", true},
                      LoginChoice{"LowerCaseScheme", atLogin, "250-peer.test\r\n250 auth plain login", true},
                      LoginChoice{"NotOffered", atLogin, "250-peer.test\r\n250 AUTH PLAIN CRAM-MD5", false},
                      LoginChoice{"NotAsked", atNone, "250-peer.test\r\n250 AUTH LOGIN", false}),
    [](const auto& row) { return std::string(row.param.Name); });

// Scheme names from both AUTH forms, upper case, each once, other lines ignored.
struct SchemeCase {
  const char* Name;
  const char* EhloReply;
  std::vector<std::string> Schemes;
};
void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.Name; }

class SessionAuthSchemes : public SessionProtocol, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(SessionAuthSchemes, CollectsTheOfferedSchemes) {
  // Two steps are enough, as the schemes are known once EHLO is answered and no message is sent.
  Serve({peer::Reply("220 peer.test"), peer::Reply(GetParam().EhloReply)});
  Smtp.OpenSession(1000);
  EXPECT_THAT(Smtp.OfferedAuthSchemes(), ElementsAreArray(GetParam().Schemes));
  Smtp.CloseSession();
}

// Names keep the order in which they first appear: in BothFormsWithoutRepeats the second line
// repeats LOGIN, which is dropped, and adds CRAM-MD5. An "=" inside the list separates names as a
// blank does. AUTHENTICATE merely starts with the same letters and must not count as an AUTH line.
INSTANTIATE_TEST_SUITE_P(
    Replies, SessionAuthSchemes,
    ::testing::Values(
        SchemeCase{"BlankForm", "250-peer.test\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 100", {"PLAIN", "LOGIN"}},
        SchemeCase{"BothFormsWithoutRepeats", "250-peer.test\r\n250-AUTH LOGIN PLAIN\r\n250 AUTH=LOGIN CRAM-MD5",
                   {"LOGIN", "PLAIN", "CRAM-MD5"}},
        SchemeCase{"EqualsInsideTheList", "250-peer.test\r\n250 AUTH=LOGIN=PLAIN", {"LOGIN", "PLAIN"}},
        SchemeCase{"ExtraBlanks", "250-peer.test\r\n250 AUTH   login    xoauth2", {"LOGIN", "XOAUTH2"}},
        SchemeCase{"NoAuthLine", "250-peer.test\r\n250-AUTHENTICATE LOGIN\r\n250 8BITMIME", {}},
        SchemeCase{"SingleLine", "250 peer.test", {}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(SessionProtocol, SchemesOfAnEarlierSessionAreForgottenWhenEhloIsRefused) {
  Serve({peer::Reply("220 peer.test"), peer::Reply("250-peer.test\r\n250 AUTH LOGIN")});
  Smtp.OpenSession(1000);
  Smtp.CloseSession();
  // Closing keeps the list, so there really is something for the next OpenSession to forget.
  // Without this check the test would pass on a list that had been empty all along.
  ASSERT_THAT(Smtp.OfferedAuthSchemes(), ElementsAre("LOGIN"));
  Peer.reset();
  // EHLO is refused and HELO accepted, so the new session opens without any reply that could
  // replace the old list.
  Serve({peer::Reply("220 peer.test"), peer::Reply("500 no"), peer::Ok()});
  Smtp.OpenSession(1000);
  EXPECT_THAT(Smtp.OfferedAuthSchemes(), IsEmpty());
  Smtp.CloseSession();
}

// An envelope address with CR, LF or NUL would let its text add commands of its own; the
// send is refused before a single byte of it goes out.
struct BadEnvelope {
  const char* Name;
  const char* List;  // "from", "to", "cc" or "bcc"
  // A std::string, since one of the addresses contains a NUL byte and a C string would end there.
  std::string Address;
  // The exact failure text, in which line breaks, NUL and other control characters appear as marks
  // such as <CR> or <x09>.
  std::string Message;
};
void PrintTo(const BadEnvelope& c, std::ostream* os) { *os << c.Name; }

class SessionBadEnvelope : public SessionProtocol, public ::testing::WithParamInterface<BadEnvelope> {};

TEST_P(SessionBadEnvelope, IsRefusedBeforeAnythingIsSent) {
  const BadEnvelope& c = GetParam();
  const std::string list = c.List;
  if (list == "from") Message.From.Address = c.Address;
  // Added after the fixture's valid recipient, so one bad address among good ones must be enough
  // to refuse the send. It is set directly on the new entry, without going through
  // AddressesFromText.
  if (list == "to") Message.Recipients.Add().Address = c.Address;
  if (list == "cc") Message.CCList.Add().Address = c.Address;
  if (list == "bcc") Message.BccList.Add().Address = c.Address;
  // The script ends with the EHLO reply, for no command of the send may follow it.
  Serve(peer::Opening());
  Smtp.OpenSession(1000);

  try {
    Smtp.SendMail(Message);
    FAIL() << "the address must be refused";
  } catch (const EPsProtocolReplyError&) {
    // A reply error would mean that the server had seen the command. This handler stands before
    // the general one, which would accept the same exception.
    FAIL() << "the address reached the server";
  } catch (const EPsException& e) {
    Events.push_back("<failure>");
    EXPECT_EQ(e.what(), c.Message);
  }
  // SendMail may write headers into the message, so an empty list shows that the check came before
  // that work.
  EXPECT_EQ(Message.ExtraHeaders.Count(), 0) << "the message is left as it was";
  Smtp.CloseSession();
  // Not even RSET was sent: all addresses are checked before the first command of the send.
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "QUIT"));
  EXPECT_THAT(Events, ElementsAre("Connecting to 127.0.0.1.", "Connected.", "<failure>", "Disconnecting.",
                                  "Disconnected."));
}

// The first address holds a ">" before its CR LF, yet the line break is what the text names. The
// NUL case passes its length of 9, seven characters, the NUL and the x, because the literal would
// otherwise be cut at the NUL. The "\xfe" stands in a literal of its own, as the "e" after it
// would be read as a further hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SessionBadEnvelope,
    ::testing::Values(
        BadEnvelope{"SenderWithCrLf", "from", "a@x.com>\r\nRCPT TO:<victim@y.com",
                    "Invalid sender address \"a@x.com><CR><LF>RCPT TO:<victim@y.com\": it contains a line break."},
        BadEnvelope{"RecipientWithLf", "to", "b@y.com\nDATA",
                    "Invalid recipient address \"b@y.com<LF>DATA\": it contains a line break."},
        BadEnvelope{"CcWithCr", "cc", "c@z.com\r", "Invalid Cc recipient address \"c@z.com<CR>\": it contains a line break."},
        BadEnvelope{"BccWithNul", "bcc", std::string("d@w.com\0x", 9),
                    "Invalid Bcc recipient address \"d@w.com<NUL>x\": it contains a NUL byte."},
        // Brackets and blanks would end the path and add parameters to the command.
        BadEnvelope{"SenderWithParameters", "from", "a@x.test> BODY=8BITMIME SIZE=1",
                    "Invalid sender address \"a@x.test> BODY=8BITMIME SIZE=1\": it contains \">\"."},
        BadEnvelope{"SenderWithOpeningBracket", "from", "<a@x.test",
                    "Invalid sender address \"<a@x.test\": it contains \"<\"."},
        BadEnvelope{"RecipientWithBlank", "to", "b@y.test NOTIFY=NEVER",
                    "Invalid recipient address \"b@y.test NOTIFY=NEVER\": it contains white space."},
        BadEnvelope{"CcWithTab", "cc", "c@z.test\tx",
                    "Invalid Cc recipient address \"c@z.test<x09>x\": it contains a control character."},
        BadEnvelope{"BccWithEscape", "bcc", "d@w.test\x1b[2J",
                    "Invalid Bcc recipient address \"d@w.test<x1B>[2J\": it contains a control character."},
        // A byte outside ASCII is never sent, nor replaced by another character.
        BadEnvelope{"SenderOutsideAscii", "from", "a\xff@x.test",
                    "Invalid sender address \"a\xff@x.test\": it contains a character outside ASCII."},
        BadEnvelope{"RecipientWithTurkishLetter", "to", "ay\xfe" "e@x.test",
                    "Invalid recipient address \"ay\xfe" "e@x.test\": it contains a character outside ASCII."}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(SessionProtocol, MailAgentSetsTheXMailerHeaderAndAnEmptyOneRemovesIt) {
  std::vector<TPeerStep> script = peer::HappySend(1);
  // RSET, MAIL, RCPT, DATA and the end mark of the second message.
  for (auto step : {peer::Ok(), peer::Ok(), peer::Ok(), peer::Reply("354 go ahead"), peer::Ok()}) script.push_back(step);
  Serve(script);
  Smtp.MailAgent = "Postaci 1.0";
  // An older value in the message must give way to MailAgent, not stand beside it.
  Message.ExtraHeaders.SetHeader("X-Mailer", "stale");

  Smtp.OpenSession(1000);
  Smtp.SendMail(Message);
  EXPECT_EQ(Message.ExtraHeaders.HeaderValue("X-Mailer"), "Postaci 1.0");
  // The first send left its header in the message, so clearing MailAgent has to remove that
  // header, not just stop adding one.
  Smtp.MailAgent.clear();
  Smtp.SendMail(Message);
  EXPECT_EQ(Message.ExtraHeaders.IndexOfHeader("X-Mailer"), -1);
  Smtp.CloseSession();
  std::vector<std::string> texts = Peer->DataTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_THAT(texts[0], HasSubstr("\r\nX-Mailer: Postaci 1.0\r\n"));
  EXPECT_THAT(texts[1], Not(HasSubstr("X-Mailer")));
}

TEST_F(SessionProtocol, VerifyReturnsTheFirstReplyTextAndExpandKeepsTheWholeReply) {
  // The middle line of the EXPN reply has a blank after 251, but its code differs from that of the
  // first line, so it does not end the reply; "250 Bo" does. All three texts are therefore
  // expected.
  Serve({peer::Reply("220 peer.test"), peer::Ok(), peer::Reply("250 Fred Smith <fred@example.com>"),
         peer::Reply("250-Jon <jon@example.com>\r\n251 Ann <ann@example.org>\r\n250 Bo <bo@example.net>"),
         peer::Reply("252 Cannot VRFY user")});
  Smtp.OpenSession(1000);
  // Returns the text without the code.
  EXPECT_EQ(Smtp.VerifyAddress("fred"), "Fred Smith <fred@example.com>");
  Smtp.ExpandAddress("staff");
  EXPECT_THAT(Smtp.LastReply().Text(),
              ElementsAre("Jon <jon@example.com>", "Ann <ann@example.org>", "Bo <bo@example.net>"));
  // A 252 means the server could not verify the address. Although it is in the success range,
  // VerifyAddress treats it as a failure.
  EXPECT_THROW(Smtp.VerifyAddress("someone"), EPsProtocolReplyError);
  // A line break in the argument is refused before anything is written, so the peer's list shows
  // neither this VRFY nor the RSET hidden in it.
  EXPECT_THROW(Smtp.VerifyAddress("x\r\nRSET"), EPsException);
  Smtp.CloseSession();
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "VRFY fred", "EXPN staff", "VRFY someone", "QUIT"));
}

TEST_F(SessionProtocol, OpeningAnOpenSessionFailsWithoutClosingIt) {
  Serve(peer::HappySend(1));
  Smtp.OpenSession(1000);
  // Drops the statuses of the first opening, so that the check below sees what the second call
  // reports, which must be nothing.
  Events.clear();
  EXPECT_THROW(Smtp.OpenSession(1000), EPsAlreadyConnected);
  EXPECT_TRUE(Smtp.IsConnected());
  EXPECT_THAT(Events, IsEmpty());
  // The send shows that the first connection is still usable; the peer's list has one EHLO, so no
  // second session was begun.
  Smtp.SendMail(Message);
  Smtp.CloseSession();
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<sender@example.com>",
                                          "RCPT TO:<to@example.com>", "DATA", "<DATA>", "QUIT"));
}

TEST_F(SessionProtocol, CloseSessionWithoutAConnectionStillReportsTheCloseStatuses) {
  Smtp.CloseSession();
  // Callers can thus close without asking first whether a connection exists, and the user reads
  // the same two lines.
  EXPECT_THAT(Events, ElementsAre("Disconnecting.", "Disconnected."));
  EXPECT_FALSE(Smtp.IsConnected());
}

TEST_F(SessionProtocol, RefusedConnectionPropagatesWithoutCloseStatuses) {
  pstest::TRefusedPort refused;
  Smtp.SetHost("127.0.0.1");
  Smtp.SetPort(refused.Port());
  EXPECT_THROW(Smtp.OpenSession(1000), EPsConnectException);
  // Unlike a refused greeting, a refused connection was never open, so neither "Connected." nor
  // the closing pair follows.
  EXPECT_THAT(Events, ElementsAre("Connecting to 127.0.0.1."));
  EXPECT_FALSE(Smtp.IsConnected());
}

TEST(SessionSettings, DefaultsAndCoupledSetters) {
  TPsSMTP smtp;
  EXPECT_EQ(smtp.Port(), 25);
  EXPECT_EQ(smtp.AuthenticationType(), atNone);
  EXPECT_TRUE(smtp.UseEhlo());
  EXPECT_FALSE(smtp.LoggedIn());
  EXPECT_EQ(smtp.MailAgent, "");
  EXPECT_EQ(smtp.HeloName, "");

  // From here on each setter has to correct the other: asking for a login turns EHLO on, and
  // turning EHLO off drops the login.
  smtp.SetUseEhlo(false);
  smtp.SetAuthenticationType(atLogin);
  EXPECT_TRUE(smtp.UseEhlo()) << "a login needs EHLO";
  smtp.SetUseEhlo(false);
  EXPECT_EQ(smtp.AuthenticationType(), atNone) << "without EHLO there is no login";
  // Turning EHLO back on does not restore the login that was dropped; it has to be asked for
  // again.
  smtp.SetUseEhlo(true);
  EXPECT_EQ(smtp.AuthenticationType(), atNone);
  smtp.SetAuthenticationType(atNone);
  EXPECT_TRUE(smtp.UseEhlo());
}

TEST(SessionSettings, AssignTakesOverTheConnectionAndLoginSettings) {
  TPsSMTP source;
  source.SetHost("mail.example.com");
  source.SetPort(587);
  source.Username = "user";
  source.Password = "secret";
  source.MailAgent = "agent";
  source.HeloName = "not copied";
  // The order matters: the login set on the next line turns EHLO on again, so the source ends with
  // both.
  source.SetUseEhlo(false);
  source.SetAuthenticationType(atLogin);

  TPsSMTP target;
  // Starts from the opposite of the expected value, so the last check cannot pass on the default
  // alone.
  target.SetUseEhlo(false);
  target.Assign(source);
  EXPECT_EQ(target.Host(), "mail.example.com");
  EXPECT_EQ(target.Port(), 587);
  EXPECT_EQ(target.Username, "user");
  EXPECT_EQ(target.Password, "secret");
  EXPECT_EQ(target.MailAgent, "agent");
  // The HELO name stays as it was in the target, which here is the empty default.
  EXPECT_EQ(target.HeloName, "");
  EXPECT_EQ(target.AuthenticationType(), atLogin);
  EXPECT_TRUE(target.UseEhlo()) << "taken over through the setter, which turns EHLO on";
}

}  // namespace

// ---------------------------------------------------------------- PIPELINING and SIZE

// A server that offers PIPELINING gets RSET, MAIL FROM, the RCPT TOs and DATA in one
// write, and the dialogue is otherwise the one of a server without it.
TEST_F(SessionProtocol, PipeliningServerReceivesTheEnvelopeAsOneGroup) {
  Message.Recipients.AddressesFromText("a@example.com, b@example.com, c@example.com");
  Serve(peer::HappySend(3, peer::PipeliningEhlo));
  Smtp.OpenSession(1000);
  Smtp.SendMail(Message);
  Smtp.CloseSession();

  EXPECT_THAT(Peer->Finish(),
              ElementsAre("EHLO client.test", "RSET", "MAIL FROM:<sender@example.com>", "RCPT TO:<a@example.com>",
                          "RCPT TO:<b@example.com>", "RCPT TO:<c@example.com>", "DATA", "<DATA>", "QUIT"));
  // The list of lines above looks the same with or without grouping, so the single write is
  // checked here: the whole envelope from RSET to DATA must stand as one entry.
  EXPECT_THAT(Peer->Receives(), ::testing::Contains("RSET\r\nMAIL FROM:<sender@example.com>\r\nRCPT TO:<a@example.com>\r\n"
                                                    "RCPT TO:<b@example.com>\r\nRCPT TO:<c@example.com>\r\nDATA\r\n"));
  EXPECT_THAT(Peer->DataText(), HasSubstr("\r\n\r\nbody line\r\n"));
  EXPECT_THAT(Events, ElementsAreArray(kSendStatuses));
}

// A failure inside a group: the replies after the EHLO, played to a server with and
// without PIPELINING. Both give the same failure and the same status lines, and no byte of
// the message goes out.
struct GroupFailure {
  const char* Name;
  std::vector<TPeerStep> Replies;  // from the reply to RSET on
  // Counted from 0 within Replies, where 0 answers RSET, 1 answers MAIL and 2 the first recipient.
  size_t FailingReply;             // the index of the reply the send fails on
  int Code;                        // of the reply error; 0 for a lost connection
  const char* Text;
};
void PrintTo(const GroupFailure& c, std::ostream* os) { *os << c.Name; }

class SessionGroupFailure : public SessionProtocol, public ::testing::WithParamInterface<GroupFailure> {
protected:
  // What one run left behind, copied so that two runs can be compared after their peers are gone.
  // A Code of -1 means that neither of the expected exceptions came.
  struct TOutcome {
    int Code = -1;
    std::string Text;
    std::vector<std::string> Events;
    std::string Received;
  };

  // Plays the row's replies after an opening with the given EHLO reply, and returns the failure,
  // the statuses and the raw bytes the peer received.
  TOutcome SendWith(const std::string& ehloReply, bool upToTheFailure) {
    const GroupFailure& c = GetParam();
    std::vector<TPeerStep> script = peer::Opening(ehloReply);
    // A client that sends in turns stops at the failing reply, so later steps would have no
    // command to answer. A grouped client has sent every command already and is owed all the
    // replies. For SecondRecipientRefused that means 4 replies against 6.
    const size_t replies = upToTheFailure ? c.FailingReply + 1 : c.Replies.size();
    script.insert(script.end(), c.Replies.begin(), c.Replies.begin() + static_cast<long>(replies));
    Serve(script);
    // The method runs twice in one test, and statuses of the first run would spoil the comparison.
    Events.clear();
    TOutcome outcome;
    Smtp.OpenSession(1000);
    try {
      Smtp.SendMail(Message);
      ADD_FAILURE() << "the send must fail";
    } catch (const EPsProtocolReplyError& e) {
      outcome.Code = e.ReplyCode;
      outcome.Text = e.Message();
    } catch (const EPsConnClosedGracefully& e) {
      outcome.Code = 0;
      outcome.Text = e.Message();
    }
    Events.push_back("<failure>");
    Smtp.CloseSession();
    // Waits until the connection has ended, so that Received is complete when it is copied.
    Peer->Finish();
    outcome.Events = Events;
    outcome.Received = Peer->Received();
    Peer.reset();
    return outcome;
  }
};

TEST_P(SessionGroupFailure, GivesTheFailureOfTheDialogueInTurnsAndNoMessageByte) {
  const GroupFailure& c = GetParam();
  // Three recipients make a group of six commands, which is why the rows in which the peer stays
  // to the end list six replies.
  Message.Recipients.AddressesFromText("first@example.com, second@example.com, third@example.com");
  const TOutcome inTurns = SendWith("250 peer.test", true);
  const TOutcome grouped = SendWith(peer::PipeliningEhlo, false);

  EXPECT_EQ(grouped.Code, c.Code);
  EXPECT_EQ(grouped.Text, c.Text);
  EXPECT_EQ(inTurns.Code, c.Code);
  EXPECT_EQ(inTurns.Text, c.Text);
  // The user must not be able to tell from the statuses whether the server took the commands as a
  // group.
  EXPECT_THAT(grouped.Events, ElementsAreArray(inTurns.Events));
  // The whole group went out although one of its commands was refused: the client learns of the
  // refusal after writing DATA, and must still hold back the message.
  EXPECT_THAT(grouped.Received, HasSubstr("RSET\r\nMAIL FROM:<sender@example.com>\r\nRCPT TO:<first@example.com>\r\n"
                                          "RCPT TO:<second@example.com>\r\nRCPT TO:<third@example.com>\r\nDATA\r\n"));
  for (const std::string& received : {grouped.Received, inTurns.Received}) {
    EXPECT_THAT(received, Not(HasSubstr("Subject:")));
    EXPECT_THAT(received, Not(HasSubstr("body line")));
  }
}

// The first failure counts: after the 552 for MAIL the four 503 replies are mere consequences and
// must not replace it. In SecondRecipientRefused the server even answers DATA with 354, and still
// no message byte may follow. A 421 followed by a close is reported as the 421, while a close
// without such a reply gives code 0.
INSTANTIATE_TEST_SUITE_P(
    Failures, SessionGroupFailure,
    ::testing::Values(
        GroupFailure{"SecondRecipientRefused",
                     {peer::Ok(), peer::Ok(), peer::Ok(), peer::Reply("550-No such user here\r\n550 5.1.1 Mailbox unavailable"),
                      peer::Ok(), peer::Reply("354 go ahead")},
                     3, 550, "No such user here\r\n5.1.1 Mailbox unavailable\r\n"},
        GroupFailure{"DataRefused",
                     {peer::Ok(), peer::Ok(), peer::Ok(), peer::Ok(), peer::Ok(),
                      peer::Reply("554 5.5.1 Error: no valid recipients")},
                     5, 554, "5.5.1 Error: no valid recipients\r\n"},
        GroupFailure{"MailRefusedAsTooLarge",
                     {peer::Ok(), peer::Reply("552 5.3.4 Message size exceeds fixed limit"),
                      peer::Reply("503 5.5.1 Error: need MAIL command"), peer::Reply("503 5.5.1 Error: need MAIL command"),
                      peer::Reply("503 5.5.1 Error: need MAIL command"), peer::Reply("503 5.5.1 Error: need MAIL command")},
                     1, 552, "5.3.4 Message size exceeds fixed limit\r\n"},
        GroupFailure{"ServiceClosingInTheGroup",
                     {peer::Ok(), peer::Ok(), TPeerStep{"421 4.3.2 Shutting down\r\n", TPeerStep::Close}},
                     2, 421, "4.3.2 Shutting down\r\n"},
        GroupFailure{"ClosedAfterTheFirstReply", {TPeerStep{"250 OK\r\n", TPeerStep::Close}}, 0, 0,
                     "Connection Closed Gracefully."}),
    [](const auto& row) { return std::string(row.param.Name); });

// With SIZE offered, MAIL FROM declares the size of the message as sent (the DATA text
// without its end mark; this one has no line that the dot rule doubles), at most the
// margin kept for the Date line above it.
TEST_F(SessionProtocol, MailFromDeclaresTheMessageSize) {
  pstest::TTempFolder folder;
  const std::string path = folder / "ek.bin";
  // The lone dot in the file is harmless to the count, as the attachment travels in Base64, which
  // has no dots.
  pstest::WriteTextFile(path, std::string(100000, 'x') + "\r\n.\r\n");
  Message.AddAttachment(path);
  // SIZE stands without a number: the server names no limit, and the size must be declared all the
  // same.
  Serve(peer::HappySend(1, "250-peer.test\r\n250-PIPELINING\r\n250 SIZE"));
  Smtp.OpenSession(1000);
  Smtp.SendMail(Message);
  Smtp.CloseSession();
  const std::vector<std::string> lines = Peer->Finish();
  ASSERT_GE(lines.size(), 3u);
  ASSERT_THAT(lines[2], pstest::MatchesPattern("MAIL FROM:<sender@example\\.com> SIZE=[0-9]+"));
  const int64_t declared = std::stoll(lines[2].substr(lines[2].find('=') + 1));
  const auto sent = static_cast<int64_t>(Peer->DataText().size());
  // A declared size below the real one would promise the server less than it gets, so the estimate
  // may err upwards alone, here by 16 bytes at most.
  EXPECT_GE(declared, sent);
  EXPECT_LE(declared, sent + 16);
}

// A message over the server's limit is refused before MAIL FROM: nothing of the envelope
// or the message goes out, and the text names both sizes.
TEST_F(SessionProtocol, MessageOverTheServersLimitIsRefusedBeforeMailFrom) {
  pstest::TTempFolder folder;
  const std::string path = folder / "buyuk.bin";
  // The file is exactly as large as the limit. Base64 turns three bytes into four characters,
  // about 2.67 million before line breaks and headers, so the send is refused just because the
  // encoded size is what gets compared.
  pstest::WriteTextFile(path, std::string(2000000, 'x'));
  Message.AddAttachment(path);
  Serve(peer::Opening("250-peer.test\r\n250-PIPELINING\r\n250 SIZE 2000000"));
  Smtp.OpenSession(1000);
  const std::string text = ExpectFailure<EPsException>([&] { Smtp.SendMail(Message); });
  // The failure text is in the ANSI code page and is converted to match the UTF-8 literal.
  EXPECT_EQ(AnsiToUtf8(text), "İleti sunucunun kabul ettiği boyuttan büyük: 2,8 MB > 2,0 MB.");
  Smtp.CloseSession();
  // RSET is missing as well, so the size is checked before the group of commands is built and
  // written.
  EXPECT_THAT(Peer->Finish(), ElementsAre("EHLO client.test", "QUIT"));
  EXPECT_THAT(Events, ElementsAre("Connecting to 127.0.0.1.", "Connected.", "<failure>", "Disconnecting.",
                                  "Disconnected."));
}
