#include "MailerForm.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "IniFile.h"
#include "MailerSettings.h"
#include "PsException.h"
#include "SettingsLocation.h"
#include "PsPlatformFiles.h"
#include "PsMediaType.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "PsStreams.h"
#include "SecretMemory.h"

namespace {
constexpr int32_t kConnectTimeout = 1000;  // ms
}

TMailerForm::TMailerForm(TMailerView& view, TPlatformFiles& files)
    : TMailerForm(view, files, DefaultCredentialStore()) {}

TMailerForm::TMailerForm(TMailerView& view, TPlatformFiles& files, std::unique_ptr<TPsSMTP> session)
    : TMailerForm(view, files, DefaultCredentialStore(), std::move(session)) {}

TMailerForm::TMailerForm(TMailerView& view, TPlatformFiles& files, TCredentialStore& credentials,
                         std::unique_ptr<TPsSMTP> session)
    : OwnedMessage(std::make_unique<TPsMessage>()),
      OwnedSMTP(std::move(session)),
      Worker(std::make_unique<TSendWorker>()),
      MailMessage(*OwnedMessage),
      SMTP(*OwnedSMTP),
      View(view),
      Files(files),
      Credentials(credentials) {
  MailMessage.SetAttachmentEncoding("MIME");
  MailMessage.SetEncoding(meMIME);
  MailMessage.OnInitializeISO = [this](TTransfer& transfer, char& encoding, std::string& charSet) {
    MailMessageInitializeISO(transfer, encoding, charSet);
  };
  SMTP.SetPort(25);
  SMTP.SetAuthenticationType(atNone);
  SMTP.ReadTimeout = 0;
  SMTP.MaxLineAction = maException;
  // The client runs on the send's worker: what it reports is shown by the window's thread.
  SMTP.OnStatus = [this](TPsComponent* sender, TPsStatus status, const std::string& text) {
    Worker->Post([this, sender, status, text] { SMTPStatus(sender, status, text); });
  };
  SMTP.OnWorkBegin = [this](TPsComponent*, TWorkMode mode, int64_t) {
    if (mode != wmWrite) return;
    Throttle = TProgressThrottle();
    UploadStart = std::chrono::steady_clock::now();
    UploadDone = 0;
  };
  SMTP.OnWork = [this](TPsComponent*, TWorkMode mode, int64_t count) {
    if (mode != wmWrite) return;
    UploadDone = count;
    ReportProgress(count, false);
  };
  SMTP.OnDataEnd = [this] {
    if (!Worker->Commit()) return false;
    ReportProgress(UploadDone, true);
    Worker->Post([this] { View.ShowSendPhase(TSendPhase::spCommitted); });
    return true;
  };
}

// A send still running is ended before the client and the message go; the passwords held
// are wiped.
TMailerForm::~TMailerForm() {
  Worker.reset();
  ForgetHeldPassword();
  WipeSecret(SMTP.Password);
}

std::string TMailerForm::SettingsFilePath() { return ChooseSettingsFile(Files); }

std::string TMailerForm::StagingFolderPath() { return StagingFolder(Files); }

void TMailerForm::FormCreate() {
  LoadSettings();
  View.ClearBlindCopies();
  View.ClearBody();
}

void TMailerForm::FormShow() {
  const std::string folder = StagingFolderPath();
  if (!Files.DirectoryExists(folder)) Files.CreateFolder(folder);
}

void TMailerForm::FormClose() { SaveSettings(); }

bool TMailerForm::FormCloseQuery() {
  if (!SendRunning) return true;
  SetQuestionText(MailerText(TMailerText::WarningTitle), MailerText(TMailerText::CloseDuringSend));
  View.ShowQuestionDialog();
  if (!SendRunning) return true;  // it ended while the question was open
  if (ConfirmAnswer != "E") return false;
  Worker->Abandon();
  Worker->WaitBodyDone(std::chrono::milliseconds(CloseWaitMs));
  return true;
}

bool TMailerForm::CancelSend() { return Worker->RequestCancel(); }

namespace {

// Why the settings file was not taken, for the status box; empty when it was.
std::string RefusalText(TIniFile::TLoad load, const std::string& path) {
  switch (load) {
    case TIniFile::TLoad::Read: return {};
    case TIniFile::TLoad::NotRegular: return FormatText(MailerText(TMailerText::SettingsNotRegular), {path});
    case TIniFile::TLoad::TooLarge: return FormatText(MailerText(TMailerText::SettingsTooLarge), {path});
  }
  return {};
}

}  // namespace

// One read of the file. A refused file leaves every setting empty, says why in the status
// box, and is not replaced at closing: what it holds is not this program's to overwrite.
void TMailerForm::LoadSettings() {
  TIniFile ini(Files, SettingsFilePath());
  const std::string refusal = RefusalText(ini.Load(), ini.FileName());
  SettingsRefused = !refusal.empty();
  if (SettingsRefused) View.InsertStatusLine(refusal);
  const TMailerSettings settings = ReadMailerSettings(ini.Text);
  View.SetFieldText(TMailerField::ledHost, settings.Host);
  View.SetFieldText(TMailerField::ledFrom, settings.From);
  View.SetFieldText(TMailerField::ledTo, settings.To);
  SetSmtpSettings(ReadSmtpSettings(ini.Text), std::nullopt);
  // An entry stored in an earlier run is the one of the login as the file names it.
  if (RememberPassword && !Access.User.empty()) StoredKey = CurrentKey();
}

TSmtpSettings TMailerForm::SmtpSettings() const {
  return {SettingsPort, Access.Security, Access.User, Access.CAFile, RememberPassword};
}

void TMailerForm::SetSmtpSettings(const TSmtpSettings& settings, const std::optional<std::string>& password) {
  SettingsPort = settings.Port;
  SendPort = settings.EffectivePort();
  const std::string user = settings.User;
  if (user != Access.User || password) {
    ForgetHeldPassword();
    Access.Password = password;
    if (password) KeepSecretsOutOfCoreDumps();
  }
  Access.Security = settings.Security;
  Access.User = user;
  Access.CAFile = settings.CAFile;
  RememberPassword = settings.RememberPassword;
  ForgetStaleEntry();
}

std::optional<std::string> TMailerForm::RememberPasswordUnavailable() {
  const std::optional<std::string> reason = Credentials.Unavailable();
  if (!reason) return std::nullopt;
  return MailerText(TMailerText::CredentialStoreMissing) + " (" + *reason + ").";
}

// The port as the settings name it (the one the window sends to), so that an entry stays
// the same whatever SendPort a caller points the send at.
TCredentialKey TMailerForm::CurrentKey() {
  return CredentialKeyOf(Access.User, View.FieldText(TMailerField::ledHost), SmtpSettings().EffectivePort());
}

bool TMailerForm::StoreUsable() { return RememberPassword && !Access.User.empty() && !Credentials.Unavailable(); }

void TMailerForm::ReportStoreFailure(const std::exception& failure) {
  View.InsertStatusLine(MailerText(TMailerText::CredentialStoreFailed) + failure.what());
}

void TMailerForm::ForgetHeldPassword() {
  if (Access.Password) WipeSecret(*Access.Password);
  Access.Password.reset();
  StoredPasswordHeld = false;
}

void TMailerForm::ForgetStaleEntry() {
  if (!StoredKey || (RememberPassword && *StoredKey == CurrentKey())) return;
  const TCredentialKey stale = *StoredKey;
  StoredKey.reset();
  StoredPasswordHeld = false;
  if (Credentials.Unavailable()) return;
  try {
    Credentials.Erase(stale);
  } catch (const ECredentialStoreError& failure) {
    ReportStoreFailure(failure);
  }
}

void TMailerForm::TakeStoredPassword() {
  if (!StoreUsable() || StoredPasswordRefused) return;
  const TCredentialKey key = CurrentKey();
  try {
    std::optional<std::string> stored = Credentials.Read(key);
    if (!stored) return;
    KeepSecretsOutOfCoreDumps();
    Access.Password = std::move(stored);
    StoredPasswordHeld = true;
    StoredKey = key;
  } catch (const ECredentialStoreError& failure) {
    ReportStoreFailure(failure);
  }
}

// On the window's thread, after the worker ended: the store is never written from the worker.
void TMailerForm::AfterLogin(const TSendResult& result) {
  if (Access.User.empty() || SaveFilePath) return;
  if (result.LoggedIn) {
    if (!StoreUsable() || StoredPasswordHeld || !Access.Password) return;
    const TCredentialKey key = CurrentKey();
    try {
      Credentials.Write(key, *Access.Password);
      StoredKey = key;
      StoredPasswordHeld = true;
      StoredPasswordRefused = false;
    } catch (const ECredentialStoreError& stored) {
      ReportStoreFailure(stored);
    }
    return;
  }
  if (!result.LoginRefused) return;
  if (StoredPasswordHeld) StoredPasswordRefused = true;
  ForgetHeldPassword();
}

// One read (the lines of others stay as they are in the file now) and one replacement, so
// the file holds the whole save or none of it.
void TMailerForm::SaveSettings() {
  if (SettingsRefused) return;
  const std::string path = SettingsFilePath();
  CreateSettingsFolders(Files, path);
  TIniFile ini(Files, path);
  const std::string refusal = RefusalText(ini.Load(), path);
  if (!refusal.empty()) throw EPlatformFileError(refusal);
  WriteMailerSettings(ini.Text, {View.FieldText(TMailerField::ledHost), View.FieldText(TMailerField::ledFrom),
                                 View.FieldText(TMailerField::ledTo)});
  WriteSmtpSettings(ini.Text, SmtpSettings());
  ini.Save();
}

void TMailerForm::SetMessageText(const std::string& title, const std::string& text) { View.SetMessageText(title, text); }

void TMailerForm::SetQuestionText(const std::string& title, const std::string& text) { View.SetQuestionText(title, text); }

void TMailerForm::SMTPStatus(TPsComponent*, TPsStatus, const std::string& AStatusText) {
  View.InsertStatusLine(MailerText(TMailerText::StatusPrefix) + HideCredentials(Access, AStatusText));
}

void TMailerForm::MailMessageInitializeISO(TTransfer&, char&, std::string& VCharSet) { VCharSet = "iso-8859-9"; }

void TMailerForm::btnAttachmentClick() {
  // The picker opens on a pattern inside the staging folder. Cancelling leaves the attachment
  // field as it was.
  const std::string preset = StagingFolderPath() + Files.PathSeparator() + "*.txt";
  if (const auto chosen = View.RunFilePicker(preset)) View.SetFieldText(TMailerField::ledAttachment, *chosen);
}

// The checks of the staging, on the window's thread; the copy itself is the first step of
// the send's worker (StageOnWorker), so that a large file never holds the window.
void TMailerForm::BitBtn1Click() {
  StagedFile = TStagedFile{};
  StagingResult = CheckAttachment(Files, View.FieldText(TMailerField::ledAttachment), View.FieldText(TMailerField::Edit2),
                                  SourceFilePath, StagedFilePath);
}

void TMailerForm::Warn(TMailerText text) {
  SetMessageText(MailerText(TMailerText::WarningTitle), MailerText(text));
  View.ShowMessageDialog();
  // The dialog is modal, so the outcome is set, and the caller moves the focus, after the user has
  // closed it.
  SendOutcome = TSendOutcome::soWarning;
}

bool TMailerForm::RequiredFieldsFilled() {
  // Checked in this order, stopping at the first empty field, so one attempt shows at most one of
  // these warnings.
  static const std::pair<TMailerField, TMailerText> kRequired[] = {
      {TMailerField::ledHost, TMailerText::HostMissing},
      {TMailerField::ledFrom, TMailerText::SenderMissing},
      {TMailerField::ledTo, TMailerText::RecipientMissing},
      {TMailerField::ledSubject, TMailerText::SubjectMissing},
  };
  for (const auto& [field, text] : kRequired) {
    // A field of blanks counts as empty. The host may be missing when SaveFilePath is set, because
    // Deliver then opens no session.
    if (!TrimText(View.FieldText(field)).empty() || (field == TMailerField::ledHost && SaveFilePath)) continue;
    Warn(text);
    View.FocusField(field);
    return false;
  }
  return true;
}

namespace {

// A recipient or blind-copy text that the message can take as typed: no control character,
// and no address joined across blanks. Other parse errors are left to the send, which
// reports them as before.
bool AddressesReadable(const std::string& text) {
  if (HoldsControlCharacter(text)) return false;
  try {
    TPsEMailAddressList list;
    list.AddressesFromText(TrimText(text));
  } catch (const EPsEmailJoinedDomain&) {
    return false;
  } catch (const EPsEmailParseError&) {
  }
  return true;
}

}  // namespace

// The sender field is read like one recipient: a display name and the address in angle
// brackets, or the bare address. A text naming more than one address (or none), or holding
// anything else, is refused.
bool TMailerForm::SenderAccepted() {
  const std::string text = View.FieldText(TMailerField::ledFrom);
  bool single = false;
  try {
    single = !HoldsControlCharacter(text) && ReadSingleAddress(text, SenderAddress);
  } catch (const EPsEmailParseError&) {
    single = false;
  }
  if (single) return true;
  Warn(TMailerText::SenderInvalid);
  View.FocusField(TMailerField::ledFrom);
  return false;
}

// The recipients and every blind-copy line are taken as typed or refused, before anything
// else happens: a line break in them would otherwise start another command on the wire.
bool TMailerForm::RecipientsAccepted() {
  if (!AddressesReadable(View.FieldText(TMailerField::ledTo))) {
    Warn(TMailerText::RecipientInvalid);
    View.FocusField(TMailerField::ledTo);
    return false;
  }
  const int32_t count = View.BlindCopyLineCount();
  for (int32_t i = 0; i < count; ++i) {
    if (AddressesReadable(View.BlindCopyLine(i))) continue;
    Warn(TMailerText::BlindCopyInvalid);
    View.FocusField(TMailerField::Memo2);
    return false;
  }
  return true;
}

// A named attachment is sent only as the copy staged in this very send; otherwise the user
// is told why and nothing is sent. A checked attachment is copied by the send's worker.
bool TMailerForm::StagingAllowsSend() {
  switch (StagingResult) {
    case TStagingResult::srNothingNamed:
    case TStagingResult::srCopyPending:
    case TStagingResult::srStaged:
      return true;
    case TStagingResult::srSourceMissing:
      Warn(TMailerText::AttachmentMissing);
      return false;
    case TStagingResult::srNewNameInvalid:
      Warn(TMailerText::NewNameInvalid);
      return false;
    case TStagingResult::srNotRun:
    case TStagingResult::srCopyFailed:
      Warn(TMailerText::StagingCopyFailed);
      return false;
  }
  return false;
}

// A message that is only saved logs in nowhere: it needs no password.
bool TMailerForm::PasswordAtHand() {
  if (Access.User.empty() || SaveFilePath) return true;
  ForgetStaleEntry();
  if (!Access.Password) TakeStoredPassword();
  if (Access.Password) return true;
  Access.Password = View.AskPassword(Access.User);
  if (!Access.Password) return false;
  KeepSecretsOutOfCoreDumps();
  return true;
}

std::string TMailerForm::BlindCopyText() {
  std::vector<std::string> items;
  const int32_t count = View.BlindCopyLineCount();
  for (int32_t i = 0; i < count; ++i) items.push_back(TrimText(View.BlindCopyLine(i)));
  return JoinLines(items, ",");
}

void TMailerForm::FillMessage() {
  MailMessage.ResetMessage();
  SMTP.SetHost(View.FieldText(TMailerField::ledHost));
  SMTP.SetPort(SendPort);
  ApplySmtpAccess(SMTP, Access, Files);
  MailMessage.From.Assign(SenderAddress);
  MailMessage.Recipients.AddressesFromText(TrimText(View.FieldText(TMailerField::ledTo)));
  MailMessage.Subject = View.FieldText(TMailerField::ledSubject);
  const std::string body = View.BodyText();
  BodyBytes = static_cast<int64_t>(body.size());
  MailMessage.Body.Assign(SplitLines(body));
  if (View.BlindCopyLineCount() > 0) MailMessage.BccList.AddressesFromText(BlindCopyText());
}

// The part announces the staged name, declares the type its extension names, and reads the
// copy through the handle the staging wrote it through, never by its name again.
void TMailerForm::AttachStagedCopy() {
  TPsAttachment& attachment = MailMessage.AddAttachment(StagedFilePath);
  attachment.SetContentType(MediaTypeOfFileName(attachment.AttachmentName));
  attachment.SourcePath = Files.NativePath(StagedFilePath);
  attachment.StagedSource = StagedFile.File;
  attachment.StagedSize = StagedFile.Size;
}

void TMailerForm::CloseIfConnected() {
  if (SMTP.IsConnected()) SMTP.CloseSession();
}

void TMailerForm::Deliver() {
  if (SaveFilePath) {
    // Into a temporary file beside the target, renamed over it only when complete: a
    // refused or failed save leaves an existing file as it was and no partial file.
    Files.ReplaceFileThrough(*SaveFilePath, [this](TPsStream& file) { SMTP.SaveMail(MailMessage, file); });
    return;
  }
  SMTP.OpenSession(kConnectTimeout);
  if (SMTP.IsConnected()) Worker->Post([this] { View.SetBusyPanelVisible(false); });
  SMTP.SendMail(MailMessage);
}

void TMailerForm::ReportProgress(int64_t done, bool last) {
  const auto now = std::chrono::steady_clock::now();
  if (!Throttle.Due(now) && !last) return;
  TSendProgress progress;
  progress.Done = done;
  progress.Total = last ? done : std::max(ExpectedBytes, done);
  progress.Seconds = std::chrono::duration<double>(now - UploadStart).count();
  Worker->Post([this, progress] { View.ShowSendProgress(progress); });
}

int64_t TMailerForm::ExpectedUploadBytes() {
  const int64_t attachment = StagingResult == TStagingResult::srStaged ? StagedFile.Size : 0;
  return ExpectedBodyBytes(BodyBytes, &attachment, attachment > 0 ? 1 : 0);
}

// The client's close bounds a cancelled session's goodbye itself.
void TMailerForm::CloseAfterSend() {
  CloseIfConnected();
  SMTP.SetCancel(nullptr);
}

void TMailerForm::PostCancelled() {
  Worker->Post([this] { View.InsertStatusLine(MailerText(TMailerText::SendCancelled)); });
}

bool TMailerForm::CancelAsked() const { return Worker->Phase() == TSendPhase::spCancelled; }

// The send's first step, before any connection: the copy of a checked attachment (stopped
// between two blocks by a cancel). A failed copy ends the send with the warning of a failed
// copy (shown by FinishSend), a cancelled one as cancelled; nothing is sent either way.
bool TMailerForm::StageOnWorker(TSendResult& result) {
  try {
    if (StagingResult == TStagingResult::srCopyPending) {
      StagingResult = StageAttachment(Files, SourceFilePath, StagedFilePath, StagedFile, [this] { return CancelAsked(); });
      if (StagingResult == TStagingResult::srStaged) AttachStagedCopy();
    }
    if (StagingResult == TStagingResult::srCopyFailed) {
      result.Outcome = CancelAsked() ? TSendOutcome::soCancelled : TSendOutcome::soWarning;
      if (result.Outcome == TSendOutcome::soCancelled) PostCancelled();
      return false;
    }
    ExpectedBytes = ExpectedUploadBytes();
    return true;
  } catch (...) {
    result.Unexpected = std::current_exception();
    return false;
  }
}

TMailerForm::TSendResult TMailerForm::DeliverOnWorker() {
  TSendResult result;
  try {
    try {
      Deliver();
      result.Outcome = TSendOutcome::soSent;
    } catch (const std::exception& failure) {
      if (Worker->Phase() == TSendPhase::spCancelled) {
        result.Outcome = TSendOutcome::soCancelled;
      } else {
        result.Outcome = TSendOutcome::soFailed;
        result.FailureLine = MailerText(TMailerText::FailurePrefix) + HideCredentials(Access, FailureMessage(failure)) +
                             FailureSuffix;
        // RFC 4954 6: 535, the credentials are invalid.
        const auto* refused = dynamic_cast<const EPsProtocolReplyError*>(&failure);
        result.LoginRefused = refused != nullptr && refused->ReplyCode == 535;
      }
      // The outcome's line comes before the close's status lines.
      if (result.Outcome == TSendOutcome::soCancelled) {
        PostCancelled();
      } else {
        Worker->Post([this, line = result.FailureLine] { View.InsertStatusLine(line); });
      }
    }
    // Also when a later step failed: the password was accepted.
    result.LoggedIn = SMTP.LoggedIn();
    CloseAfterSend();
  } catch (...) {
    result.Unexpected = std::current_exception();
    try {
      CloseAfterSend();
    } catch (...) {
      // The first failure is the one to report.
    }
  }
  return result;
}

void TMailerForm::RunSend() {
  TSendResult result;
  if (StageOnWorker(result)) {
    SMTP.SetCancel(Worker->Wakeup());
    result = DeliverOnWorker();
  }
  Worker->Post([this, result] { FinishSend(result); });
}

void TMailerForm::FinishSend(const TSendResult& result) {
  if (!SendRunning) return;
  Worker->Join();
  SendRunning = false;
  SendOutcome = result.Outcome;
  // A refused password is not tried again (the next send asks for it); an accepted one is
  // remembered when the box is on.
  AfterLogin(result);
  View.SetBusyPanelVisible(false);
  View.ShowSendPhase(TSendPhase::spIdle);
  // The staging copy failed on the worker: the same warning as a copy refused at once.
  if (result.Outcome == TSendOutcome::soWarning) Warn(TMailerText::StagingCopyFailed);
  if (result.Unexpected) std::rethrow_exception(result.Unexpected);
}

void TMailerForm::StartSend() {
  FailureSuffix =
      MailerText(View.BlindCopyLineCount() > 0 ? TMailerText::BlindCopySuffix : TMailerText::PlainSuffix);
  Worker->SetPost(View.WindowThreadQueue());
  SendRunning = true;
  View.ShowSendPhase(TSendPhase::spCancellable);
  Worker->Start(TPsComponent::Stack().CreateWakeup(), [this] { RunSend(); });
  if (Worker->KeepsTasks()) Worker->RunTasksUntil([this] { return !SendRunning; });
}

void TMailerForm::btnSendMailClick() {
  if (SendRunning) {
    CancelSend();
    return;
  }
  SendOutcome = TSendOutcome::soNone;
  if (!RequiredFieldsFilled() || !SenderAccepted() || !RecipientsAccepted()) return;
  if (TrimText(View.FieldText(TMailerField::ledAttachment)).empty()) View.SetFieldText(TMailerField::ledAttachment, "");

  SetQuestionText(MailerText(TMailerText::WarningTitle), MailerText(TMailerText::Confirmation));
  View.ShowQuestionDialog();
  if (ConfirmAnswer != "E" || !PasswordAtHand()) {
    SendOutcome = TSendOutcome::soNotConfirmed;
    return;
  }

  StagingResult = TStagingResult::srNotRun;
  View.ClickStagingButton();
  if (!StagingAllowsSend()) return;

  if (!SMTP.IsConnected()) View.SetBusyPanelVisible(true);
  View.ClearStatus();
  FillMessage();
  StartSend();
}
