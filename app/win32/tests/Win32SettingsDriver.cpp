// Drives the real Win32 window through its settings dialog and the password prompt for the
// settings test: Alt+A opens "Ayarlar", keys go to its controls as a keyboard's would
// (characters, arrows, Enter, Escape), and the sends go to the server on 127.0.0.1. It
// prints what the dialogs show and what the form holds, one "name: value" line at a time,
// for the script to check; it never prints a password. Closing the window saves the
// settings beside this program.
//
//   postaci_win32_settings_driver PORT FROM TO USER PASSWORD USER2 PASSWORD2 CAFILE
//
// The steps run on a thread of their own (Win32DriverSteps.h).
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "MailerForm.h"
#include "MailerWindowWin32.h"
#include "MesajDialogsWin32.h"
#include "PsCodePage.h"
#include "PsPlatformFiles.h"
#include "PsTerminal.h"
#include "Win32DriverSteps.h"
#include "Win32Driving.h"

namespace {

TMailerWindow* Window = nullptr;
TFrmMesajYN* Question = nullptr;

void Print(const std::string& name, const std::wstring& value) { PrintUtf8(FromUtf8(name) + L": " + value + L"\n"); }

// Keys as the keyboard delivers them: to the control with the focus.
void Key(WPARAM key) {
  OnWindowThread([&] { ::PostMessageW(::GetFocus(), WM_KEYDOWN, key, 0); });
  Settle();
}

void AltA() {
  OnWindowThread([] { ::PostMessageW(::GetFocus(), WM_SYSCHAR, L'a', 1 | (1 << 29)); });
}

void Type(HWND field, const std::string& utf8) {
  OnWindowThread([&] { TypeInto(field, utf8); });
  Settle();
}

// Replaces a field's text by typing over all of it.
void Retype(HWND field, const std::string& utf8) {
  OnWindowThread([&] {
    ::SendMessageW(field, EM_SETSEL, 0, -1);
    ::PostMessageW(field, WM_CHAR, VK_BACK, 0);
    TypeInto(field, utf8);
  });
  Settle();
}

std::wstring FocusName() {
  return Read<std::wstring>([] {
    const HWND focused = ::GetFocus();
    TMailerWindow& w = *Window;
    const std::pair<HWND, const wchar_t*> names[] = {
        {w.ledHost, L"ledHost"}, {w.ledFrom, L"ledFrom"}, {w.ledTo, L"ledTo"}, {w.btnSettings, L"btnSettings"},
        {w.FrmAyarlar.edtPort, L"edtPort"}, {w.FrmParola.edtPassword, L"edtPassword"}};
    for (const auto& [control, name] : names)
      if (control == focused) return std::wstring(name);
    return std::wstring(L"other");
  });
}

std::wstring FormSettings() {
  return Read<std::wstring>([] {
    const TSmtpSettings s = Window->Form().SmtpSettings();
    return L"port=" + std::to_wstring(s.Port) + L" security=" + FromUtf8(SecurityKeyText(s.Security)) + L" user=" +
           FromUtf8(s.User) + L" cafile=" + FromUtf8(s.CAFile) + L" remember=" + (s.RememberPassword ? L"1" : L"0");
  });
}

void OpenSettings(const char* name) {
  AltA();
  WaitFor(name, [] { return ::IsWindowVisible(Window->FrmAyarlar.Handle()) != FALSE; });
  const TFrmAyarlar& d = Window->FrmAyarlar;
  Print(std::string(name) + " shown",
        Read<std::wstring>([&] {
          wchar_t security[32] = {};
          ::GetWindowTextW(d.cmbSecurity, security, 32);
          return L"title=" + WindowText(d.Handle()) + L" port=" + WindowText(d.edtPort) + L" placeholder=" +
                 d.PortPlaceholder() + L" security=" + security + L" user=" + WindowText(d.edtUser) + L" cafile=" +
                 WindowText(d.edtCAFile) + L" password-empty=" +
                 (::GetWindowTextLengthW(d.edtPassword) == 0 ? L"yes" : L"no") + L" remember=" +
                 (::SendMessageW(d.chkRememberPassword, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"on" : L"off") +
                 L" enabled=" + (::IsWindowEnabled(d.chkRememberPassword) ? L"yes" : L"no") + L" note=" +
                 (::IsWindowVisible(d.lblRememberNote) ? WindowText(d.lblRememberNote) : L"hidden");
        }));
  Print(std::string(name) + " focus", FocusName());
}

void WaitClosed(const char* name) {
  WaitFor(name, [] { return ::IsWindowVisible(Window->FrmAyarlar.Handle()) == FALSE; });
  Print(std::string(name) + " closed", FormSettings());
  Print(std::string(name) + " focus after", FocusName());
}

std::wstring Hidden(HWND field) {
  return Read<std::wstring>([&] {
    const bool style = (::GetWindowLongW(field, GWL_STYLE) & ES_PASSWORD) != 0;
    const bool shownAs = ::SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0) != 0;
    return std::wstring(style && shownAs ? L"yes" : L"no");
  });
}

const wchar_t* OutcomeName(TSendOutcome outcome) {
  switch (outcome) {
    case TSendOutcome::soNone: return L"none";
    case TSendOutcome::soWarning: return L"warning";
    case TSendOutcome::soNotConfirmed: return L"not-confirmed";
    case TSendOutcome::soFailed: return L"failed";
    case TSendOutcome::soCancelled: return L"cancelled";
    case TSendOutcome::soSent: return L"sent";
  }
  return L"?";
}

// "Mail Gönder", the confirmation answered "Evet"; then, when a password prompt shows,
// answer(prompt) runs. Prints whether it showed, the outcome and the status box's lines.
void Send(const char* name, const std::function<void()>& answer) {
  OnWindowThread([] { Window->Form().SendOutcome = TSendOutcome::soNone; });
  OnWindowThread([] { ::PostMessageW(Window->btnSendMail, BM_CLICK, 0, 0); });
  WaitFor("the confirmation", [] { return ::IsWindowVisible(Question->Handle()) != FALSE; });
  Key(VK_RETURN);
  bool prompted = false;
  WaitFor(name, [&] {
    prompted = prompted || ::IsWindowVisible(Window->FrmParola.Handle()) != FALSE;
    return prompted || Window->Form().SendOutcome != TSendOutcome::soNone;
  });
  if (prompted) {
    TFrmParola& p = Window->FrmParola;
    Print(std::string(name) + " prompt", Read<std::wstring>([&] { return WindowText(p.Handle()) + L" | " +
                                                                          WindowText(p.lblPrompt); }));
    Print(std::string(name) + " prompt focus", FocusName());
    Print(std::string(name) + " prompt hidden", Hidden(p.edtPassword));
    answer();
  } else {
    Print(std::string(name) + " prompt", L"none");
  }
  WaitFor(name, [] { return Window->Form().SendOutcome != TSendOutcome::soNone; });
  Print(std::string(name) + " outcome", Read<std::wstring>([] { return std::wstring(OutcomeName(Window->Form().SendOutcome)); }));
  Print(std::string(name) + " status", Read<std::wstring>([] {
          std::wstring status = WindowText(Window->StatusMemo);
          for (size_t at = status.find(L"\r\n"); at != std::wstring::npos; at = status.find(L"\r\n", at))
            status.replace(at, 2, L" | ");
          return status;
        }));
}

void Drive(const std::vector<std::string>& a) {
  const std::string& port = a[0];
  TFrmAyarlar& d = Window->FrmAyarlar;
  WaitFor("the window", [] { return ::IsWindowVisible(Window->Handle()) != FALSE; });
  OnWindowThread([&] {
    TMailerWindow& w = *Window;
    Print("settings tab stop", (::GetWindowLongW(w.btnSettings, GWL_STYLE) & WS_TABSTOP) != 0 ? L"yes" : L"no");
    Print("settings caption", WindowText(w.btnSettings));
    ::SetFocus(w.ledFrom);
    TypeInto(w.ledFrom, a[1]);
    TypeInto(w.ledTo, a[2]);
    TypeInto(w.ledSubject, "Ayarlar denemesi");
    TypeInto(w.Body, "Merhaba");
  });

  // 1. Looked at, changed and cancelled with Escape: the form keeps what it had.
  OpenSettings("first");
  Print("first password hidden", Hidden(d.edtPassword));
  OnWindowThread([&] { ::SetFocus(d.cmbSecurity); });
  Key(VK_DOWN);
  Key(VK_DOWN);
  Print("first after two downs",
        Read<std::wstring>([&] { return WindowText(d.cmbSecurity) + L" placeholder=" + d.PortPlaceholder(); }));
  Type(d.edtPort, "x" + port.substr(0, 2) + "-" + port.substr(2));
  Print("first typed port", Read<std::wstring>([&] { return WindowText(d.edtPort); }));
  Key(VK_ESCAPE);
  WaitClosed("first");

  // 2. Port, user, password and certificate file typed; Enter in a field means Tamam.
  OpenSettings("second");
  Type(d.edtPort, port);
  Retype(d.edtUser, a[3]);
  Type(d.edtPassword, a[4]);
  Type(d.edtCAFile, a[7]);
  // "Parolayı hatırla" clicked on: Credential Manager is there.
  OnWindowThread([&] { ::SendMessageW(d.chkRememberPassword, BM_CLICK, 0, 0); });
  Settle();
  OnWindowThread([&] { ::SetFocus(d.edtCAFile); });
  Key(VK_RETURN);
  WaitClosed("second");
  Print("second password left in the field", Read<std::wstring>([&] { return std::to_wstring(::GetWindowTextLengthW(d.edtPassword)); }));

  // 3. The password given in the dialog is used: no prompt. Without TLS the login is refused
  //    before the password goes out.
  Send("held", [] {});

  // 4. Another user: the held password is dropped, so the send asks; Escape cancels it.
  OpenSettings("third");
  Retype(d.edtUser, a[5]);
  Key(VK_RETURN);
  WaitClosed("third");
  Send("cancelled", [] { Key(VK_ESCAPE); });

  // 5. Asked again, answered.
  Send("answered", [&] {
    Type(Window->FrmParola.edtPassword, a[6]);
    Key(VK_RETURN);
  });

  // 6. No user: no login, the message is delivered through the port typed in the dialog.
  OpenSettings("fourth");
  Retype(d.edtUser, "");
  OnWindowThread([&] { ::SetFocus(d.btnOk); });
  Key(VK_RETURN);
  WaitClosed("fourth");
  Send("plain", [] {});

  OnWindowThread([] { ::PostMessageW(Window->Handle(), WM_CLOSE, 0, 0); });
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  if (arguments.size() != 8) {
    std::fprintf(stderr, "usage: postaci_win32_settings_driver PORT FROM TO USER PASSWORD USER2 PASSWORD2 CAFILE\n");
    return 2;
  }
  StartDriverSteps();
  TMailerWindow window(DefaultPlatformFiles());
  TFrmMesaj message;
  TFrmMesajYN question(window.Form().ConfirmAnswer);
  window.SetDialogs(message, question);
  Window = &window;
  Question = &question;
  window.Show();
  return RunDriverSteps(window.Handle(), [&] { Drive(arguments); });
}
