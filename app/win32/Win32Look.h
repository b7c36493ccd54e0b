// The window definition's colours and fonts on Win32, the GDI objects and device contexts
// held by objects that give them back, and the helpers every window of the view uses.
// Windows colour values are COLORREFs (0x00BBGGRR) as they stand.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "WindowDefinition.h"
#include "Win32Text.h"

// The colour of the definition; the system's colours are those of the user's scheme.
COLORREF ColorOf(const TColor& color);

// The whole text of a window or control.
std::wstring WindowText(HWND window);

// A GDI object (pen, brush, font) deleted with the object.
template <typename THandle>
class TGdiObject {
public:
  explicit TGdiObject(THandle handle) : Handle(handle) {}
  ~TGdiObject() {
    if (Handle != nullptr) ::DeleteObject(Handle);
  }
  TGdiObject(TGdiObject&& other) noexcept : Handle(std::exchange(other.Handle, nullptr)) {}
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;
  TGdiObject& operator=(TGdiObject&&) = delete;
  THandle Get() const { return Handle; }

private:
  THandle Handle;
};

// A solid brush.
class TBrush : public TGdiObject<HBRUSH> {
public:
  explicit TBrush(COLORREF color) : TGdiObject(::CreateSolidBrush(color)) {}
};

// A font of the definition in the Turkish character set, its height in pixels of a screen
// of dpi dots per inch (none: the screen's).
class TFont : public TGdiObject<HFONT> {
public:
  explicit TFont(const TFontSpec& font, int dpi = 0);
};

// The device context of a window's client area (of the screen for no window), released
// with the object.
class TWindowDC {
public:
  explicit TWindowDC(HWND window) : Window(window), Context(::GetDC(window)) {}
  ~TWindowDC() { ::ReleaseDC(Window, Context); }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  HDC Get() const { return Context; }

private:
  HWND Window;
  HDC Context;
};

// The painting of a window between BeginPaint and EndPaint.
class TPaintDC {
public:
  explicit TPaintDC(HWND window) : Window(window), Context(::BeginPaint(window, &Paint)) {}
  ~TPaintDC() { ::EndPaint(Window, &Paint); }
  TPaintDC(const TPaintDC&) = delete;
  TPaintDC& operator=(const TPaintDC&) = delete;
  HDC Get() const { return Context; }

private:
  HWND Window;
  PAINTSTRUCT Paint{};
  HDC Context;
};

// An object selected into a device context; the one selected before comes back with the
// end of the object.
class TSelection {
public:
  TSelection(HDC dc, HGDIOBJ object) : Context(dc), Previous(::SelectObject(dc, object)) {}
  ~TSelection() { ::SelectObject(Context, Previous); }
  TSelection(const TSelection&) = delete;
  TSelection& operator=(const TSelection&) = delete;

private:
  HDC Context;
  HGDIOBJ Previous;
};

// Creates a child control with the given class, text, style and rectangle in the parent's
// client area, and sets its font.
HWND CreateControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, const TBounds& bounds,
                   int id, HFONT font, DWORD extendedStyle = 0);

// Puts procedure in front of a control's own window procedure (the control's user data
// stays free for the procedure's use); the procedure passes on what it does not handle
// through CallOwnProcedure.
void Subclass(HWND control, WNDPROC procedure);
LRESULT CallOwnProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// The system's picker of an existing file over owner: filter holds pairs of description and
// patterns, each ended by a NUL; preset is the file name it opens on. The chosen path, or
// nothing when the user cancels.
std::optional<std::wstring> PickExistingFile(HWND owner, const std::wstring& filter, const std::wstring& preset,
                                             DWORD extraFlags = 0);

// The position that centres a window of the given outer size on the desktop's work area.
POINT CentredOnDesktop(int width, int height);

// The outer size of a window whose client area is width by height.
SIZE OuterSize(int width, int height, DWORD style, DWORD extendedStyle);

// Draws an owner-drawn push button: a raised (or, pressed, a sunken) frame, the caption
// centred in the given colour, and the focus rectangle.
void DrawPushButton(const DRAWITEMSTRUCT& item, COLORREF textColor);

// Draws the definition's decorative letter into area.
void DrawLetter(HDC dc, const TBounds& area);
