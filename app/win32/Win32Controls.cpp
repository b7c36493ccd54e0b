#include "Win32Controls.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// A control that never keeps the focus hands it straight back to the control that had it,
// so a click or its access key leaves the keyboard where it was.
LRESULT CALLBACK NoFocusProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<HWND>(wParam);
  if (message == WM_SETFOCUS && previous != nullptr && ::IsWindow(previous)) {
    ::SetFocus(previous);
    return 0;
  }
  return CallOwnProcedure(control, message, wParam, lParam);
}

// A button with a caption colour of its own draws itself: the system's push button has none.
bool DrawsItself(const TControlDefinition& control) {
  return control.Kind == TControlKind::Button && control.Text.Source != TColor::TSource::Own;
}

// A single-line text stands in the middle of its height; a wrapped one starts at the top.
DWORD LabelStyle(const TControlDefinition& control) {
  DWORD style = SS_NOPREFIX | ((control.Style & csCentred) != 0 ? SS_CENTER : SS_LEFT);
  if ((control.Style & csWordWrap) == 0) style |= SS_CENTERIMAGE;
  if ((control.Style & csEndEllipsis) != 0) style |= SS_ENDELLIPSIS;
  return style;
}

DWORD EditStyle(const TControlDefinition& control) {
  DWORD style = ES_AUTOHSCROLL;
  if ((control.Style & csPassword) != 0) style |= ES_PASSWORD;
  if ((control.Style & csPortNumber) != 0) style |= ES_NUMBER;
  return style;
}

// The system's memo has no scroll bar that comes and goes: each memo has its vertical one.
DWORD MemoStyle(const TControlDefinition& control) {
  DWORD style = ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | ES_AUTOVSCROLL;
  if ((control.Style & csBothScroll) != 0) style |= WS_HSCROLL | ES_AUTOHSCROLL;
  if ((control.Style & csReadOnly) != 0) style |= ES_READONLY;
  return style;
}

// The progress bar's class comes from the common controls, registered once.
const wchar_t* ProgressBarClass() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    return ::InitCommonControlsEx(&classes) != FALSE;
  }();
  return registered ? PROGRESS_CLASSW : L"STATIC";
}

int WindowDpi(HWND window) {
  const UINT dpi = ::GetDpiForWindow(window);
  return dpi != 0 ? static_cast<int>(dpi) : kDefinitionDpi;
}

}  // namespace

TWin32Controls::TWin32Controls(const TWindowDefinition& definition) : Window(definition) {
  BackgroundBrush = BrushOf(definition.Background);
}

HFONT TWin32Controls::FontOf(const TFontSpec& font) {
  return Fonts.try_emplace(font, font, CurrentDpi).first->second.Get();
}

HBRUSH TWin32Controls::BrushOf(const TColor& color) {
  switch (color.Source) {
    case TColor::TSource::TooltipBackground: return ::GetSysColorBrush(COLOR_INFOBK);
    case TColor::TSource::TooltipText: return ::GetSysColorBrush(COLOR_INFOTEXT);
    case TColor::TSource::Own: return ::GetSysColorBrush(COLOR_WINDOW);
    case TColor::TSource::Value: break;
  }
  return Brushes.try_emplace(color.Value, color.Value).first->second.Get();
}

void TWin32Controls::Build(HWND window) {
  Owner = window;
  CurrentDpi = WindowDpi(window);
  for (const int id : Window.KeyboardOrder) Create(window, Window.Control(id));
  for (const TControlDefinition& control : Window.Controls) {
    if (!Window.InKeyboardOrder(control.Id)) Create(window, control);
  }
  for (const auto& [handle, control] : Controls) {
    if ((control->Style & csOnTop) != 0) ::SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void TWin32Controls::Create(HWND window, const TControlDefinition& control) {
  const wchar_t* className = L"STATIC";
  std::wstring text = TextOf(control.Caption);
  DWORD style = 0;
  DWORD extended = 0;
  switch (control.Kind) {
    case TControlKind::ProgressBar: className = ProgressBarClass(); break;
    case TControlKind::Panel:
    case TControlKind::Picture: return;  // painted by the window
    case TControlKind::Label: style = LabelStyle(control); break;
    case TControlKind::Notice:
      style = SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX;
      extended = WS_EX_DLGMODALFRAME;
      break;
    case TControlKind::Edit:
      className = L"EDIT";
      style = EditStyle(control);
      extended = WS_EX_CLIENTEDGE;
      break;
    case TControlKind::Memo:
      className = L"EDIT";
      style = MemoStyle(control);
      extended = WS_EX_CLIENTEDGE;
      if (!text.empty()) text += L"\r\n";  // the caption is the first line, an empty one after it
      break;
    case TControlKind::Button:
      className = L"BUTTON";
      style = DrawsItself(control) ? BS_OWNERDRAW : BS_PUSHBUTTON;
      break;
    case TControlKind::CheckBox:
      className = L"BUTTON";
      style = BS_AUTOCHECKBOX;
      break;
    case TControlKind::ComboBox:
      className = L"COMBOBOX";
      style = WS_VSCROLL | CBS_DROPDOWNLIST;
      break;
  }
  if ((control.Style & csHidden) == 0) style |= WS_VISIBLE;
  if (Window.InKeyboardOrder(control.Id)) style |= WS_TABSTOP;
  const HWND handle =
      CreateControl(window, className, text, style, ScaledBounds(control), control.Id, FontOf(control.Font), extended);
  if (handle == nullptr) throw std::runtime_error("cannot create the control " + std::to_string(control.Id));
  Handles[control.Id] = handle;
  Controls[handle] = &control;
  FitLabel(handle, control);
  if ((control.Style & csNoFocus) != 0) Subclass(handle, NoFocusProcedure);
  if ((control.Style & csPortNumber) != 0) ::SendMessageW(handle, EM_LIMITTEXT, 5, 0);
  for (const TChoice& choice : control.Choices) {
    const auto index = ::SendMessageW(handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TextOf(choice.Caption).c_str()));
    ::SendMessageW(handle, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(choice.Value));
  }
  if (!control.Choices.empty()) ::SendMessageW(handle, CB_SETCURSEL, 0, 0);
  if (control.Kind == TControlKind::ProgressBar) ::SendMessageW(handle, PBM_SETRANGE32, 0, 1000);
}

// Text widths do not grow exactly with the DPI: a single-line label whose text the font
// at this DPI makes wider than its rectangle reaches further right, up to the inner edge
// of its panel (or the window), so that its end is not cut off.
void TWin32Controls::FitLabel(HWND handle, const TControlDefinition& control) const {
  if (control.Kind != TControlKind::Label || (control.Style & (csWordWrap | csEndEllipsis | csCentred)) != 0) return;
  const std::wstring text = WindowText(handle);
  const HDC dc = ::GetDC(handle);
  if (dc == nullptr) return;
  const HGDIOBJ before = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(handle, WM_GETFONT, 0, 0)));
  SIZE extent{};
  const BOOL measured = ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  ::SelectObject(dc, before);
  ::ReleaseDC(handle, dc);
  const TBounds bounds = Scaled(Window.BoundsInWindow(control));
  if (!measured || extent.cx <= bounds.Width) return;
  RECT limit{};
  if (control.Parent != kNoControl) {
    const TBounds parent = Scaled(Window.BoundsInWindow(Window.Control(control.Parent)));
    limit.right = parent.Right() - Scaled({0, 0, 2, 0}).Width;  // inside the bevel
  } else {
    ::GetClientRect(::GetParent(handle), &limit);
  }
  const int width = std::min<int>(extent.cx, limit.right - bounds.Left);
  if (width > bounds.Width) ::SetWindowPos(handle, nullptr, 0, 0, width, bounds.Height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A combo box's height is that of its open list: the closed box's is the system's.
TBounds TWin32Controls::ScaledBounds(const TControlDefinition& control) const {
  TBounds bounds = Window.BoundsInWindow(control);
  if (control.Kind == TControlKind::ComboBox) bounds.Height = control.ListHeight;
  return Scaled(bounds);
}

// The window takes its new size first, so that a label widened to the window's edge
// measures against the new client area. The old fonts go once the controls hold the new.
void TWin32Controls::DpiChanged(int dpi, const RECT& suggested) {
  ::SetWindowPos(Owner, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  CurrentDpi = dpi;
  std::map<TFontSpec, TFont> previous;
  previous.swap(Fonts);
  for (const auto& [handle, control] : Controls) {
    // The font first: a combo box sizes its closed box and list from it.
    ::SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(control->Font)), FALSE);
    const TBounds bounds = ScaledBounds(*control);
    ::SetWindowPos(handle, nullptr, bounds.Left, bounds.Top, bounds.Width, bounds.Height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    FitLabel(handle, *control);
  }
  ::RedrawWindow(Owner, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

HWND TWin32Controls::Get(int id) const {
  const auto found = Handles.find(id);
  if (found == Handles.end()) throw std::logic_error("no such control: " + std::to_string(id));
  return found->second;
}

const TControlDefinition* TWin32Controls::ControlOf(HWND handle) const {
  const auto found = Controls.find(handle);
  return found != Controls.end() ? found->second : nullptr;
}

std::optional<LRESULT> TWin32Controls::Answer(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DPICHANGED:  // the vertical DPI, which the fonts follow; both are the same
      DpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // A text on the window's background, or on a background of its own.
      const auto dc = reinterpret_cast<HDC>(wParam);
      const TControlDefinition* control = ControlOf(reinterpret_cast<HWND>(lParam));
      if (control != nullptr && control->Text.Source != TColor::TSource::Own) ::SetTextColor(dc, ColorOf(control->Text));
      if (control != nullptr && control->Kind == TControlKind::Memo) {  // read-only: white as when editable
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
      }
      if (control != nullptr && control->Background.Source != TColor::TSource::Own) {
        ::SetBkColor(dc, ColorOf(control->Background));
        return reinterpret_cast<LRESULT>(BrushOf(control->Background));
      }
      ::SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(BackgroundBrush);
    }
    case WM_CTLCOLOREDIT: {
      const TControlDefinition* control = ControlOf(reinterpret_cast<HWND>(lParam));
      if (control == nullptr || control->Text.Source == TColor::TSource::Own) return std::nullopt;
      ::SetTextColor(reinterpret_cast<HDC>(wParam), ColorOf(control->Text));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      const TControlDefinition* control = ControlOf(item.hwndItem);
      if (control == nullptr || !DrawsItself(*control)) return std::nullopt;
      DrawPushButton(item, ColorOf(control->Text));
      return TRUE;
    }
    case WM_SETCURSOR: {
      const TControlDefinition* control = ControlOf(reinterpret_cast<HWND>(wParam));
      if (control == nullptr || (control->Style & csHandCursor) == 0 || LOWORD(lParam) != HTCLIENT) return std::nullopt;
      ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
      return TRUE;
    }
    default: return std::nullopt;
  }
}

void TWin32Controls::Paint(HDC dc) const {
  for (const TControlDefinition& control : Window.Controls) {
    const TBounds bounds = Scaled(Window.BoundsInWindow(control));
    if (control.Kind == TControlKind::Panel) {
      RECT edge{bounds.Left, bounds.Top, bounds.Right(), bounds.Bottom()};
      ::DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
    }
    if (control.Kind == TControlKind::Picture) DrawLetter(dc, bounds);
  }
}
