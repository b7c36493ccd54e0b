// The main window "MailerForm" on Win32: the controls of the window definition and the view
// interface through which TMailerForm works. Texts cross the boundary here: the wide API's
// UTF-16 becomes UTF-8, and UTF-8 shown becomes UTF-16 again.
#pragma once

#include <windows.h>

#include <memory>

#include "MailerViewBase.h"
#include "SettingsDialogWin32.h"
#include "Win32Application.h"
#include "Win32Controls.h"

class TFrmMesaj;
class TFrmMesajYN;
class TMailerForm;
class TPlatformFiles;

class TMailerWindow : public TWin32Window, public TMailerViewBase {
public:
  // Creates the window hidden with its controls and the form, then runs FormCreate.
  explicit TMailerWindow(TPlatformFiles& files);
  ~TMailerWindow() override;

  // The dialogs are created after the window (start-up order) and handed over here.
  void SetDialogs(TFrmMesaj& message, TFrmMesajYN& question);
  TMailerForm& Form() { return *MailerForm; }
  void Show() { ::ShowWindow(Window, SW_SHOW); }

  // TMailerView
  std::string FieldText(TMailerField field) override;
  void SetFieldText(TMailerField field, const std::string& text) override;
  void ClearBody() override;
  void ClearBlindCopies() override;
  void ClearStatus() override;
  void InsertStatusLine(const std::string& text) override;
  void SetBusyPanelVisible(bool visible) override;
  void FocusField(TMailerField field) override;
  std::optional<std::string> RunFilePicker(const std::string& initialFileName) override;
  void SetMessageText(const std::string& title, const std::string& text) override;
  void ShowMessageDialog() override;
  void SetQuestionText(const std::string& title, const std::string& text) override;
  void ShowQuestionDialog() override;
  std::optional<std::string> AskPassword(const std::string& user) override;
  void ShowSendPhase(TSendPhase phase) override;
  void ShowSendProgress(const TSendProgress& progress) override;

  // The controls, by the names of the window definition (the two panels and the picture
  // are drawn by the window itself).
  HWND ledHost = nullptr;
  // "Ayarlar" beside the host's caption: the settings dialog. Outside the Tab order and
  // never keeping the focus, so the window's keyboard order stays; Alt+A presses it.
  HWND btnSettings = nullptr;
  HWND ledFrom = nullptr;
  HWND ledTo = nullptr;
  HWND Label9 = nullptr;
  HWND Memo2 = nullptr;
  HWND Label11 = nullptr;
  HWND btnSendMail = nullptr;
  HWND StatusMemo = nullptr;
  HWND BitBtn1 = nullptr;
  HWND ledAttachment = nullptr;
  HWND btnAttachment = nullptr;
  HWND Label3 = nullptr;
  HWND Edit2 = nullptr;
  HWND Label4 = nullptr;
  HWND ledSubject = nullptr;
  HWND Label2 = nullptr;
  HWND Body = nullptr;
  HWND Panel4 = nullptr;
  // The upload's progress over Panel4: the line and the bar.
  HWND ProgressLine = nullptr;
  HWND ProgressBar = nullptr;
  // The settings dialog and the password prompt, created hidden with the window.
  TFrmAyarlar FrmAyarlar;
  TFrmParola FrmParola;

protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string MemoText(TMailerField memo) override;
  void PressStagingButton() override;
  void WakeWindowThread() override;

private:
  void Command(int id);
  void FirstShow();
  // The settings dialog on the form's settings; Tamam hands them back.
  void OpenSettings();
  // True when the focus went back to the control that had it.
  bool Activated(bool active);
  void Close();
  HWND LineEditOf(TMailerField field);
  HWND ControlOf(TMailerField field);

  TWin32Controls Controls{MailerWindowDefinition()};
  std::unique_ptr<TMailerForm> MailerForm;
  TFrmMesaj* FrmMesaj = nullptr;
  TFrmMesajYN* FrmMesajYN = nullptr;
  // The control that had the focus when the window was last deactivated.
  HWND LastFocus = nullptr;
  bool Shown = false;
};
