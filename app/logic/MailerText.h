// Text helpers of the window's logic and the system's own texts, held in code page 1254.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "PsText.h"  // TrimText

// Splits a memo's text into its lines as the original's memos count them: CR LF, LF or a
// lone CR end a line, an empty text has no lines, and a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

// The lines joined with the separator (no separator after the last one).
std::string JoinLines(const std::vector<std::string>& lines, std::string_view separator);

// The texts the window shows. Each is kept in the source as UTF-8 and converted to code
// page 1254 once, on first use.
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
  RememberPassword,
  CredentialStoreMissing,
  CredentialStoreFailed,
  Count
};

const std::string& MailerText(TMailerText id);
