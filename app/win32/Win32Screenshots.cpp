// postaci-screenshots.exe: shows the real window filled with an example, makes one send to
// the server on 127.0.0.1:PORT, opens both message dialogs and the settings dialog, then
// sends ATTACHMENT to the server on 127.0.0.1:SLOW-PORT, which reads it slowly, shows the
// window during that upload and clicks İptal. Every send is made as a user makes it (a
// click on "Mail Gönder", Enter on "Evet"). At each sight it stops for the script that
// photographs the display: it prints the sight's name ("idle", "question", "sent",
// "message", "settings", "sending", "cancelled") with its window's rectangle on the screen
// and waits for a line on standard input before it goes on.
//
//   postaci-screenshots PORT SLOW-PORT ATTACHMENT
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MailerForm.h"
#include "MailerText.h"
#include "MailerWindowWin32.h"
#include "MesajDialogsWin32.h"
#include "PsCodePage.h"
#include "PsPlatformFiles.h"
#include "PsTerminal.h"
#include "Win32Driving.h"

namespace {

TMailerWindow* Window = nullptr;
TFrmMesajYN* Question = nullptr;
TFrmMesaj* Message = nullptr;

// Prints the sight's name and the rectangle of its window once the screen shows it, and
// waits for the photograph.
void Sight(const wchar_t* name, HWND shown) {
  ::GdiFlush();
  RECT r{};
  ::GetWindowRect(shown, &r);
  PrintUtf8(std::wstring(name) + L" " + std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
            std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top) + L"\n");
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) ::ExitProcess(4);
}

void Fill(TMailerWindow& window) {
  window.SetFieldText(TMailerField::ledHost, "127.0.0.1");
  window.SetFieldText(TMailerField::ledFrom, "muhasebe@ornek.com.tr");
  window.SetFieldText(TMailerField::ledTo, "ayse.yilmaz@ornek.com.tr, mehmet@ornek.com.tr");
  window.SetFieldText(TMailerField::ledSubject, "Şubat ayı satış raporu");
  ::SetWindowTextW(window.Memo2, L"mudur@ornek.com.tr\r\narsiv@ornek.com.tr");
  ::SetWindowTextW(window.Body, FromUtf8("Merhaba,\r\n\r\nŞubat ayı satış raporu ektedir.\r\n\r\nİyi çalışmalar.").c_str());
}

bool Visible(const TWin32Window& window) { return ::IsWindowVisible(window.Handle()) != FALSE; }

void PressEnter() { ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0); }

// Sends go to 127.0.0.1:port without a login or TLS, whatever settings file an earlier tour
// left (the settings sight leaves a login in it, and the send would ask for a password).
void SendTo(TMailerWindow& window, int port) {
  TSmtpSettings loopback;
  loopback.Port = port;
  window.Form().SetSmtpSettings(loopback, std::nullopt);
}

// The upload between a quarter and a half, its progress on the screen.
bool InTheMiddle(const TMailerWindow& window) {
  if (::IsWindowVisible(window.ProgressBar) == FALSE) return false;
  const LRESULT perMille = ::SendMessageW(window.ProgressBar, PBM_GETPOS, 0, 0);
  return perMille >= 250 && perMille <= 500;
}

// One step of the tour: once the screen is ready for it, it acts.
struct TStep {
  std::function<bool()> Ready;
  std::function<void()> Act;
};

std::vector<TStep> Tour(int slowPort, const std::string& attachment) {
  const auto always = [] { return true; };
  return {
      {always,
       [&window = *Window] {
         Fill(window);
         ::UpdateWindow(window.Handle());
         Sight(L"idle", window.Handle());
         ::PostMessageW(window.btnSendMail, BM_CLICK, 0, 0);
       }},
      {[] { return Visible(*Question); },
       [] {
         Sight(L"question", Question->Handle());
         PressEnter();  // "Evet": the send to the server
       }},
      {[&window = *Window] { return window.Form().SendOutcome != TSendOutcome::soNone; },
       [&window = *Window] {
         Sight(L"sent", window.Handle());
         window.SetMessageText(MailerText(TMailerText::WarningTitle), MailerText(TMailerText::NewNameInvalid));
         window.ShowMessageDialog();
       }},
      {[] { return Visible(*Message); },
       [] {
         Sight(L"message", Message->Handle());
         PressEnter();
       }},
      {always,
       [&window = *Window] {
         window.Form().SetSmtpSettings({0, seStartTls, "muhasebe@ornek.com.tr", "C:\\sertifikalar\\ornek-ca.pem"},
                                       std::nullopt);
         ::PostMessageW(window.btnSettings, BM_CLICK, 0, 0);
       }},
      {[&window = *Window] { return Visible(window.FrmAyarlar); }, [&window = *Window] { TypeInto(window.FrmAyarlar.edtPassword, "gizli"); }},
      {always,
       [&window = *Window] {
         Sight(L"settings", window.FrmAyarlar.Handle());
         ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
       }},
      {always,
       [&window = *Window, slowPort, attachment] {
         SendTo(window, slowPort);
         window.SetFieldText(TMailerField::ledAttachment, attachment);
         window.SetFieldText(TMailerField::Edit2, "Şubat 2026 Raporu.txt");
         ::PostMessageW(window.btnSendMail, BM_CLICK, 0, 0);
       }},
      {[] { return Visible(*Question); }, [] { PressEnter(); }},
      {[&window = *Window] { return InTheMiddle(window); },
       [&window = *Window] {
         Sight(L"sending", window.Handle());
         ::PostMessageW(window.btnSendMail, BM_CLICK, 0, 0);  // "İptal"
       }},
      {[&window = *Window] { return !window.Form().Sending(); },
       [&window = *Window] {
         Sight(L"cancelled", window.Handle());
         ::PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
       }},
  };
}

// Every half second: the next step of the tour, when the screen is ready for it. (A dialog
// runs its own loop, which handles the timer too.)
std::vector<TStep> Steps;

void CALLBACK Next(HWND, UINT, UINT_PTR, DWORD) {
  static size_t next = 0;
  if (next >= Steps.size() || !Steps[next].Ready()) return;
  Steps[next++].Act();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  if (arguments.size() != 3) {
    std::fprintf(stderr, "usage: postaci-screenshots PORT SLOW-PORT ATTACHMENT\n");
    return 2;
  }
  TMailerWindow window(DefaultPlatformFiles());
  TFrmMesaj message;
  TFrmMesajYN question(window.Form().ConfirmAnswer);
  window.SetDialogs(message, question);
  SendTo(window, std::stoi(arguments[0]));
  Window = &window;
  Question = &question;
  Message = &message;
  Steps = Tour(std::stoi(arguments[1]), arguments[2]);
  window.Show();
  ::SetTimer(nullptr, 0, 500, Next);
  return RunEventLoop(window.Handle());
}
