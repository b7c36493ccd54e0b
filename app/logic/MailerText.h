// Text helpers of the window's logic, and the window's own texts (UTF-8): what the logic
// shows and the captions of the windows and their controls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "PsText.h"  // TrimText

// Splits a memo's text into its lines as the Windows memo control counts them: CR LF, LF or
// a lone CR end a line, an empty text has no lines, and a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

// The lines joined with the separator (no separator after the last one).
std::string JoinLines(const std::vector<std::string>& lines, std::string_view separator);

// The texts the windows show, kept in the source as UTF-8.
enum class TMailerText {
  HostMissing,
  SenderMissing,
  RecipientMissing,
  SubjectMissing,
  Confirmation,
  WarningTitle,
  AttachmentMissing,
  NewNameInvalid,
  StagingCopyFailed,
  FailurePrefix,
  PlainSuffix,
  BlindCopySuffix,
  StatusPrefix,
  BusyNotice,
  StatusStart,
  SenderInvalid,
  UnknownFailure,
  SendCancelled,
  CloseDuringSend,
  RecipientInvalid,
  BlindCopyInvalid,
  SettingsNotRegular,  // "%s": the settings file's path
  SettingsTooLarge,    // "%s": the settings file's path
  CredentialStoreMissing,
  CredentialStoreFailed,
  // The captions of the windows and their controls (WindowDefinition.h).
  NoCaption,
  MainTitle,
  HostCaption,
  FromCaption,
  ToCaption,
  BlindCopyHeading,
  BlindCopyNote,
  SendButton,
  StagingButton,
  AttachmentCaption,
  PickerButton,
  NewNameHeading,
  NewNameNote,
  SubjectCaption,
  BodyHeading,
  SettingsButton,
  MessageTitle,
  MessagePlaceholder,
  OkButton,
  YesButton,
  NoButton,
  CancelButton,  // "İptal": the dialogs' cancel button, and the send command during a send
  SettingsTitle,
  PortCaption,
  SecurityCaption,
  UserCaption,
  PasswordCaption,
  CAFileCaption,
  SecurityNone,
  SecurityStartTls,
  SecurityTls,
  CertificateFilter,
  AllFilesFilter,
  PasswordTitle,
  PasswordPromptSuffix,
  ErrorReportTitle,
  RememberPassword,
  Count
};

// The text, for the logic.
const std::string& MailerText(TMailerText id);
// The same text in UTF-8, for the views.
std::string_view MailerTextUtf8(TMailerText id);
