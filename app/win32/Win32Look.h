// Colours, fonts and texts of the Win32 window. Windows colour values are COLORREFs
// (0x00BBGGRR) as they stand. Texts cross the view's boundary here: the wide API's UTF-16
// becomes code page 1254 bytes for the logic, and back.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "PsWideText.h"
#include "WindowColors.h"

inline std::wstring FromAnsi(const std::string& text) { return Utf8ToWide(text); }
inline std::wstring FromUtf8(const char* text) { return Utf8ToWide(text); }
inline std::string ToAnsi(const std::wstring& text) { return WideToUtf8(text); }

// The whole text of a window or control.
std::wstring WindowText(HWND window);

// A font of the window definition (Turkish character set), deleted with the object. Verdana
// and Times New Roman fall back to the system's sans and serif faces where missing.
class TFont {
public:
  TFont(const wchar_t* face, int points, bool bold = false, bool italic = false, bool underline = false);
  ~TFont();
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;
  HFONT Get() const { return Handle; }

private:
  HFONT Handle;
};

// A solid brush, deleted with the object.
class TBrush {
public:
  explicit TBrush(COLORREF color) : Handle(::CreateSolidBrush(color)) {}
  ~TBrush() { ::DeleteObject(Handle); }
  TBrush(const TBrush&) = delete;
  TBrush& operator=(const TBrush&) = delete;
  HBRUSH Get() const { return Handle; }

private:
  HBRUSH Handle;
};

// Creates a child control with the given class, text, style and client rectangle and sets
// its font.
HWND CreateControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, const RECT& bounds,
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
