// Drives the real Win32 window through a send that is cancelled (or, after the end mark,
// left to the reply) for the cancel test: it types the fields, presses "Mail Gönder",
// answers "Evet", and while the send runs a thread of its own asks the window's thread
// with SendMessageTimeout(WM_NULL) every 10 ms, measuring the longest answer. When the
// trigger file appears (the scripted server writes it at its step) it cancels the way
// asked: a click of "İptal", Escape, or closing the window and answering "Evet". At the
// end it prints what it saw, one "name: value" a line.
//
//   postaci_win32_cancel_driver PORT click|escape|close TRIGGER-FILE [ATTACHMENT]
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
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

using Clock = std::chrono::steady_clock;

struct TDriver {
  TMailerWindow* Window = nullptr;
  TFrmMesajYN* Question = nullptr;
  std::vector<std::string> Arguments;
  int Step = 0;
  bool QuestionShown = false;
  int Confirmations = 0;
  bool Acted = false;
  Clock::time_point ActedAt{};
  std::atomic<bool> ProbeStop{false};
  std::atomic<long long> ProbeLongestMs{0};
  std::atomic<int> ProbeTimeouts{0};
  std::thread Probe;
};

TDriver Driver;

void Print(const std::string& name, const std::wstring& value) { PrintUtf8(FromUtf8(name) + L": " + value + L"\n"); }
void Print(const std::string& name, long long value) { Print(name, std::to_wstring(value)); }

void StartProbe(HWND window) {
  Driver.Probe = std::thread([window] {
    while (!Driver.ProbeStop) {
      const auto asked = Clock::now();
      DWORD_PTR result = 0;
      if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) == 0) ++Driver.ProbeTimeouts;
      const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
      if (took > Driver.ProbeLongestMs) Driver.ProbeLongestMs = took;
      ::Sleep(10);
    }
  });
}

// Before the window closes: a probe of a loop that has ended would wait out its time.
void StopProbe() {
  Driver.ProbeStop = true;
  if (Driver.Probe.joinable()) Driver.Probe.join();
}

bool Exists(const std::string& utf8Path) { return ::GetFileAttributesW(FromUtf8(utf8Path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool FieldsDisabled(TMailerWindow& window) {
  for (const HWND field : {window.ledHost, window.ledFrom, window.ledTo, window.Memo2, window.ledAttachment,
                           window.btnAttachment, window.Edit2, window.ledSubject, window.Body, window.btnSettings}) {
    if (::IsWindowEnabled(field)) return false;
  }
  return true;
}

// "Evet" has the focus when a question opens: Enter answers it.
void AnswerQuestionYes() {
  const bool visible = ::IsWindowVisible(Driver.Question->Handle()) != FALSE;
  if (visible && !Driver.QuestionShown) {
    ++Driver.Confirmations;
    ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
  }
  Driver.QuestionShown = visible;
}

void Act(TMailerWindow& window, const std::string& how) {
  Print("send-enabled-at-trigger", ::IsWindowEnabled(window.btnSendMail) ? L"yes" : L"no");
  Driver.Acted = true;
  Driver.ActedAt = Clock::now();
  if (how == "click") ::PostMessageW(window.btnSendMail, BM_CLICK, 0, 0);
  else if (how == "escape") ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
  else {
    StopProbe();
    ::PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
  }
}

void Report(TMailerWindow& window) {
  Print("end-ms", std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Driver.ActedAt).count());
  Print("outcome", window.Form().SendOutcome == TSendOutcome::soCancelled ? L"cancelled"
                   : window.Form().SendOutcome == TSendOutcome::soSent    ? L"sent"
                                                                           : L"other");
  Print("caption-after", WindowText(window.btnSendMail));
  Print("fields-enabled-after", FieldsDisabled(window) ? L"no" : L"yes");
  Print("panel-after", ::IsWindowVisible(window.Panel4) ? L"shown" : L"hidden");
  const std::wstring status = WindowText(window.StatusMemo);
  Print("status-cancelled", status.find(TextOf(TMailerText::SendCancelled)) != std::wstring::npos ? L"yes" : L"no");
}

// The prefix keeps the settings of earlier runs: the window may open with a host filled in.
void Retype(HWND control, const std::string& utf8) {
  ::SetWindowTextW(control, L"");
  TypeInto(control, utf8);
}

// Ends the run with what the window shows, so that the test says why a case failed.
[[noreturn]] void GiveUp(const char* why) {
  std::fprintf(stderr, "%s (step %d, question shown: %d, sending: %d, confirmations: %d, outcome: %d)\n", why,
               Driver.Step, Driver.QuestionShown ? 1 : 0, Driver.Window->Form().Sending() ? 1 : 0,
               Driver.Confirmations, int(Driver.Window->Form().SendOutcome));
  std::fprintf(stderr, "status: %s\n", ToUtf8(WindowText(Driver.Window->StatusMemo)).c_str());
  std::fflush(stderr);
  ::ExitProcess(3);
}

void CALLBACK Next(HWND, UINT, UINT_PTR, DWORD) {
  TMailerWindow& window = *Driver.Window;
  const std::vector<std::string>& a = Driver.Arguments;
  AnswerQuestionYes();
  switch (Driver.Step) {
    case 0:
      Retype(window.ledHost, "127.0.0.1");
      Retype(window.ledFrom, "ben@ornek.test");
      Retype(window.ledTo, "sen@ornek.test");
      Retype(window.ledSubject, "Konu");
      Retype(window.Body, "Merhaba");
      if (a.size() > 3) Retype(window.ledAttachment, a[3]);
      ::PostMessageW(window.btnSendMail, BM_CLICK, 0, 0);
      break;
    case 1:
      if (window.Form().SendOutcome != TSendOutcome::soNone) GiveUp("the send ended before it was seen running");
      if (!window.Form().Sending()) return;
      StartProbe(window.Handle());
      Print("caption-during", WindowText(window.btnSendMail));
      Print("fields-disabled", FieldsDisabled(window) ? L"yes" : L"no");
      break;
    case 2:
      if (!Exists(a[2])) return;
      Act(window, a[1]);
      break;
    default:
      if (window.Form().Sending()) return;
      StopProbe();
      Report(window);
      if (a[1] != "close") ::PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
      return;
  }
  ++Driver.Step;
}

}  // namespace

int main(int argc, char** argv) {
  Driver.Arguments = Utf8Arguments(argc, argv);
  if (Driver.Arguments.size() < 3) {
    std::fprintf(stderr, "usage: postaci_win32_cancel_driver PORT click|escape|close TRIGGER-FILE [ATTACHMENT]\n");
    return 2;
  }
  ShowErrorReport = [](const std::string& text) { std::fprintf(stderr, "error report: %s\n", text.c_str()); };
  TMailerWindow window(DefaultPlatformFiles());
  TFrmMesaj message;
  TFrmMesajYN question(window.Form().ConfirmAnswer);
  window.SetDialogs(message, question);
  window.Form().SendPort = std::stoi(Driver.Arguments[0]);
  Driver.Window = &window;
  Driver.Question = &question;
  window.Show();
  ::SetTimer(nullptr, 0, 50, Next);
  const UINT_PTR limit = ::SetTimer(nullptr, 0, 60000, [](HWND, UINT, UINT_PTR, DWORD) { GiveUp("time limit (60 s)"); });
  const int code = RunEventLoop(window.Handle());
  ::KillTimer(nullptr, limit);
  StopProbe();
  if (Driver.Arguments[1] == "close") Print("closed-ms", std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Driver.ActedAt).count());
  Print("confirmations", Driver.Confirmations);
  Print("probe-longest-ms", Driver.ProbeLongestMs.load());
  Print("probe-timeouts", Driver.ProbeTimeouts.load());
  return code;
}
