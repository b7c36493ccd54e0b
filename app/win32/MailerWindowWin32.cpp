#include "MailerWindowWin32.h"

#include <commctrl.h>

#include "MailerForm.h"
#include "MailerText.h"
#include "MesajDialogsWin32.h"

namespace {

// Posted to the window when the worker has handed a task over.
constexpr UINT kTasksQueued = WM_APP + 1;

}  // namespace

TMailerWindow::TMailerWindow(TPlatformFiles& files) {
  CreateFromDefinition(Controls.Definition(), Controls.Background());
  Controls.Build(Window);
  ledHost = Controls.Get(mcLedHost);
  btnSettings = Controls.Get(mcBtnSettings);
  ledFrom = Controls.Get(mcLedFrom);
  ledTo = Controls.Get(mcLedTo);
  Label9 = Controls.Get(mcLabel9);
  Memo2 = Controls.Get(mcMemo2);
  Label11 = Controls.Get(mcLabel11);
  btnSendMail = Controls.Get(mcBtnSendMail);
  StatusMemo = Controls.Get(mcStatusMemo);
  BitBtn1 = Controls.Get(mcBitBtn1);
  ledAttachment = Controls.Get(mcLedAttachment);
  btnAttachment = Controls.Get(mcBtnAttachment);
  Label3 = Controls.Get(mcLabel3);
  Edit2 = Controls.Get(mcEdit2);
  Label4 = Controls.Get(mcLabel4);
  ledSubject = Controls.Get(mcLedSubject);
  Label2 = Controls.Get(mcLabel2);
  Body = Controls.Get(mcBody);
  Panel4 = Controls.Get(mcPanel4);
  ProgressLine = Controls.Get(mcProgressLine);
  ProgressBar = Controls.Get(mcProgressBar);
  MailerForm = std::make_unique<TMailerForm>(*this, files);
  MailerForm->FormCreate();
}

TMailerWindow::~TMailerWindow() = default;

LRESULT TMailerWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (const std::optional<LRESULT> answer = Controls.Answer(message, wParam, lParam)) return *answer;
  switch (message) {
    case WM_PAINT: {
      const TPaintDC dc(Window);
      Controls.Paint(dc.Get());
      return 0;
    }
    case WM_ACTIVATE:
      if (Activated(LOWORD(wParam) != WA_INACTIVE)) return 0;
      break;
    case WM_SHOWWINDOW:
      if (wParam != FALSE && !Shown) FirstShow();
      break;
    case WM_COMMAND:
      // Escape reaches the window from the dialog manager as IDCANCEL.
      if (LOWORD(wParam) == IDCANCEL && MailerForm->Sending()) MailerForm->CancelSend();
      else if (lParam != 0 && HIWORD(wParam) == BN_CLICKED) Command(LOWORD(wParam));
      return 0;
    case kTasksQueued:
      RunQueuedTasks();
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefaultHandling(message, wParam, lParam);
}

void TMailerWindow::Command(int id) {
  switch (id) {
    case mcBtnSendMail: return RunReporting([this] { MailerForm->btnSendMailClick(); });
    case mcBtnAttachment: return RunReporting([this] { MailerForm->btnAttachmentClick(); });
    case mcBtnSettings: return RunReporting([this] { OpenSettings(); });
    case mcBitBtn1: return StagingButtonClicked(*MailerForm);
    default: return;
  }
}

// Leaving the window remembers its focused control and coming back gives it the focus again,
// as dialogs do: after a dialog closes the keyboard is where it was.
bool TMailerWindow::Activated(bool active) {
  if (!active) {
    const HWND focused = ::GetFocus();
    LastFocus = ::IsChild(Window, focused) ? focused : nullptr;
    return false;
  }
  if (LastFocus == nullptr || !::IsWindow(LastFocus)) return false;
  ::SetFocus(LastFocus);
  return true;
}

void TMailerWindow::FirstShow() {
  // Set before FormShow runs, so that neither a failure there nor a further WM_SHOWWINDOW makes it
  // run again.
  Shown = true;
  ::SetFocus(ledHost);
  RunReporting([this] { MailerForm->FormShow(); });
}

// During a send the form asks first. A settings file that cannot be written is reported by
// the error report.
void TMailerWindow::Close() {
  if (MailerForm->FormCloseQuery() && ClosingAllowed(*MailerForm)) ::DestroyWindow(Window);
}

// The posted message runs the queued tasks; one posted after the window is gone is lost,
// and the queue goes with the window.
void TMailerWindow::WakeWindowThread() { ::PostMessageW(Window, kTasksQueued, 0, 0); }

// During a send only the send command takes input, as "İptal"; after the end mark not even
// that. The focus moves to it first, so no key reaches a disabled field.
void TMailerWindow::ShowSendPhase(TSendPhase phase) {
  const bool idle = phase == TSendPhase::spIdle;
  if (phase == TSendPhase::spCancellable) ::SetFocus(btnSendMail);
  for (const int id : Controls.Definition().KeyboardOrder) {
    if (id != mcBtnSendMail) ::EnableWindow(Controls.Get(id), idle ? TRUE : FALSE);
  }
  ::EnableWindow(btnSettings, idle ? TRUE : FALSE);
  ::SetWindowTextW(btnSendMail, TextOf(idle ? TMailerText::SendButton : TMailerText::CancelButton).c_str());
  const bool cancellable = idle || phase == TSendPhase::spCancellable;
  if (!cancellable && ::GetFocus() == btnSendMail) ::SetFocus(Window);
  ::EnableWindow(btnSendMail, cancellable ? TRUE : FALSE);
}

// The progress takes Panel4's place of the notice.
void TMailerWindow::ShowSendProgress(const TSendProgress& progress) {
  ::SetWindowTextW(Panel4, L"");
  ::ShowWindow(Panel4, SW_SHOW);
  ::SetWindowTextW(ProgressLine, FromUtf8(progress.Text()).c_str());
  ::ShowWindow(ProgressLine, SW_SHOW);
  const auto perMille = progress.Total > 0 ? progress.Done * 1000 / progress.Total : 0;
  ::SendMessageW(ProgressBar, PBM_SETPOS, static_cast<WPARAM>(perMille), 0);
  ::ShowWindow(ProgressBar, SW_SHOW);
}

void TMailerWindow::SetDialogs(TFrmMesaj& message, TFrmMesajYN& question) {
  FrmMesaj = &message;
  FrmMesajYN = &question;
}

HWND TMailerWindow::ControlOf(TMailerField field) { return Controls.Get(MailerControlOf(field)); }

// Nothing for a memo.
HWND TMailerWindow::LineEditOf(TMailerField field) {
  const bool oneLine = Controls.Definition().Control(MailerControlOf(field)).Kind == TControlKind::Edit;
  return oneLine ? ControlOf(field) : nullptr;
}

std::string TMailerWindow::FieldText(TMailerField field) {
  const HWND edit = LineEditOf(field);
  return edit != nullptr ? ToUtf8(WindowText(edit)) : std::string();
}

void TMailerWindow::SetFieldText(TMailerField field, const std::string& text) {
  if (const HWND edit = LineEditOf(field)) ::SetWindowTextW(edit, FromUtf8(text).c_str());
}

std::string TMailerWindow::MemoText(TMailerField memo) { return ToUtf8(WindowText(ControlOf(memo))); }

void TMailerWindow::ClearBody() { ::SetWindowTextW(Body, L""); }

void TMailerWindow::ClearBlindCopies() { ::SetWindowTextW(Memo2, L""); }

void TMailerWindow::ClearStatus() {
  ::SetWindowTextW(StatusMemo, L"");
  ::UpdateWindow(StatusMemo);
}

// The line goes on top, with CR LF inside it kept as line breaks.
void TMailerWindow::InsertStatusLine(const std::string& text) {
  const std::wstring shown = FromUtf8(text) + L"\r\n" + WindowText(StatusMemo);
  ::SetWindowTextW(StatusMemo, shown.c_str());
  ::SendMessageW(StatusMemo, EM_SETSEL, 0, 0);
  ::SendMessageW(StatusMemo, EM_SCROLLCARET, 0, 0);
  ::UpdateWindow(StatusMemo);
}

// The notice, or (hidden) the notice and the progress over it.
void TMailerWindow::SetBusyPanelVisible(bool visible) {
  ::SetWindowTextW(Panel4, TextOf(TMailerText::BusyNotice).c_str());
  ::ShowWindow(Panel4, visible ? SW_SHOW : SW_HIDE);
  if (!visible) {
    ::ShowWindow(ProgressLine, SW_HIDE);
    ::ShowWindow(ProgressBar, SW_HIDE);
  }
}

void TMailerWindow::FocusField(TMailerField field) {
  if (const HWND control = ControlOf(field)) ::SetFocus(control);
}

void TMailerWindow::PressStagingButton() {
  ::SendMessageW(Window, WM_COMMAND, MAKEWPARAM(mcBitBtn1, BN_CLICKED), reinterpret_cast<LPARAM>(BitBtn1));
}

// The preset is the staging folder and the pattern ("C:\dokumler\*.txt"): the picker opens
// on the folder listing the text files; its second filter lists all files.
std::optional<std::string> TMailerWindow::RunFilePicker(const std::string& initialFileName) {
  const std::wstring preset = FromUtf8(initialFileName);
  const std::wstring pattern = preset.substr(preset.find_last_of(L'\\') + 1);
  const std::wstring filter =
      pattern + L'\0' + pattern + L'\0' + TextOf(TMailerText::AllFilesFilter) + L'\0' + L"*.*" + L'\0';
  const std::optional<std::wstring> chosen = PickExistingFile(Window, filter, preset);
  if (!chosen) return std::nullopt;
  return ToUtf8(*chosen);
}

void TMailerWindow::SetMessageText(const std::string& title, const std::string& text) {
  if (FrmMesaj) FrmMesaj->SetText(title, text);
}

void TMailerWindow::ShowMessageDialog() {
  if (FrmMesaj) FrmMesaj->ShowModal(Window);
}

void TMailerWindow::SetQuestionText(const std::string& title, const std::string& text) {
  if (FrmMesajYN) FrmMesajYN->SetText(title, text);
}

void TMailerWindow::ShowQuestionDialog() {
  if (FrmMesajYN) FrmMesajYN->ShowModal(Window);
}

void TMailerWindow::OpenSettings() {
  FrmAyarlar.Load(MailerForm->SmtpSettings(), MailerForm->RememberPasswordUnavailable());
  if (FrmAyarlar.ShowModal(Window)) MailerForm->SetSmtpSettings(FrmAyarlar.Settings(), FrmAyarlar.TakePassword());
  else FrmAyarlar.TakePassword();  // nothing typed stays in the hidden dialog
}

std::optional<std::string> TMailerWindow::AskPassword(const std::string& user) { return FrmParola.Ask(Window, user); }
