// Moves the real Win32 window and each of its dialogs to screens of other DPIs for the DPI
// test, by sending WM_DPICHANGED as Windows does when a window crosses to such a screen:
// the DPI in both halves of wParam, the suggested outer rectangle in lParam. Each dialog
// shows modally over the main window, as the program shows it, while its messages arrive.
// After each change the driver compares what the window holds with its definition, worked
// out here on its own: every control's rectangle at the new DPI (MulDiv of each edge,
// rounded to the nearest pixel), its font's height in pixels for its size in points, the
// fonts it had before given back, and the window on the rectangle suggested. It prints one
// "window dpi: ..." line a change, "ok" or what differs.
//
//   postaci_win32_dpi_driver
//
// The steps run on a thread of their own (Win32DriverSteps.h).
#include <windows.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "MailerForm.h"
#include "MailerWindowWin32.h"
#include "MesajDialogsWin32.h"
#include "PsPlatformFiles.h"
#include "Win32DriverSteps.h"
#include "Win32Driving.h"

namespace {

struct TShown {
  const char* Name;
  const TWindowDefinition& Definition;
  HWND Window;
  std::function<void()> Open;  // on the window's thread: shows the dialog modally; none for the main window
};

std::vector<TShown>* Windows = nullptr;

int Scale(int value, int dpi) { return ::MulDiv(value, dpi, 96); }

std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Where Windows would put the window on the new screen: a little moved, with the outer size
// of its definition's client area at that DPI.
RECT Suggested(HWND window, const TWindowDefinition& definition, int dpi) {
  RECT outer{0, 0, Scale(definition.ClientSize.Width, dpi), Scale(definition.ClientSize.Height, dpi)};
  ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)));
  ::OffsetRect(&outer, dpi / 4 - outer.left, dpi / 6 - outer.top);
  return outer;
}

// A single-line label reaches further right when its text is wider than its rectangle.
bool MayWiden(const TControlDefinition& control) {
  return control.Kind == TControlKind::Label && (control.Style & (csWordWrap | csEndEllipsis | csCentred)) == 0;
}

HFONT FontOf(HWND control) { return reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)); }

std::set<HFONT> FontsOf(const TShown& shown) {
  std::set<HFONT> fonts;
  for (const TControlDefinition& control : shown.Definition.Controls) {
    if (const HWND handle = ::GetDlgItem(shown.Window, control.Id)) fonts.insert(FontOf(handle));
  }
  return fonts;
}

// What differs between one control and its definition at dpi; empty when nothing does.
std::string Differences(const TShown& shown, const TControlDefinition& control, int dpi) {
  const HWND handle = ::GetDlgItem(shown.Window, control.Id);
  const std::string name = control.Name.empty() ? "control " + std::to_string(control.Id) : std::string(control.Name);
  if (handle == nullptr) return " " + name + " missing;";
  const TBounds bounds = shown.Definition.BoundsInWindow(control);
  RECT wanted{Scale(bounds.Left, dpi), Scale(bounds.Top, dpi), Scale(bounds.Right(), dpi), Scale(bounds.Bottom(), dpi)};
  RECT actual{};
  ::GetWindowRect(handle, &actual);
  ::MapWindowPoints(HWND_DESKTOP, shown.Window, reinterpret_cast<POINT*>(&actual), 2);
  // A closed combo box is as high as its font makes it; the height its open list gets is
  // the system's to shape (to whole items, to the items there are).
  if (control.Kind == TControlKind::ComboBox) wanted.bottom = actual.bottom;
  if (MayWiden(control) && actual.right >= wanted.right) wanted.right = actual.right;
  std::string found;
  if (!(actual == wanted)) found += " " + name + " at " + Text(actual) + " not " + Text(wanted) + ";";
  LOGFONTW font{};
  ::GetObjectW(FontOf(handle), sizeof font, &font);
  const int height = -::MulDiv(control.Font.Points, dpi, 72);
  if (font.lfHeight != height)
    found += " " + name + " font " + std::to_string(font.lfHeight) + " not " + std::to_string(height) + ";";
  return found;
}

// Sends the change and reports what differs after it.
std::string ChangeTo(const TShown& shown, int dpi) {
  const std::set<HFONT> before = FontsOf(shown);
  const RECT suggested = Suggested(shown.Window, shown.Definition, dpi);
  ::SendMessageW(shown.Window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  std::string found;
  RECT outer{};
  ::GetWindowRect(shown.Window, &outer);
  if (!(outer == suggested)) found += " window at " + Text(outer) + " not " + Text(suggested) + ";";
  int controls = 0;
  for (const TControlDefinition& control : shown.Definition.Controls) {
    if (control.Kind == TControlKind::Panel || control.Kind == TControlKind::Picture) continue;  // painted
    found += Differences(shown, control, dpi);
    ++controls;
  }
  const std::set<HFONT> after = FontsOf(shown);
  for (const HFONT font : before) {
    if (after.count(font) == 0 && ::GetObjectType(font) == OBJ_FONT) found += " a font of before kept;";
  }
  return std::to_string(controls) + " controls" + (found.empty() ? " ok" : found);
}

void Drive() {
  WaitFor("the window", [] { return ::IsWindowVisible((*Windows)[0].Window) != FALSE; });
  for (const TShown& shown : *Windows) {
    if (shown.Open) {
      LaterOnWindowThread(shown.Open);
      WaitFor(shown.Name, [&] { return ::IsWindowVisible(shown.Window) != FALSE; });
    }
    for (const int dpi : {144, 168, 120, 96}) {
      const std::string result = Read<std::string>([&] { return ChangeTo(shown, dpi); });
      PrintUtf8(FromUtf8(std::string(shown.Name) + " " + std::to_string(dpi) + ": " + result + "\n"));
    }
    if (shown.Open) {
      ::PostMessageW(shown.Window, WM_CLOSE, 0, 0);
      WaitFor(shown.Name, [&] { return ::IsWindowVisible(shown.Window) == FALSE; });
    }
  }
  // Ended without closing the window, which would save its settings.
  OnWindowThread([] { ::PostQuitMessage(0); });
}

}  // namespace

int main() {
  StartDriverSteps();
  TMailerWindow window(DefaultPlatformFiles());
  TFrmMesaj message;
  TFrmMesajYN question(window.Form().ConfirmAnswer);
  window.SetDialogs(message, question);
  const HWND main = window.Handle();
  message.SetText("Mesaj", "Bir satır\r\nve bir satır daha");
  question.SetText("Soru", "Gönderilsin mi?");
  std::vector<TShown> windows{
      {"main", MailerWindowDefinition(), main, {}},
      {"message", MessageDialogDefinition(), message.Handle(), [&] { message.ShowModal(main); }},
      {"question", QuestionDialogDefinition(), question.Handle(), [&] { question.ShowModal(main); }},
      {"settings", SettingsDialogDefinition(), window.FrmAyarlar.Handle(), [&] { window.FrmAyarlar.ShowModal(main); }},
      {"password", PasswordDialogDefinition(), window.FrmParola.Handle(), [&] { window.FrmParola.Ask(main, "ayşe"); }},
  };
  Windows = &windows;
  window.Show();
  return RunDriverSteps(main, Drive);
}
