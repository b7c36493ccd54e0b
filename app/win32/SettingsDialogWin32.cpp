#include "SettingsDialogWin32.h"

#include "PsText.h"

namespace {

// The port field shows its placeholder (held in the field's user data) in grey while it is
// empty; the system's edit control of this program's kind draws none itself.
LRESULT CALLBACK PlaceholderProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallOwnProcedure(edit, message, wParam, lParam);
  const auto* text = reinterpret_cast<const std::wstring*>(::GetWindowLongPtrW(edit, GWLP_USERDATA));
  if (message != WM_PAINT || text == nullptr || text->empty() || ::GetWindowTextLengthW(edit) != 0) return result;
  RECT area{};
  ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  const TWindowDC dc(edit);
  const TSelection font(dc.Get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
  ::SetBkMode(dc.Get(), TRANSPARENT);
  ::SetTextColor(dc.Get(), ::GetSysColor(COLOR_GRAYTEXT));
  ::HideCaret(edit);
  ::DrawTextW(dc.Get(), text->c_str(), static_cast<int>(text->size()), &area, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  ::ShowCaret(edit);
  return result;
}

}  // namespace

std::optional<std::string> TakePasswordText(HWND field) {
  std::wstring typed = WindowText(field);
  ::SetWindowTextW(field, L"");
  if (typed.empty()) return std::nullopt;
  std::string password = ToUtf8(typed);
  typed.assign(typed.size(), L'\0');
  return password;
}

TInputDialogBase::TInputDialogBase(const TWindowDefinition& definition) : Controls(definition) {
  CreateFromDefinition(definition, Controls.Background());
  Controls.Build(Window);
  btnOk = Controls.Get(definition.DefaultButton);
  btnCancel = Controls.Get(definition.CancelButton);
}

bool TInputDialogBase::ShowModal(HWND owner) {
  // Reset so that an earlier Tamam doesn't carry over: Alt+F4 leaves this false.
  Accepted = false;
  RunModal(owner, FirstFocus());
  return Accepted;
}

LRESULT TInputDialogBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (const std::optional<LRESULT> answer = Controls.Answer(message, wParam, lParam)) return *answer;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const TWindowDefinition& definition = Controls.Definition();
      if (id == definition.DefaultButton || id == definition.CancelButton) {
        if (HIWORD(wParam) != BN_CLICKED) return 0;
        Accepted = id == definition.DefaultButton;
        EndModal();
      } else if (lParam != 0) {
        Notified(id, HIWORD(wParam));
      }
      return 0;
    }
    case WM_CLOSE:  // Alt+F4: cancelled
      EndModal();
      return 0;
    default:
      break;
  }
  return DefaultHandling(message, wParam, lParam);
}

TFrmAyarlar::TFrmAyarlar()
    : TInputDialogBase(SettingsDialogDefinition()),
      edtPort(Controls.Get(scEdtPort)),
      cmbSecurity(Controls.Get(scCmbSecurity)),
      edtUser(Controls.Get(scEdtUser)),
      edtPassword(Controls.Get(scEdtPassword)),
      edtCAFile(Controls.Get(scEdtCAFile)),
      btnCAFile(Controls.Get(scBtnCAFile)),
      chkRememberPassword(Controls.Get(scChkRememberPassword)),
      lblRememberNote(Controls.Get(scRememberNote)) {
  ::SetWindowLongPtrW(edtPort, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Placeholder));
  Subclass(edtPort, PlaceholderProcedure);
  ShowDefaultPort();
}

// A box that cannot be used keeps the value of the settings: it comes back unchanged.
void TFrmAyarlar::Load(const TSmtpSettings& settings, const std::optional<std::string>& rememberUnavailable) {
  const auto count = ::SendMessageW(cmbSecurity, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (::SendMessageW(cmbSecurity, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == settings.Security)
      ::SendMessageW(cmbSecurity, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  }
  ::SetWindowTextW(edtPort, settings.Port != 0 ? std::to_wstring(settings.Port).c_str() : L"");
  ::SetWindowTextW(edtUser, FromUtf8(settings.User).c_str());
  ::SetWindowTextW(edtPassword, L"");
  ::SetWindowTextW(edtCAFile, FromUtf8(settings.CAFile).c_str());
  ::SendMessageW(chkRememberPassword, BM_SETCHECK, settings.RememberPassword ? BST_CHECKED : BST_UNCHECKED, 0);
  ::EnableWindow(chkRememberPassword, rememberUnavailable ? FALSE : TRUE);
  ::SetWindowTextW(lblRememberNote, rememberUnavailable ? FromUtf8(*rememberUnavailable).c_str() : L"");
  ::ShowWindow(lblRememberNote, rememberUnavailable ? SW_SHOWNA : SW_HIDE);
  ShowDefaultPort();
}

TSmtpSettings TFrmAyarlar::Settings() const {
  return {PortFromKeyText(ToUtf8(WindowText(edtPort))), ChosenSecurity(), TrimText(ToUtf8(WindowText(edtUser))),
          TrimText(ToUtf8(WindowText(edtCAFile))),
          ::SendMessageW(chkRememberPassword, BM_GETCHECK, 0, 0) == BST_CHECKED};
}

std::optional<std::string> TFrmAyarlar::TakePassword() { return TakePasswordText(edtPassword); }

TPsSecurity TFrmAyarlar::ChosenSecurity() const {
  const auto index = ::SendMessageW(cmbSecurity, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return seNone;
  return static_cast<TPsSecurity>(::SendMessageW(cmbSecurity, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// An empty port field uses the mode's usual port, which it shows as its placeholder.
void TFrmAyarlar::ShowDefaultPort() {
  Placeholder = std::to_wstring(TPsSMTP::DefaultPort(ChosenSecurity()));
  ::InvalidateRect(edtPort, nullptr, TRUE);
}

void TFrmAyarlar::Notified(int id, int code) {
  if (id == scCmbSecurity && code == CBN_SELCHANGE) ShowDefaultPort();
  if (id == scEdtPort && code == EN_CHANGE) ::InvalidateRect(edtPort, nullptr, TRUE);  // placeholder on or off
  if (id == scBtnCAFile && code == BN_CLICKED) PickCAFile();
}

void TFrmAyarlar::PickCAFile() {
  const std::wstring filter = TextOf(TMailerText::CertificateFilter) + L'\0' + L"*.pem;*.crt;*.cer" + L'\0' +
                              TextOf(TMailerText::AllFilesFilter) + L'\0' + L"*.*" + L'\0';
  if (const auto chosen = PickExistingFile(Window, filter, L"", OFN_NOCHANGEDIR))
    ::SetWindowTextW(edtCAFile, chosen->c_str());
}

TFrmParola::TFrmParola()
    : TInputDialogBase(PasswordDialogDefinition()),
      lblPrompt(Controls.Get(pcLblPrompt)),
      edtPassword(Controls.Get(pcEdtPassword)) {}

std::optional<std::string> TFrmParola::Ask(HWND owner, const std::string& user) {
  ::SetWindowTextW(lblPrompt, (FromUtf8(user) + TextOf(TMailerText::PasswordPromptSuffix)).c_str());
  ::SetWindowTextW(edtPassword, L"");
  const bool accepted = ShowModal(owner);
  std::optional<std::string> password = TakePasswordText(edtPassword);
  if (!accepted) return std::nullopt;
  return password ? password : std::string();
}
