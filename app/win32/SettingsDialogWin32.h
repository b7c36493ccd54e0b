// The dialogs of the login on Win32: TFrmAyarlar, the settings dialog "Ayarlar" (port,
// protection, login and trusted certificate file of the SMTP server), and TFrmParola, the
// prompt that asks the password once per run. Both are created hidden with the main window
// and reused; a password typed into either is handed back once and cleared from the field.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "SmtpSettings.h"
#include "Win32Application.h"
#include "Win32Controls.h"

// Common look, that of the definition: a caption without title-bar buttons, a fixed single
// border, tooltip colour, centred on the desktop, Verdana 8 with the captions in purple bold
// underlined, "Tamam" and "İptal" in bold blue Times New Roman 12 with the hand cursor.
// Enter presses the focused button, else "Tamam"; Escape and Alt+F4 cancel.
class TInputDialogBase : public TWin32Window {
public:
  // Shows the dialog modally over owner, focus on FirstFocus; true when closed by "Tamam".
  bool ShowModal(HWND owner);

  HWND btnOk = nullptr;      // "Tamam"
  HWND btnCancel = nullptr;  // "İptal"

protected:
  // The definition's buttons that end the dialog are its default and cancel buttons.
  explicit TInputDialogBase(const TWindowDefinition& definition);
  // The control that has the focus when the dialog shows.
  virtual HWND FirstFocus() = 0;
  // A notification of the dialog's own controls (not Tamam or İptal).
  virtual void Notified(int /*id*/, int /*code*/) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  HWND DefaultButton() override { return btnOk; }
  HWND CancelButton() override { return btnCancel; }

  TWin32Controls Controls;

private:
  bool Accepted = false;
};

class TFrmAyarlar : public TInputDialogBase {
public:
  TFrmAyarlar();

  // Texts of settings are UTF-8. rememberUnavailable, when given, is why the credential
  // store cannot be used: "Parolayı hatırla" is disabled and the text shown.
  void Load(const TSmtpSettings& settings, const std::optional<std::string>& rememberUnavailable = std::nullopt);
  TSmtpSettings Settings() const;
  // The password typed (UTF-8), taken once: the field is cleared. Nothing when it was empty.
  std::optional<std::string> TakePassword();
  // What the empty port field shows: the usual port of the chosen mode.
  const std::wstring& PortPlaceholder() const { return Placeholder; }

  HWND edtPort = nullptr;      // digits only
  HWND cmbSecurity = nullptr;  // "Yok", "STARTTLS", "SSL/TLS"
  HWND edtUser = nullptr;
  HWND edtPassword = nullptr;  // typed characters hidden
  HWND edtCAFile = nullptr;
  HWND btnCAFile = nullptr;    // ". . .": the certificate file picker
  HWND chkRememberPassword = nullptr;  // "Parolayı hatırla", off by default
  HWND lblRememberNote = nullptr;      // why the box is disabled

protected:
  HWND FirstFocus() override { return edtPort; }
  void Notified(int id, int code) override;

private:
  TPsSecurity ChosenSecurity() const;
  void ShowDefaultPort();
  void PickCAFile();

  std::wstring Placeholder;
};

class TFrmParola : public TInputDialogBase {
public:
  TFrmParola();

  // Asks for the password of user (UTF-8); the answer is UTF-8, nothing when the
  // user cancels. The field is cleared again before the call returns.
  std::optional<std::string> Ask(HWND owner, const std::string& user);

  HWND lblPrompt = nullptr;    // "<user> için parola:"
  HWND edtPassword = nullptr;  // typed characters hidden

protected:
  HWND FirstFocus() override { return edtPassword; }
};

// The text of a password field (UTF-8), nothing when empty; the field is cleared.
std::optional<std::string> TakePasswordText(HWND field);
