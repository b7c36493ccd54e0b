#include "MailerForm.h"

#include <exception>

#include "MailerSettings.h"
#include "PsCodePage.h"
#include "PsException.h"
#include "SettingsLocation.h"
#include "PsPlatformFiles.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "PsStreams.h"
#include "SecretMemory.h"

namespace {
constexpr int32_t kConnectTimeout = 1000;  // ms
}

TMailerForm::TMailerForm(TMailerView& view, TPlatformFiles& files)
    : TMailerForm(view, files, DefaultCredentialStore()) {}

TMailerForm::TMailerForm(TMailerView& view, TPlatformFiles& files, TCredentialStore& credentials)
    : OwnedMessage(std::make_unique<TPsMessage>()),
      OwnedSMTP(std::make_unique<TPsSMTP>()),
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
  SMTP.OnStatus = [this](TPsComponent* sender, TPsStatus status, const std::string& text) { SMTPStatus(sender, status, text); };
}

TMailerForm::~TMailerForm() {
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

void TMailerForm::LoadSettings() {
  const TMailerSettings settings = ReadMailerSettings(Files, SettingsFilePath());
  View.SetFieldText(TMailerField::ledHost, settings.Host);
  View.SetFieldText(TMailerField::ledFrom, settings.From);
  View.SetFieldText(TMailerField::ledTo, settings.To);
  SetSmtpSettings(ReadSmtpSettings(Files, SettingsFilePath()), std::nullopt);
  // An entry stored in an earlier run is the one of the login as the file names it.
  if (RememberPassword && !Access.User.empty()) StoredKey = CurrentKey();
}

TSmtpSettings TMailerForm::SmtpSettings() const {
  return {SettingsPort, Access.Security, Access.User, Access.CAFile, RememberPassword};
}

void TMailerForm::SetSmtpSettings(const TSmtpSettings& settings, const std::optional<std::string>& password) {
  SettingsPort = settings.Port;
  SendPort = settings.EffectivePort();
  if (settings.User != Access.User || password) {
    ForgetHeldPassword();
    Access.Password = password;
    if (password) KeepSecretsOutOfCoreDumps();
  }
  Access.Security = settings.Security;
  Access.User = settings.User;
  Access.CAFile = settings.CAFile;
  RememberPassword = settings.RememberPassword;
  ForgetStaleEntry();
}

std::optional<std::string> TMailerForm::RememberPasswordUnavailable() {
  const std::optional<std::string> reason = Credentials.Unavailable();
  if (!reason) return std::nullopt;
  return MailerText(TMailerText::CredentialStoreMissing) + " (" + Utf8ToAnsi(*reason) + ").";
}

// The port as the settings name it (the one the window sends to), so that an entry stays
// the same whatever SendPort a caller points the send at.
TCredentialKey TMailerForm::CurrentKey() {
  return CredentialKeyOf(Access.User, View.FieldText(TMailerField::ledHost), SmtpSettings().EffectivePort());
}

bool TMailerForm::StoreUsable() { return RememberPassword && !Access.User.empty() && !Credentials.Unavailable(); }

void TMailerForm::ReportStoreFailure(const std::exception& failure) {
  View.InsertStatusLine(MailerText(TMailerText::CredentialStoreFailed) + Utf8ToAnsi(failure.what()));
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

void TMailerForm::AfterLogin(const std::exception* failure) {
  if (Access.User.empty() || SaveFilePath) return;
  if (SMTP.LoggedIn()) {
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
  // RFC 4954 6: 535, the credentials are invalid.
  const auto* refused = dynamic_cast<const EPsProtocolReplyError*>(failure);
  if (refused == nullptr || refused->ReplyCode != 535) return;
  if (StoredPasswordHeld) StoredPasswordRefused = true;
  ForgetHeldPassword();
}

void TMailerForm::SaveSettings() {
  const std::string path = SettingsFilePath();
  CreateSettingsFolders(Files, path);
  WriteMailerSettings(Files, path,
                      {View.FieldText(TMailerField::ledHost), View.FieldText(TMailerField::ledFrom),
                       View.FieldText(TMailerField::ledTo)});
  WriteSmtpSettings(Files, SettingsFilePath(), SmtpSettings());
}

void TMailerForm::SetMessageText(const std::string& title, const std::string& text) { View.SetMessageText(title, text); }

void TMailerForm::SetQuestionText(const std::string& title, const std::string& text) { View.SetQuestionText(title, text); }

void TMailerForm::SMTPStatus(TPsComponent*, TPsStatus, const std::string& AStatusText) {
  View.InsertStatusLine(MailerText(TMailerText::StatusPrefix) + AStatusText);
}

void TMailerForm::MailMessageInitializeISO(TTransfer&, char&, std::string& VCharSet) { VCharSet = "iso-8859-9"; }

void TMailerForm::btnAttachmentClick() {
  const std::string preset = StagingFolderPath() + Files.PathSeparator() + "*.txt";
  if (const auto chosen = View.RunFilePicker(preset)) View.SetFieldText(TMailerField::ledAttachment, *chosen);
}

void TMailerForm::BitBtn1Click() {
  StagingResult = StageAttachment(Files, View.FieldText(TMailerField::ledAttachment), View.FieldText(TMailerField::Edit2),
                                  SourceFilePath, StagedFilePath, StagedFile);
}

void TMailerForm::Warn(TMailerText text) {
  SetMessageText(MailerText(TMailerText::WarningTitle), MailerText(text));
  View.ShowMessageDialog();
  SendOutcome = TSendOutcome::soWarning;
}

bool TMailerForm::RequiredFieldsFilled() {
  static const std::pair<TMailerField, TMailerText> kRequired[] = {
      {TMailerField::ledHost, TMailerText::HostMissing},
      {TMailerField::ledFrom, TMailerText::SenderMissing},
      {TMailerField::ledTo, TMailerText::RecipientMissing},
      {TMailerField::ledSubject, TMailerText::SubjectMissing},
  };
  for (const auto& [field, text] : kRequired) {
    if (!TrimText(View.FieldText(field)).empty() || (field == TMailerField::ledHost && SaveFilePath)) continue;
    Warn(text);
    View.FocusField(field);
    return false;
  }
  return true;
}

// The sender field is read like one recipient: a display name and the address in angle
// brackets, or the bare address. A text naming more than one address (or none) is refused.
bool TMailerForm::SenderAccepted() {
  bool single = false;
  try {
    single = ReadSingleAddress(View.FieldText(TMailerField::ledFrom), SenderAddress);
  } catch (const EPsEmailParseError&) {
    single = false;
  }
  if (single) return true;
  Warn(TMailerText::SenderInvalid);
  View.FocusField(TMailerField::ledFrom);
  return false;
}

// A named attachment is sent only as the copy staged in this very send; otherwise the user
// is told why and nothing is sent.
bool TMailerForm::StagingAllowsSend() {
  switch (StagingResult) {
    case TStagingResult::srNothingNamed:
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

bool TMailerForm::PasswordAtHand() {
  if (Access.User.empty()) return true;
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
  MailMessage.Body.Assign(SplitLines(View.BodyText()));
  if (StagingResult == TStagingResult::srStaged) {
    // The part announces the staged name (code page 1254) and reads the copy through the
    // handle the staging wrote it through, never by its name again.
    TPsAttachment& attachment = MailMessage.AddAttachment(StagedFilePath);
    attachment.SourcePath = Files.NativePath(StagedFilePath);
    attachment.StagedSource = StagedFile.File;
    attachment.StagedSize = StagedFile.Size;
  }
  if (View.BlindCopyLineCount() > 0) MailMessage.BccList.AddressesFromText(BlindCopyText());
}

void TMailerForm::CloseIfConnected() {
  if (SMTP.IsConnected()) SMTP.CloseSession();
}

void TMailerForm::Deliver() {
  if (SaveFilePath) {
    TPsFileStream file(Files.NativePath(*SaveFilePath), TPsFileMode::Create);
    SMTP.SaveMail(MailMessage, file);
    return;
  }
  SMTP.OpenSession(kConnectTimeout);
  if (SMTP.IsConnected()) View.SetBusyPanelVisible(false);
  SMTP.SendMail(MailMessage);
}

void TMailerForm::SendGuarded() {
  const TMailerText suffix = View.BlindCopyLineCount() > 0 ? TMailerText::BlindCopySuffix : TMailerText::PlainSuffix;
  try {
    try {
      Deliver();
      SendOutcome = TSendOutcome::soSent;
      AfterLogin(nullptr);
    } catch (const std::exception& failure) {
      SendOutcome = TSendOutcome::soFailed;
      View.InsertStatusLine(MailerText(TMailerText::FailurePrefix) + FailureMessage(failure) + MailerText(suffix));
      AfterLogin(&failure);
    }
  } catch (...) {
    CloseIfConnected();
    throw;
  }
  CloseIfConnected();
}

void TMailerForm::btnSendMailClick() {
  SendOutcome = TSendOutcome::soNone;
  if (!RequiredFieldsFilled() || !SenderAccepted()) return;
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
  SendGuarded();
}
