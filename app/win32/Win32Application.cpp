#include "Win32Application.h"

#include "Win32Look.h"

std::function<void(const std::string& message)> ShowErrorReport = [](const std::string& message) {
  ::MessageBoxW(::GetActiveWindow(), FromUtf8(message).c_str(), TextOf(TMailerText::ErrorReportTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
};

void ReportUnhandledFailure(const std::string& message) { ShowErrorReport(message); }

// The user data is cleared first, so the messages DestroyWindow sends go to DefWindowProcW;
// HandleMessage is pure virtual here, the derived part being already destroyed.
TWin32Window::~TWin32Window() {
  if (Window != nullptr) {
    ::SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    ::DestroyWindow(Window);
  }
}

namespace {

// The main window offers only the system menu (no minimise or maximise box); a dialog has
// no close box and no system menu. Both have a fixed border.
DWORD FrameStyle(TWindowFrame frame) {
  if (frame == TWindowFrame::Main) return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  return WS_POPUP | WS_CAPTION | WS_BORDER | WS_CLIPCHILDREN;
}

}  // namespace

void TWin32Window::CreateFromDefinition(const TWindowDefinition& definition, HBRUSH background) {
  const std::wstring className = L"T" + FromUtf8(definition.Name);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (!::GetClassInfoExW(::GetModuleHandleW(nullptr), className.c_str(), &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className.c_str();
    windowClass.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hIconSm = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_INFORMATION));
    ::RegisterClassExW(&windowClass);
  }
  const DWORD style = FrameStyle(definition.Frame);
  const DWORD extended = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
  // At the system's DPI; a window on another screen rescales on WM_DPICHANGED.
  const TBounds client = TBounds{0, 0, definition.ClientSize.Width, definition.ClientSize.Height}.ScaledTo(
      static_cast<int>(::GetDpiForSystem()));
  const SIZE outer = OuterSize(client.Width, client.Height, style, extended);
  const POINT at = CentredOnDesktop(outer.cx, outer.cy);
  ::CreateWindowExW(extended, className.c_str(), TextOf(definition.Caption).c_str(), style, at.x, at.y, outer.cx,
                    outer.cy, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
}

LRESULT CALLBACK TWin32Window::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pointer passed as the last argument of CreateWindowExW arrives here. Window is set now
  // because HandleMessage needs it for messages sent before CreateWindowExW returns.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TWin32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->Window = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TWin32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE and have no object yet.
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  // Stays false when HandleMessage throws; the message is then answered with 0.
  bool handled = false;
  RunReporting([&] {
    result = self->HandleMessage(message, wParam, lParam);
    handled = true;
  });
  if (message == WM_NCDESTROY) {  // the window is gone; the object may live on
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // A null handle keeps the destructor from destroying the window a second time.
    self->Window = nullptr;
  }
  return handled ? result : 0;
}

// Tab moves on from every control, the memos included (a multi-line edit would take it as
// text), as the window definition's memos pass it on; the dialog manager does the rest.
bool DispatchDialogKey(HWND window, MSG& message) {
  if (window == nullptr || !::IsChild(window, message.hwnd)) return false;
  // Ctrl+Tab is left to the dialog manager below.
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && (::GetKeyState(VK_CONTROL) & 0x8000) == 0) {
    const bool backwards = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (const HWND next = ::GetNextDlgTabItem(window, ::GetFocus(), backwards)) {
      ::SetFocus(next);
      // An edit control reached by Tab gets its whole text selected, as the dialog manager would
      // do.
      if ((::SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) ::SendMessageW(next, EM_SETSEL, 0, -1);
    }
    return true;
  }
  return ::IsDialogMessageW(window, &message) != FALSE;
}

namespace {

bool IsButton(HWND control) { return (::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) != 0; }

bool IsDroppedDown(HWND control) {
  wchar_t className[16] = {};
  ::GetClassNameW(control, className, 16);
  return std::wstring(className) == L"ComboBox" && ::SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
}

}  // namespace

// SendMessageW returns only after the handler has run, so an EndModal called there is seen at the
// loop's next check. With a null button the key is simply swallowed.
void TWin32Window::PressButton(HWND button) {
  if (button != nullptr)
    ::SendMessageW(Window, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void TWin32Window::RunModal(HWND owner, HWND firstFocus) {
  ModalDone = false;
  if (owner != nullptr) ::EnableWindow(owner, FALSE);
  ::ShowWindow(Window, SW_SHOW);
  ::SetForegroundWindow(Window);
  ::SetFocus(firstFocus);
  MSG message{};
  while (!ModalDone && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    const bool mine = message.hwnd == Window || ::IsChild(Window, message.hwnd);
    // While a list is dropped down, Enter and Escape must reach the combo box, to accept or close
    // the list, and not a button.
    const bool key = mine && message.message == WM_KEYDOWN && !IsDroppedDown(::GetFocus());
    if (key && message.wParam == VK_ESCAPE) {
      PressButton(CancelButton());
      continue;
    }
    if (key && message.wParam == VK_RETURN) {
      const HWND focused = ::GetFocus();
      PressButton(::IsChild(Window, focused) && IsButton(focused) ? focused : DefaultButton());
      continue;
    }
    if (mine && ::IsDialogMessageW(Window, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // WM_QUIT taken by this loop is posted again, else the outer event loop would never end.
  if (message.message == WM_QUIT) ::PostQuitMessage(static_cast<int>(message.wParam));
  // The owner is enabled before the dialog hides; the system cannot activate a disabled window and
  // would bring another program's window to the front.
  if (owner != nullptr) ::EnableWindow(owner, TRUE);
  ::ShowWindow(Window, SW_HIDE);
  if (owner != nullptr) ::SetActiveWindow(owner);
}

int RunEventLoop(HWND mainWindow) {
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (DispatchDialogKey(mainWindow, message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
