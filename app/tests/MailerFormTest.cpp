// The window's logic against a fake view: validation, confirmation, staging, the message
// filled from the fields, and the status box after a send to a scripted loopback peer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PsCodePage.h"
#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "PsException.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "PsTestSmtpPeer.h"
#include "PsTestAssertions.h"

namespace {

using pstest::TPeerStep;
using pstest::TScriptedSmtpPeer;
using testing::ElementsAre;
using testing::HasSubstr;
using F = TMailerField;
namespace peer = pstest::peer;

// Drives a TMailerForm through a fake view and checks what it does to the view, the message, the
// staged files and the SMTP peer. A test fills View.Fields and the memos, then presses send
// through SendTo or SendExpectingWarning, which start a new scripted peer and give its port to the
// form. It then reads Form.SendOutcome, the lines the peer received, and the status and panel
// history kept by the view. New status entries go on top, so expected lists read from the last
// event back to the first. The settings tests at the end build their own forms, because they play
// separate runs of the program over one settings file.
const std::string& Text(TMailerText id) { return MailerText(id); }

class MailerFormTest : public testing::Test {
protected:
  MailerFormTest() {
    View.Form = &Form;
    Form.FormShow();
    View.FillRequiredFields();
  }

  // Runs the send command against a new peer playing the replies; the lines it received.
  std::vector<std::string> SendTo(std::vector<TPeerStep> replies) {
    // The peer has to exist before the click, because its port is known only then and the form
    // connects to SendPort. A second call in one test replaces the earlier peer, so the returned
    // lines belong to the latest send alone. The result of the send is not returned; tests read it
    // from Form.SendOutcome.
    Peer = std::make_unique<TScriptedSmtpPeer>(std::move(replies));
    Form.SendPort = Peer->Port();
    Form.btnSendMailClick();
    return Peer->Finish();
  }

  static std::vector<std::string> Rcpts(const std::vector<std::string>& lines) {
    std::vector<std::string> rcpts;
    for (const std::string& line : lines) {
      // rfind with position 0 can match only at the start of the line, so this is a prefix test.
      // Order and duplicates are kept, which lets the callers compare the exact envelope.
      if (line.rfind("RCPT TO:", 0) == 0) rcpts.push_back(line);
    }
    return rcpts;
  }

  enum class TRefusedBy {
    Checks,  // before the send starts: the status box stays, the panel is never shown
    Worker   // by the send's first step (the staging copy): the send had cleared the status
             // box and shown the panel, hidden again before the warning
  };

  // A command that must not reach any server: nothing connects.
  void SendExpectingWarning(TMailerText warning, TRefusedBy refusedBy = TRefusedBy::Checks) {
    // A test may have sent successfully before, so the status box can already hold lines. They are
    // copied before the click to prove that a refusal by the checks leaves them alone. The panel
    // history is cleared for the same reason.
    const std::vector<std::string> before = View.Status;
    View.PanelShownAt.clear();
    // The peer is scripted for a complete send, so a form that wrongly went on would connect and
    // be counted instead of failing for lack of a server.
    Peer = std::make_unique<TScriptedSmtpPeer>(peer::HappySend(1), 3000);
    Form.SendPort = Peer->Port();
    Form.btnSendMailClick();
    EXPECT_EQ(Form.SendOutcome, TSendOutcome::soWarning);
    // Messages is not cleared here, so a test can use this helper only while no earlier message
    // was shown. A failing ASSERT leaves just this helper; the calling test still runs its
    // remaining checks.
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_EQ(View.Messages[0].Title, "UYARI");
    EXPECT_EQ(View.Messages[0].Text, Text(warning));
    if (refusedBy == TRefusedBy::Checks) {
      ExpectNothingSent(before);
      return;
    }
    EXPECT_TRUE(View.Status.empty());
    EXPECT_THAT(View.PanelShownAt, ElementsAre(true, false));
    EXPECT_EQ(Peer->Connections(), 0);
  }

  // The status must be captured before the click, and PanelShownAt must be empty by then. A test
  // that has already sent something has to clear it first, or the old entries count as a failure
  // here.
  void ExpectNothingSent(const std::vector<std::string>& statusBefore) {
    EXPECT_EQ(View.Status, statusBefore);
    EXPECT_FALSE(View.PanelVisible);
    EXPECT_TRUE(View.PanelShownAt.empty());
    if (Peer) {
      EXPECT_EQ(Peer->Connections(), 0);
    }
  }

  // The staged copy of a source file written into the work folder.
  void NameAttachment(const std::string& name, const std::string& content, const std::string& newName = "") {
    // Only the source file is written here; the form makes the copy during the send. With an empty
    // newName the copy keeps the source's name, so "r.txt" is staged as "r.txt".
    pstest::WriteTextFile(Home.Work / name, content);
    View.Fields[F::ledAttachment] = Home.Work / name;
    View.Fields[F::Edit2] = newName;
  }

  // The declaration order matters: Form is built from View and Files, so both must come before it.
  // Members are destroyed in reverse, so the form is gone before the view and the file backend it
  // was given.
  TTestHome Home;
  TTestFiles Files;
  TFakeMailerView View;
  TMailerForm Form{View, Files};
  std::unique_ptr<TScriptedSmtpPeer> Peer;
};

struct TValidationCase {
  std::string Host, From, To, Subject;
  TMailerText Warning;
  TMailerField Focus;
};

// GoogleTest finds PrintTo by the argument's namespace, so it must stay in the same one as the
// type. PrintToString escapes control characters, so a recipient of "\r\n" stays readable on one
// line of a failure report.
void PrintTo(const TValidationCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.Host + "|" + c.From + "|" + c.To + "|" + c.Subject);
}

class MailerValidationTest : public MailerFormTest, public testing::WithParamInterface<TValidationCase> {};

// The first row leaves all four fields empty and still expects one message and one focus move, so
// checking has to stop at the first failure. The blank attachment serves as a probe: reaching the
// confirmation would have changed it to an empty text.
TEST_P(MailerValidationTest, FirstEmptyFieldIsReportedAndFocused) {
  const TValidationCase& c = GetParam();
  View.Fields[F::ledHost] = c.Host;
  View.Fields[F::ledFrom] = c.From;
  View.Fields[F::ledTo] = c.To;
  View.Fields[F::ledSubject] = c.Subject;
  View.Fields[F::ledAttachment] = "   ";
  SendExpectingWarning(c.Warning);
  EXPECT_EQ(View.Focus, c.Focus);
  EXPECT_EQ(View.FocusMoves, 1);
  EXPECT_TRUE(View.Questions.empty());
  EXPECT_EQ(View.Fields[F::ledAttachment], "   ");  // untouched before the confirmation
}

// Blanks, tabs and line breaks alone count as empty. The SenderInvalid rows fill every field but
// give a sender that is not exactly one address: two addresses, text after the closing bracket, or
// empty brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailerValidationTest,
    testing::Values(TValidationCase{"", "", "", "", TMailerText::HostMissing, F::ledHost},
                    TValidationCase{" \t ", "", "", "", TMailerText::HostMissing, F::ledHost},
                    TValidationCase{"h", "  ", "x", "y", TMailerText::SenderMissing, F::ledFrom},
                    TValidationCase{"h", "f", "\r\n", "", TMailerText::RecipientMissing, F::ledTo},
                    TValidationCase{"h", "f", "t", " ", TMailerText::SubjectMissing, F::ledSubject},
                    TValidationCase{"h", "a@ornek.test, b@ornek.test", "t", "s", TMailerText::SenderInvalid, F::ledFrom},
                    TValidationCase{"h", "Ali <a@ornek.test>; b@ornek.test", "t", "s", TMailerText::SenderInvalid,
                                    F::ledFrom},
                    TValidationCase{"h", "<a@ornek.test> b@ornek.test", "t", "s", TMailerText::SenderInvalid,
                                    F::ledFrom},
                    TValidationCase{"h", "Ali <>", "t", "s", TMailerText::SenderInvalid, F::ledFrom}));

struct TAddressRefusal {
  TMailerField Field;  // ledFrom, ledTo or Memo2 (one line of it)
  std::string Typed;
  TMailerText Warning;
};

void PrintTo(const TAddressRefusal& c, std::ostream* os) { *os << testing::PrintToString(c.Typed); }

class MailerAddressRefusalTest : public MailerFormTest, public testing::WithParamInterface<TAddressRefusal> {};

// What was typed (or pasted) goes out as typed or is refused with the field's warning and
// focus, before the confirmation and before any connection.
TEST_P(MailerAddressRefusalTest, IsRefusedWithTheFieldsWarningAndNothingSent) {
  const TAddressRefusal& c = GetParam();
  if (c.Field == F::Memo2) {
    // A valid line comes first, so a check that looked only at the first line of the memo would
    // let the bad one through and fail the test.
    View.BccMemo = "ok@ornek.test\r\n" + c.Typed;
  } else {
    View.Fields[c.Field] = c.Typed;
  }
  SendExpectingWarning(c.Warning);
  EXPECT_EQ(View.Focus, c.Field);
  EXPECT_TRUE(View.Questions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MailerAddressRefusalTest,
    testing::Values(TAddressRefusal{F::ledFrom, "ali@x.test\r\nRCPT TO:<evil@x.test>", TMailerText::SenderInvalid},
                    TAddressRefusal{F::ledFrom, "Evil <evil@y.test>\nAli <ali@x.test>", TMailerText::SenderInvalid},
                    TAddressRefusal{F::ledFrom, std::string("a@x.test\0b", 10), TMailerText::SenderInvalid},
                    TAddressRefusal{F::ledFrom, "a@x.test SIZE=1", TMailerText::SenderInvalid},
                    TAddressRefusal{F::ledFrom, "Ali <a@x.test> SIZE=1", TMailerText::SenderInvalid},
                    TAddressRefusal{F::ledFrom, "Ekip: a@x.test", TMailerText::SenderInvalid},
                    TAddressRefusal{F::ledTo, "b@x.test SIZE=1", TMailerText::RecipientInvalid},
                    TAddressRefusal{F::ledTo, "b@x.test\rDATA", TMailerText::RecipientInvalid},
                    TAddressRefusal{F::ledTo, "b@x.test, c@x.test\x7f", TMailerText::RecipientInvalid},
                    TAddressRefusal{F::Memo2, "c@x.test SIZE=1", TMailerText::BlindCopyInvalid},
                    TAddressRefusal{F::Memo2, "c@x.test\x1b[2J", TMailerText::BlindCopyInvalid},
                    TAddressRefusal{F::Memo2, std::string("c@x.test\0", 9), TMailerText::BlindCopyInvalid}));

TEST_F(MailerFormTest, TabsAndBracketedBlanksStillGoOutJoinedAsBefore) {
  View.Fields[F::ledFrom] = "Ali\t<ali@ornek.test>";
  View.Fields[F::ledTo] = "<j@ x . y>";
  const std::vector<std::string> lines = SendTo(peer::HappySend(1));
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_THAT(lines, testing::Contains("MAIL FROM:<ali@ornek.test>"));
  EXPECT_THAT(lines, testing::Contains("RCPT TO:<j@x.y>"));
}

TEST_F(MailerFormTest, SenderNameGoesIntoTheHeaderAndTheBareAddressIntoTheEnvelope) {
  View.Fields[F::ledFrom] = "Ayşe Yılmaz <ayse@example.com.tr>";
  const std::vector<std::string> lines = SendTo(peer::HappySend(1));
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_THAT(lines, testing::Contains("MAIL FROM:<ayse@example.com.tr>"));
  // In ISO-8859-9 ş is the byte FE and ı is FD, and Q encoding writes a blank as an underscore.
  // Only the name is encoded; the address stays plain.
  EXPECT_THAT(Peer->DataText(), testing::StartsWith("From: =?iso-8859-9?Q?Ay=FEe_Y=FDlmaz?= <ayse@example.com.tr>\r\n"));
}

TEST_F(MailerFormTest, AnythingButEvetStopsBeforeStaging) {
  NameAttachment("r.txt", "r");
  Peer = std::make_unique<TScriptedSmtpPeer>(peer::HappySend(1), 3000);
  Form.SendPort = Peer->Port();
  // An empty answer must count as a no: both rounds expect ConfirmAnswer to be "H". The panel is
  // not shown in either round, so ExpectNothingSent can be used twice without clearing its
  // history.
  for (const std::string answer : {"H", ""}) {
    View.Answer = answer;
    const std::vector<std::string> before = View.Status;
    Form.btnSendMailClick();
    EXPECT_EQ(View.Questions.back().Title, "UYARI");
    EXPECT_EQ(View.Questions.back().Text, Text(TMailerText::Confirmation));
    EXPECT_EQ(Form.ConfirmAnswer, "H");
    EXPECT_EQ(Form.SendOutcome, TSendOutcome::soNotConfirmed);
    ExpectNothingSent(before);
  }
  EXPECT_EQ(View.Questions.size(), 2u);
  EXPECT_EQ(Files.Copies, 0);
  EXPECT_FALSE(std::filesystem::exists(Home.Staged("r.txt")));
}

// The answer is "H", so nothing is sent and no peer is needed. The field is emptied all the same,
// which shows that the change does not depend on a yes.
TEST_F(MailerFormTest, BlankAttachmentFieldBecomesEmptyAtConfirmation) {
  View.Fields[F::ledAttachment] = " \t ";
  View.Answer = "H";
  Form.btnSendMailClick();
  EXPECT_EQ(View.Fields[F::ledAttachment], "");
}

TEST_F(MailerFormTest, HostIsGivenToTheClientAsTyped) {
  View.Fields[F::ledHost] = " localhost";  // the blank passes validation and reaches the client
  const pstest::TRefusedPort refused;
  Form.SendPort = refused.Port();
  Form.btnSendMailClick();
  EXPECT_EQ(Form.SMTP.Host(), " localhost");
  // The last entry is the oldest one. Its two blanks are one from the status text and one from the
  // host as typed.
  EXPECT_EQ(View.Status.back(), "Status: Resolving hostname  localhost.");
}

TEST_F(MailerFormTest, SuccessWithoutAttachment) {
  View.Fields[F::ledTo] = " a@ornek.test, b@ornek.test ";
  View.Fields[F::ledSubject] = " Konu ";
  View.BodyMemo = "Merhaba\n\nikinci satır\n";
  // HappySend takes the number of recipients, because the peer needs one reply for each RCPT TO.
  // The envelope addresses are trimmed, while the subject keeps its blanks. The line break that
  // ends the body adds no fourth line.
  const std::vector<std::string> lines = SendTo(peer::HappySend(2));
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_THAT(Rcpts(lines), ElementsAre("RCPT TO:<a@ornek.test>", "RCPT TO:<b@ornek.test>"));
  EXPECT_THAT(View.Status, ElementsAre("Status: Disconnected.", "Status: Disconnecting.", "Status: Encoding text",
                                       "Status: Connected.", "Status: Connecting to 127.0.0.1."));
  // Hidden once connected, and again (whatever it shows by then) when the send ends.
  EXPECT_THAT(View.PanelShownAt, ElementsAre(true, false, false));
  EXPECT_EQ(Form.MailMessage.Subject, " Konu ");
  EXPECT_THAT(Form.MailMessage.Body.Lines(), ElementsAre("Merhaba", "", "ikinci satır"));
  EXPECT_EQ(Form.MailMessage.Parts.Count(), 0);
  // The Turkish body goes out quoted-printable under the window's charset.
  EXPECT_THAT(Peer->DataText(), HasSubstr("To: a@ornek.test, b@ornek.test\r\nContent-Type: text/plain;\r\n"
                                          "\tcharset=\"iso-8859-9\"\r\nMIME-Version: 1.0\r\n"
                                          "Content-Transfer-Encoding: quoted-printable\r\n"));
  EXPECT_THAT(Peer->DataText(), HasSubstr("\r\n\r\nMerhaba\r\n\r\nikinci sat=FDr\r\n"));
  EXPECT_FALSE(Form.SMTP.IsConnected());
}

TEST_F(MailerFormTest, HostNameIsResolvedFirst) {
  View.Fields[F::ledHost] = "localhost";
  SendTo(peer::HappySend(1));
  ASSERT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_EQ(View.Status.back(), "Status: Resolving hostname localhost.");
}

TEST_F(MailerFormTest, StagedCopyIsAttachedUnderItsStagedName) {
  // The literal is split after \xe7 because the "e" that follows is a hex digit and would be read
  // as part of the escape. The blanks around the new name are trimmed, and no extension is added
  // to it.
  NameAttachment("kaynak.txt", "ek i\xe7" "erik", "  yeni ad  ");
  SendTo(peer::HappySend(1));
  ASSERT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_EQ(Form.StagedFilePath, Home.Staged("yeni ad"));
  ASSERT_EQ(Form.MailMessage.Parts.Count(), 1);
  const auto& part = dynamic_cast<const TPsAttachment&>(Form.MailMessage.Parts[0]);
  EXPECT_EQ(part.AttachmentName, "yeni ad");
  EXPECT_EQ(pstest::ReadTextFile(part.SourcePath), "ek i\xe7" "erik");
  EXPECT_THAT(View.Status, ElementsAre("Status: Disconnected.", "Status: Disconnecting.", "Status: Encoding attachment",
                                       "Status: Connected.", "Status: Connecting to 127.0.0.1."));
  EXPECT_THAT(Peer->DataText(), HasSubstr("yeni ad"));
}

TEST_F(MailerFormTest, ShortAttachmentFieldStillAttachesTheStagedFile) {
  pstest::WriteTextFile(Home.Work / "ab", "two letters");
  {
    // "ab" is a relative path, so the working folder must stay changed until the send has
    // finished. The inner block marks that span.
    const pstest::TScopedWorkingFolder inWork(Home.Work.Path());
    View.Fields[F::ledAttachment] = "ab";
    SendTo(peer::HappySend(1));
  }
  ASSERT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  ASSERT_EQ(Form.MailMessage.Parts.Count(), 1);
  EXPECT_EQ(dynamic_cast<const TPsAttachment&>(Form.MailMessage.Parts[0]).AttachmentName, "ab");
}

TEST_F(MailerFormTest, MissingFileIsReportedEvenWhenAnEarlierCopyExists) {
  NameAttachment("first.txt", "first");
  SendTo(peer::HappySend(1));
  ASSERT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  ASSERT_TRUE(std::filesystem::exists(Form.StagedFilePath));
  View.Fields[F::ledAttachment] = Home.Work / "missing.txt";
  // The copy of first.txt is still staged, so testing for just any staged file would pass. The
  // missing source has to be noticed by the checks, with the status lines of the first send still
  // in place.
  SendExpectingWarning(TMailerText::AttachmentMissing);
}

TEST_F(MailerFormTest, NewNameWithAFolderIsReported) {
  NameAttachment("r.txt", "r", "../r.txt");
  SendExpectingWarning(TMailerText::NewNameInvalid);
  EXPECT_FALSE(std::filesystem::exists(Home.Home / "r.txt"));
}

TEST_F(MailerFormTest, FailedCopyIsReportedAndAnOlderCopyIsNotSent) {
  NameAttachment("r.txt", "old");
  SendTo(peer::HappySend(1));
  ASSERT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  // The source now differs from the staged copy, so the contents tell them apart. When the copy
  // fails, the staged "old" is still there, and the send must stop instead of attaching it.
  pstest::WriteTextFile(Home.Work / "r.txt", "new");
  Files.FailCopies = true;
  SendExpectingWarning(TMailerText::StagingCopyFailed, TRefusedBy::Worker);
  EXPECT_EQ(pstest::ReadTextFile(Home.Staged("r.txt")), "old");
}

struct TBccCase {
  std::string Memo;
  std::vector<std::string> Rcpts;  // after the recipient's
  TMailerText Suffix;
};

void PrintTo(const TBccCase& c, std::ostream* os) { *os << testing::PrintToString(c.Memo); }

class MailerBlindCopyTest : public MailerFormTest, public testing::WithParamInterface<TBccCase> {};

// The recipient is refused after the blind copies are known, so each case shows both the
// addresses and the suffix of the failure line.
TEST_P(MailerBlindCopyTest, LinesAreTrimmedAndJoined) {
  const TBccCase& c = GetParam();
  View.BccMemo = c.Memo;
  // One reply for the recipient and one for each blind copy. The last reply of the script is then
  // turned into a refusal, late enough that every RCPT TO line has arrived and can be compared.
  std::vector<TPeerStep> replies = peer::HappySend(1 + static_cast<int>(c.Rcpts.size()));
  replies.back() = peer::Reply("554 no thanks");
  const std::vector<std::string> lines = SendTo(replies);
  std::vector<std::string> expected{"RCPT TO:<sen@ornek.test>"};
  expected.insert(expected.end(), c.Rcpts.begin(), c.Rcpts.end());
  EXPECT_EQ(Rcpts(lines), expected);
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soFailed);
  EXPECT_THAT(View.Status, testing::Contains("HATA VAR:no thanks"));
  EXPECT_THAT(View.Status, testing::Contains(Text(c.Suffix)));
}

// The suffix follows the raw memo, not the addresses found in it: " \n" gives no RCPT TO line but
// still the blind copy suffix. An empty line between two addresses adds no recipient.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailerBlindCopyTest,
    testing::Values(TBccCase{"", {}, TMailerText::PlainSuffix},
                    TBccCase{" \n", {}, TMailerText::BlindCopySuffix},
                    TBccCase{"gizli@ornek.test", {"RCPT TO:<gizli@ornek.test>"}, TMailerText::BlindCopySuffix},
                    TBccCase{"a@ornek.test\r\n\r\n  b@ornek.test  \r\n",
                             {"RCPT TO:<a@ornek.test>", "RCPT TO:<b@ornek.test>"}, TMailerText::BlindCopySuffix}));

TEST_F(MailerFormTest, BlindCopyTextIsTheTrimmedLinesJoinedWithCommas) {
  // Empty lines are kept when joining, so one in the middle gives two commas in a row. A final
  // line break only ends its line: "a\nb\n\n" is the three lines a, b and an empty one, hence
  // "a,b,".
  const std::pair<std::string, std::string> cases[] = {
      {"a@ornek.test\n\n  b@ornek.test  ", "a@ornek.test,,b@ornek.test"},
      {" \n", ""},
      {"\t x@y \r\n", "x@y"},
      {"a\nb\n\n", "a,b,"},
  };
  for (const auto& [memo, text] : cases) {
    View.BccMemo = memo;
    EXPECT_EQ(Form.BlindCopyText(), text) << testing::PrintToString(memo);
  }
}

TEST_F(MailerFormTest, RefusedRecipientWithTwoLinesShowsBothBetweenPrefixAndSuffix) {
  std::vector<TPeerStep> replies = peer::Opening();
  replies.insert(replies.end(), {peer::Ok(), peer::Ok(), peer::Reply("550-no such user\r\n550 try another")});
  SendTo(replies);
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soFailed);
  // The failure text goes in as one block, so its own lines read downwards although the box runs
  // from newest to oldest. It sits below the disconnect lines because the failure is reported
  // before the connection is closed.
  EXPECT_THAT(View.Status, ElementsAre("Status: Disconnected.", "Status: Disconnecting.", "HATA VAR:no such user",
                                       "try another", Text(TMailerText::PlainSuffix), "Status: Connected.",
                                       "Status: Connecting to 127.0.0.1."));
  EXPECT_FALSE(View.PanelVisible);
  EXPECT_FALSE(Form.SMTP.IsConnected());
}

TEST_F(MailerFormTest, RefusedGreetingClosesBeforeTheFailureLine) {
  SendTo({peer::Reply("554 go away")});
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soFailed);
  // The order is the reverse of a refused recipient: the connection is already closed when the
  // failure is reported, so the failure lines are on top. "Connected." still appears, since the
  // connection stood before the greeting was read.
  EXPECT_THAT(View.Status, ElementsAre("HATA VAR:go away", Text(TMailerText::PlainSuffix), "Status: Disconnected.",
                                       "Status: Disconnecting.", "Status: Connected.", "Status: Connecting to 127.0.0.1."));
  EXPECT_FALSE(View.PanelVisible);
}

TEST_F(MailerFormTest, RefusedConnectionHidesTheBusyPanelWhenTheSendEnds) {
  const pstest::TRefusedPort refused;
  Form.SendPort = refused.Port();
  Form.btnSendMailClick();
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soFailed);
  // The socket error's text ends without a line break, so the suffix follows on its line.
  EXPECT_THAT(View.Status, ElementsAre("HATA VAR:Socket Error # 10061", "Connection refused." + Text(TMailerText::PlainSuffix),
                                       "Status: Connecting to 127.0.0.1."));
  // A successful send also hides the panel on connecting and so records three entries. Here there
  // was no connection, and the only hiding is the one at the end of the send.
  EXPECT_THAT(View.PanelShownAt, ElementsAre(true, false));
  SendTo(peer::HappySend(1));
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_FALSE(View.PanelVisible);
}

TEST_F(MailerFormTest, UnparsableRecipientGoesToTheErrorReportAndKeepsTheFields) {
  View.Fields[F::ledTo] = "<a@x> b@y";
  View.BodyMemo = "typed body";
  Peer = std::make_unique<TScriptedSmtpPeer>(peer::HappySend(1), 3000);
  Form.SendPort = Peer->Port();
  // Unlike the refused addresses above, this text passes the form's checks and fails in the
  // address parser. The exception leaves the click itself, so no warning or SendOutcome is
  // checked; what counts is that the typed fields survive and nothing connects.
  EXPECT_THROW_MSG(Form.btnSendMailClick(), EPsEmailParseError, "@ Outside address");
  EXPECT_EQ(View.Fields[F::ledTo], "<a@x> b@y");
  EXPECT_EQ(View.Fields[F::ledSubject], "Konu");
  EXPECT_EQ(View.BodyMemo, "typed body");
  EXPECT_TRUE(View.PanelVisible);
  EXPECT_EQ(Peer->Connections(), 0);
}

TEST_F(MailerFormTest, EachSendGreetsAnew) {
  SendTo(peer::HappySend(1));
  ASSERT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  const std::vector<std::string> second = SendTo(peer::HappySend(1));
  ASSERT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  EXPECT_THAT(second.front(), testing::StartsWith("EHLO "));
  // The message object is reused between sends, so its recipients have to be replaced, not added
  // to; otherwise the second send would hold two.
  EXPECT_EQ(Form.MailMessage.Recipients.Count(), 1);
}

// The password is asked once per run, only when a user is set, and never shown; a
// cancelled ask sends nothing.
TEST_F(MailerFormTest, PasswordIsAskedOnceWhenAUserIsSetAndNeverShown) {
  SendTo(peer::HappySend(1));
  EXPECT_TRUE(View.PasswordAsks.empty());

  Form.Access.User = "kullanici";
  View.PasswordAnswer = "Gizli-Parola";
  // Replies to the greeting, EHLO and RSET. The server offers AUTH PLAIN but no TLS, so the form
  // must give up before any AUTH line, and the received lines prove it.
  const std::vector<TPeerStep> offersLogin{peer::Reply("220 peer.test"), peer::Reply("250-peer.test\r\n250 AUTH PLAIN"),
                                           peer::Ok()};
  for (int send = 0; send < 2; ++send) {
    // A peer in the clear: the login is refused before any of it is sent.
    EXPECT_THAT(SendTo(offersLogin), ElementsAre(testing::StartsWith("EHLO "), "RSET", "QUIT"));
    EXPECT_EQ(Form.SendOutcome, TSendOutcome::soFailed);
  }
  EXPECT_THAT(View.PasswordAsks, ElementsAre("kullanici"));
  EXPECT_THAT(View.Status, testing::Contains(HasSubstr("The login needs TLS")));
  for (const std::string& line : View.Status) EXPECT_THAT(line, testing::Not(HasSubstr("Gizli-Parola")));

  // Dropping the stored password makes the form ask again, and the empty answer plays a cancelled
  // prompt. The panel history must be cleared too, because the earlier sends in this test filled
  // it.
  Form.Access.Password.reset();
  View.PasswordAnswer.reset();
  Peer = std::make_unique<TScriptedSmtpPeer>(peer::HappySend(1), 3000);
  Form.SendPort = Peer->Port();
  const std::vector<std::string> before = View.Status;
  View.PanelShownAt.clear();
  Form.btnSendMailClick();
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soNotConfirmed);
  EXPECT_EQ(View.PasswordAsks.size(), 2u);
  ExpectNothingSent(before);
}

TEST_F(MailerFormTest, StatusHandlerInsertsOneLineOnTop) {
  Form.SMTPStatus(nullptr, hsConnected, "Connected.");
  Form.SMTPStatus(nullptr, hsStatusText, "x");
  EXPECT_THAT(View.Status, ElementsAre("Status: x", "Status: Connected.", "Durum ...", ""));
}

TEST_F(MailerFormTest, CharsetHandlerSetsOnlyTheCharset) {
  TTransfer transfer = bit8;
  char letter = 'Q';
  std::string charset = "windows-1254";
  Form.MailMessageInitializeISO(transfer, letter, charset);
  EXPECT_EQ(transfer, bit8);
  EXPECT_EQ(letter, 'Q');
  EXPECT_EQ(charset, "iso-8859-9");
  // The assignment inside the call empties charset and passes that same variable on by reference.
  // Getting the charset back shows that the message's event is connected to the form's handler.
  Form.MailMessage.OnInitializeISO(transfer, letter, charset = "");
  EXPECT_EQ(charset, "iso-8859-9");
}

TEST_F(MailerFormTest, SendGreetsWithEhloLogsInToNoServerAndSendsTheAttachmentAsMime) {
  NameAttachment("kaynak.txt", "ek");
  const std::vector<std::string> lines = SendTo(peer::HappySend(1, "250-peer.test\r\n250 AUTH PLAIN LOGIN"));
  ASSERT_EQ(Form.SendOutcome, TSendOutcome::soSent);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], testing::StartsWith("EHLO "));
  EXPECT_THAT(lines, testing::Not(testing::Contains(testing::StartsWith("AUTH"))));
  const std::string data = Peer->DataText();
  EXPECT_THAT(data, HasSubstr("Content-Type: multipart/mixed;"));
  EXPECT_THAT(data, HasSubstr("MIME-Version: 1.0\r\n"));
  EXPECT_THAT(data, HasSubstr("Content-Transfer-Encoding: base64\r\n"));
  // The bytes 65 and 6B split into the six-bit values 25, 22 and 44, which are Z, W and s, and one
  // "=" fills the group.
  EXPECT_THAT(data, HasSubstr("\r\nZWs=\r\n"));  // "ek"
}

TEST_F(MailerFormTest, OverlongReplyLineFailsTheSendInsteadOfSplittingIt) {
  // With "220 " in front, the line is four characters over the limit.
  SendTo({peer::Reply("220 " + std::string(TPsTCPConnection::DefaultMaxLineLength, 'x'))});
  EXPECT_EQ(Form.SendOutcome, TSendOutcome::soFailed);
  EXPECT_THAT(View.Status, testing::Contains(HasSubstr("Max line length exceeded.")));
}

TEST_F(MailerFormTest, PickerOpensOnTheStagingFolderAndCancelKeepsTheField) {
  View.Fields[F::ledAttachment] = "before";
  Form.btnAttachmentClick();
  EXPECT_EQ(View.Fields[F::ledAttachment], "before");
  View.PickerChoice = "/yer/dosya.txt";
  Form.btnAttachmentClick();
  EXPECT_EQ(View.Fields[F::ledAttachment], "/yer/dosya.txt");
  const std::string preset = Home.Staging() + DefaultPlatformFiles().PathSeparator() + "*.txt";
  EXPECT_THAT(View.PickerPresets, ElementsAre(preset, preset));
}

// The fixture's constructor has already shown the form once, so the folder exists here. Showing it
// again must leave the folder's files in place.
TEST_F(MailerFormTest, ShowingCreatesTheStagingFolderOnlyWhenMissing) {
  EXPECT_TRUE(std::filesystem::is_directory(Home.Staging()));
  pstest::WriteTextFile(Home.Staged("kept.txt"), "k");
  Form.FormShow();
  EXPECT_TRUE(std::filesystem::exists(Home.Staged("kept.txt")));
}

class MailerSettingsTest : public testing::Test {
protected:
  pstest::TTempFolder Folder;
  // The settings file takes its folder and base name from this path: postaci.bin leads to
  // postaci.ini in the temporary folder.
  TTestFiles Files{Folder / "postaci.bin"};
  TFakeMailerView View;
};

TEST_F(MailerSettingsTest, FirstRunStartsEmptyAndClosingWritesTheThreeKeys) {
  View.Fields[F::ledHost] = "stale";
  View.BodyMemo = "x";
  View.BccMemo = "y";
  {
    TMailerForm form(View, Files);
    View.Form = &form;
    form.FormCreate();
    EXPECT_EQ(View.Fields[F::ledHost], "");
    EXPECT_EQ(View.Fields[F::ledFrom], "");
    EXPECT_EQ(View.BodyMemo, "");
    EXPECT_EQ(View.BccMemo, "");
    View.Fields[F::ledFrom] = " ben@örnek.test ";
    form.FormClose();
  }
  // The file is written in the ANSI code page, so ö becomes the single byte F6. The blanks around
  // the sender are written as typed and disappear only when the value is read back.
  EXPECT_EQ(pstest::ReadTextFile(Folder / "postaci.ini"), "[SMTP]\r\nHost=\r\n[MAIL]\r\nFrom= ben@\xf6rnek.test \r\nTo=\r\n");
  TMailerForm again(View, Files);
  View.Fields[F::ledFrom] = "";
  again.FormCreate();
  EXPECT_EQ(View.Fields[F::ledFrom], "ben@örnek.test");  // blanks around a value are not kept
}

// Host, sender, recipient and the connection settings come from one read and go back in
// one replacement: a crash in between can never leave half a save.
TEST_F(MailerSettingsTest, LoadReadsTheFileOnceAndSaveReplacesItOnce) {
  pstest::WriteTextFile(Folder / "postaci.ini", "; mine\r\n[SMTP]\r\nHost=h\r\nPort=2525\r\nUser=u\r\n");
  TMailerForm form(View, Files);
  View.Form = &form;
  form.FormCreate();
  EXPECT_EQ(Files.Reads, 1);
  EXPECT_EQ(View.Fields[F::ledHost], "h");
  EXPECT_EQ(form.SmtpSettings().Port, 2525);
  View.Fields[F::ledTo] = "t@ornek.test";
  // The counter restarts so that closing is measured alone. Saving reads the file once more and
  // merges into it, which is how the comment line, Port and User survive while the [MAIL] section
  // is added.
  Files.Reads = 0;
  form.FormClose();
  EXPECT_EQ(Files.Reads, 1);
  EXPECT_EQ(Files.Replacements, 1);
  EXPECT_EQ(pstest::ReadTextFile(Folder / "postaci.ini"),
            "; mine\r\n[SMTP]\r\nHost=h\r\nPort=2525\r\nUser=u\r\n[MAIL]\r\nFrom=\r\nTo=t@ornek.test\r\n");
}

// A settings file that is too large, or no regular file, is not read: the settings start
// empty, the status box says why, and closing leaves the file exactly as it was.
TEST_F(MailerSettingsTest, RefusedSettingsFileStartsEmptySaysWhyAndIsNotReplaced) {
  const std::string path = Folder / "postaci.ini";
  const std::string large = "[SMTP]\r\nHost=h\r\n" + std::string(2 << 20, ';');
  // The order of the two rounds matters: the second removes the large file left by the first and
  // puts a folder at the same path. The text is 2 << 20, or 2,097,152, semicolons after a valid
  // start, so the host "h" would show up if the file were read after all.
  for (const bool folder : {false, true}) {
    if (folder) {
      std::filesystem::remove(path);
      std::filesystem::create_directory(path);
    } else {
      pstest::WriteTextFile(path, large);
    }
    View.Status.clear();
    TMailerForm form(View, Files);
    View.Form = &form;
    View.Fields[F::ledHost] = "stale";
    form.FormCreate();
    EXPECT_EQ(View.Fields[F::ledHost], "");
    const TMailerText reason = folder ? TMailerText::SettingsNotRegular : TMailerText::SettingsTooLarge;
    EXPECT_THAT(View.Status, ElementsAre(FormatText(Text(reason), {path})));
    View.Fields[F::ledHost] = "typed";
    Files.Replacements = 0;
    form.FormClose();
    EXPECT_EQ(Files.Replacements, 0);
    if (!folder) {
      EXPECT_EQ(pstest::ReadTextFile(path), large);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(MailerSettingsTest, UnwritableSettingsFileIsReportedByTheCloser) {
  Files.Executable = Folder / "no-such-folder/postaci";
  // With a plain file at that path the settings folder cannot be created, whatever rights the user
  // has. Loading must still succeed; only closing throws, and the exception reaches the caller.
  pstest::WriteTextFile(Folder / "no-such-folder", "");  // a file where the settings folder would be made
  TMailerForm form(View, Files);
  form.FormCreate();
  EXPECT_THROW(form.FormClose(), EPlatformFileError);
}

}  // namespace
