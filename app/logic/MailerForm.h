// TMailerForm: the logic of the main window "MailerForm". It owns the message object
// MailMessage and the SMTP client SMTP, configured as the window defines them, and runs
// every handler of the window against the view interface; it never touches the toolkit.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "AttachmentStaging.h"
#include "CredentialStore.h"
#include "MailerText.h"
#include "MailerView.h"
#include "PsComponent.h"
#include "PsCoderHeader.h"
#include "PsEMailAddress.h"
#include "SmtpAccess.h"
#include "SmtpSettings.h"
#include "SendProgress.h"
#include "SendWorker.h"

class TPlatformFiles;
class TPsMessage;
class TPsSMTP;

// How the last send command ended (for the console front-end and the tests).
enum class TSendOutcome {
  soNone,          // no send command has run
  soWarning,       // a field or the attachment was refused with a message dialog
  soNotConfirmed,  // the confirmation was not answered "E"
  soFailed,        // a failure line was written into the status box
  soCancelled,     // the send was cancelled before its end mark: nothing was delivered
  soSent           // the server accepted the message
};

class TMailerForm {
  // Declared first: MailMessage and SMTP below refer to them.
  std::unique_ptr<TPsMessage> OwnedMessage;
  std::unique_ptr<TPsSMTP> OwnedSMTP;
  // After the client: destroyed first, ending a send still running.
  std::unique_ptr<TSendWorker> Worker;

public:
  // The view must outlive the form. files gives the executable path, the home folder and
  // the file operations; credentials the store of remembered passwords (the platform's
  // unless given).
  explicit TMailerForm(TMailerView& view, TPlatformFiles& files);
  // The same with the SMTP client the form runs (a test gives a session of its own kind).
  TMailerForm(TMailerView& view, TPlatformFiles& files, std::unique_ptr<TPsSMTP> session);
  // The same with the store of remembered passwords (a test gives a private one).
  TMailerForm(TMailerView& view, TPlatformFiles& files, TCredentialStore& credentials,
              std::unique_ptr<TPsSMTP> session = std::make_unique<TPsSMTP>());
  ~TMailerForm();
  TMailerForm(const TMailerForm&) = delete;
  TMailerForm& operator=(const TMailerForm&) = delete;

  // Handlers of the window.
  void FormCreate();  // loads the settings, empties Memo2 and Body
  void FormShow();    // creates the staging folder when it is missing
  void FormClose();   // saves the settings; throws EPlatformFileError when it cannot
  // Before the window closes: true to close. During a send it asks whether to cancel and
  // close ("E": the send is cancelled and ended, within CloseWaitMs as far as the
  // connection's waits allow).
  bool FormCloseQuery();
  // Idle: checks, confirms and starts the send on the worker (a view without a queue gets
  // the call back when the send has ended). During a send it is the "İptal" click: it
  // cancels, never asks a second time.
  void btnSendMailClick();
  // The cancel of the send ("İptal", Escape); any thread. False when no send can be
  // cancelled (none runs, or the end mark is out).
  bool CancelSend();
  bool Sending() const { return SendRunning; }
  // Any thread.
  TSendPhase SendPhase() const { return Worker->Phase(); }
  void btnAttachmentClick();
  void BitBtn1Click();
  void SMTPStatus(TPsComponent* ASender, TPsStatus AStatus, const std::string& AStatusText);
  void MailMessageInitializeISO(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet);

  void LoadSettings();
  void SaveSettings();
  // The settings dialog's values, and taking them over (with the password typed there;
  // none: asked at the next send). A changed user forgets the password held so far;
  // turning "Parolayı hatırla" off, or changing the user, deletes the stored entry.
  TSmtpSettings SmtpSettings() const;
  void SetSmtpSettings(const TSmtpSettings& settings, const std::optional<std::string>& password);
  // Nothing when "Parolayı hatırla" can be used; else the text the dialog shows beside
  // the box it disables (the system has no credential store to reach).
  std::optional<std::string> RememberPasswordUnavailable();
  void SetMessageText(const std::string& title, const std::string& text);
  void SetQuestionText(const std::string& title, const std::string& text);

  std::string SettingsFilePath();
  std::string StagingFolderPath();
  // The lines of Memo2, each trimmed, joined with "," (an empty line gives an empty item).
  std::string BlindCopyText();

  TPsMessage& MailMessage;
  TPsSMTP& SMTP;

  std::string ConfirmAnswer;   // "E" yes, "H" no; written by the yes/no dialog
  std::string SourceFilePath;  // trimmed path of the file to attach
  std::string StagedFilePath;  // path of the copy in the staging folder
  TStagedFile StagedFile;      // the copy staged in this send, open until the next staging

  // Outcome of the staging in the current send and of the last send command.
  TStagingResult StagingResult = TStagingResult::srNotRun;
  TSendOutcome SendOutcome = TSendOutcome::soNone;
  // The port the send command gives the client: the settings' port, or without one the
  // usual port of their security (25 without TLS); the console front-end sets its own.
  int32_t SendPort = 25;
  // Security, login and trusted certificates of the send; by default none of them.
  TSmtpAccess Access;
  // The port of the settings file (0: the mode's usual port) that SendPort was made from.
  int32_t SettingsPort = 0;
  // Set: the send command writes the message into this file (.eml) instead of sending it;
  // no connection is made and no server is needed.
  std::optional<std::string> SaveFilePath;

  static constexpr int32_t CloseWaitMs = 2000;

private:
  // What the worker found, handed back to the window's thread.
  struct TSendResult {
    TSendOutcome Outcome = TSendOutcome::soNone;
    std::string FailureLine;  // of soFailed
    bool LoginRefused = false;  // the server answered 535 to the login
    bool LoggedIn = false;      // the login succeeded (also when a later step failed)
    std::exception_ptr Unexpected;  // not an exception of the send: rethrown on the window's thread
  };
  bool RequiredFieldsFilled();
  bool SenderAccepted();
  bool RecipientsAccepted();
  bool StagingAllowsSend();
  // With a user and no password yet: the stored one when "Parolayı hatırla" is on, else
  // asks the view once; false when the user cancels.
  bool PasswordAtHand();
  // The credential key of the login the next send makes.
  TCredentialKey CurrentKey();
  bool StoreUsable();
  void TakeStoredPassword();
  // Deletes the stored entry when the box is off or its key is no longer the login's.
  void ForgetStaleEntry();
  // After a send: a login that succeeded keeps its password in the store (box on); a
  // refused one (535) forgets the password held, so the next send asks again, and the
  // stored one is no longer read in this run (it is replaced once a new one succeeds).
  void AfterLogin(const TSendResult& result);
  void ForgetHeldPassword();
  void ReportStoreFailure(const std::exception& failure);
  void Warn(TMailerText text);
  void FillMessage();  // the fields' part of the message, on the window's thread
  void AttachStagedCopy();
  void StartSend();
  void RunSend();                   // the worker's body
  bool StageOnWorker(TSendResult& result);  // on the worker; false: the send ends with result
  TSendResult DeliverOnWorker();    // on the worker
  void PostCancelled();
  bool CancelAsked() const;         // the send was cancelled: the staging copy stops
  void CloseAfterSend();
  void FinishSend(const TSendResult& result);  // on the window's thread
  void Deliver();
  void CloseIfConnected();
  void ReportProgress(int64_t done, bool last);  // on the worker
  int64_t ExpectedUploadBytes();

  bool SendRunning = false;          // the window's thread's view of the send
  std::string FailureSuffix;         // taken when the send starts
  int64_t BodyBytes = 0;             // of the body's text, taken by FillMessage
  int64_t ExpectedBytes = 0;
  // The worker's own progress state.
  TProgressThrottle Throttle;
  std::chrono::steady_clock::time_point UploadStart{};
  int64_t UploadDone = 0;

  TMailerView& View;
  TPlatformFiles& Files;
  TCredentialStore& Credentials;
  bool RememberPassword = false;          // "Parolayı hatırla"
  std::optional<TCredentialKey> StoredKey;  // the entry this form may have stored
  bool StoredPasswordHeld = false;        // Access.Password is the stored one
  bool StoredPasswordRefused = false;     // the server refused the stored one in this run
  TPsEMailAddressItem SenderAddress;  // the sender field as SenderAccepted read it
  bool SettingsRefused = false;  // the settings file was not read at start: never replaced
};
