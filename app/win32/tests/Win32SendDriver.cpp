// Drives the real Win32 window through one send for the smoke test: it prints the window's
// title and the controls Tab visits, types the fields given on the command line (UTF-8) into the controls one character
// message at a time, presses "Mail Gönder", answers the confirmation with Enter ("Evet"),
// prints the status box and closes the window through its close message, which saves the
// settings in the window's settings file. With --paste-subject the subject is put on the
// clipboard and pasted into its field (what the edit control does on Ctrl+V); ATTACHMENT,
// when given, is typed into the attachment field. Every step runs on the window's thread from a timer, so
// the dialogs' own loops keep it going.
//
//   postaci_win32_send_driver [--paste-subject] HOST PORT FROM TO SUBJECT BODY [ATTACHMENT]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MailerForm.h"
#include "MailerWindowWin32.h"
#include "MesajDialogsWin32.h"
#include "PsCodePage.h"
#include "PsPlatformFiles.h"
#include "PsTerminal.h"
#include "Win32Driving.h"

namespace {

struct TDriver {
  TMailerWindow* Window = nullptr;
  TFrmMesajYN* Question = nullptr;
  std::vector<std::string> Arguments;
  bool PasteSubject = false;
  int Step = 0;
  bool Reported = false;
  bool Confirmed = false;
};

TDriver Driver;

// The clipboard is opened for the window, emptied and given the text as UTF-16; the
// memory belongs to the clipboard once SetClipboardData took it.
bool PutOnClipboard(HWND owner, const std::wstring& text) {
  if (!::OpenClipboard(owner)) return false;
  bool put = false;
  if (::EmptyClipboard()) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      if (void* const target = ::GlobalLock(memory)) {
        std::memcpy(target, text.c_str(), bytes);
        ::GlobalUnlock(memory);
        put = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
      }
      if (!put) ::GlobalFree(memory);
    }
  }
  ::CloseClipboard();
  return put;
}

// The controls the Tab key visits from ledHost on, as the event loop hands Tab to the
// dialog manager.
std::wstring KeyboardOrder(TMailerWindow& window) {
  const std::pair<HWND, const wchar_t*> names[] = {
      {window.ledHost, L"ledHost"}, {window.ledFrom, L"ledFrom"}, {window.ledTo, L"ledTo"},
      {window.btnSendMail, L"btnSendMail"}, {window.StatusMemo, L"StatusMemo"}, {window.Memo2, L"Memo2"},
      {window.ledAttachment, L"ledAttachment"}, {window.btnAttachment, L"btnAttachment"}, {window.Body, L"Body"},
      {window.ledSubject, L"ledSubject"}, {window.Edit2, L"Edit2"}};
  std::wstring order;
  ::SetFocus(window.ledHost);
  for (size_t i = 0; i <= std::size(names); ++i) {
    const HWND focused = ::GetFocus();
    for (const auto& [control, name] : names)
      if (control == focused) order += std::wstring(name) + L" ";
    MSG tab{focused, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    DispatchDialogKey(window.Handle(), tab);
  }
  return order;
}

void CALLBACK Next(HWND, UINT, UINT_PTR, DWORD) {
  TMailerWindow& window = *Driver.Window;
  const std::vector<std::string>& a = Driver.Arguments;
  switch (Driver.Step) {
    case 0:
      PrintUtf8(L"title: " + WindowText(window.Handle()) + L"\n");
      PrintUtf8(L"order: " + KeyboardOrder(window) + L"\n");
      ::SetFocus(window.ledHost);
      TypeInto(window.ledHost, a[0]);
      TypeInto(window.ledFrom, a[2]);
      TypeInto(window.ledTo, a[3]);
      if (!Driver.PasteSubject) {
        TypeInto(window.ledSubject, a[4]);
      } else if (PutOnClipboard(window.Handle(), FromUtf8(a[4]))) {
        ::PostMessageW(window.ledSubject, WM_PASTE, 0, 0);
      } else {
        std::fprintf(stderr, "the clipboard could not be set\n");
        ::ExitProcess(4);
      }
      TypeInto(window.Body, a[5]);
      if (a.size() > 6) TypeInto(window.ledAttachment, a[6]);
      break;
    case 1:
      ::PostMessageW(window.btnSendMail, BM_CLICK, 0, 0);
      break;
    default:
      if (!Driver.Confirmed && ::IsWindowVisible(Driver.Question->Handle())) {
        Driver.Confirmed = true;
        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0);  // "Evet" has the focus first
        return;
      }
      if (window.Form().SendOutcome == TSendOutcome::soNone) return;
      PrintUtf8(WindowText(window.StatusMemo));
      ::PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
      return;
  }
  ++Driver.Step;
}

}  // namespace

int main(int argc, char** argv) {
  Driver.Arguments = Utf8Arguments(argc, argv);
  Driver.PasteSubject = !Driver.Arguments.empty() && Driver.Arguments[0] == "--paste-subject";
  if (Driver.PasteSubject) Driver.Arguments.erase(Driver.Arguments.begin());
  if (Driver.Arguments.size() != 6 && Driver.Arguments.size() != 7) {
    std::fprintf(stderr, "usage: postaci_win32_send_driver [--paste-subject] HOST PORT FROM TO SUBJECT BODY [ATTACHMENT]\n");
    return 2;
  }
  ShowErrorReport = [](const std::string& text) {
    std::fprintf(stderr, "error report: %s\n", text.c_str());
    Driver.Reported = true;
  };
  TMailerWindow window(DefaultPlatformFiles());
  TFrmMesaj message;
  TFrmMesajYN question(window.Form().ConfirmAnswer);
  window.SetDialogs(message, question);
  window.Form().SendPort = std::stoi(Driver.Arguments[1]);
  Driver.Window = &window;
  Driver.Question = &question;
  window.Show();
  ::SetTimer(nullptr, 0, 300, Next);
  const UINT_PTR limit = ::SetTimer(nullptr, 0, 60000, [](HWND, UINT, UINT_PTR, DWORD) { ::ExitProcess(3); });
  const int code = RunEventLoop(window.Handle());
  ::KillTimer(nullptr, limit);
  return code == 0 && window.Form().SendOutcome == TSendOutcome::soSent && !Driver.Reported ? 0 : 1;
}
