// The controls of one Win32 window, built from its definition: each control as its kind's
// system control, named by its id as control number, with its font; the colour, drawing
// and cursor messages answered from the definition; the panels and the picture, which have
// no control of their own, painted by the window.
#pragma once

#include <windows.h>

#include <map>
#include <optional>

#include "Win32Look.h"
#include "WindowDefinition.h"

class TWin32Controls {
public:
  explicit TWin32Controls(const TWindowDefinition& definition);
  TWin32Controls(const TWin32Controls&) = delete;
  TWin32Controls& operator=(const TWin32Controls&) = delete;

  const TWindowDefinition& Definition() const { return Window; }
  // The brush of the window's background, for its class.
  HBRUSH Background() const { return BackgroundBrush; }

  // Creates the controls in window, their rectangles and fonts scaled to the window's DPI.
  // Those of the keyboard order come first and in order, since the dialog manager's Tab
  // follows the order of creation.
  void Build(HWND window);
  int Dpi() const { return CurrentDpi; }
  // A rectangle of the definition at the current DPI.
  TBounds Scaled(const TBounds& bounds) const { return bounds.ScaledTo(CurrentDpi); }
  // The control with the id; throws std::logic_error when the window has none.
  HWND Get(int id) const;

  // The answer to a message about the window's look: the colours, drawing and cursor of
  // its controls, and WM_DPICHANGED, on which the window takes the rectangle Windows
  // suggests and every control its rectangle and font at the new DPI. Nothing for any
  // other message. Every window built from a definition hands its messages here first.
  std::optional<LRESULT> Answer(UINT message, WPARAM wParam, LPARAM lParam);
  // Paints the panels' bevels and the picture.
  void Paint(HDC dc) const;

private:
  // The window moved to a screen of another DPI; suggested is its new outer rectangle.
  void DpiChanged(int dpi, const RECT& suggested);
  void Create(HWND window, const TControlDefinition& control);
  TBounds ScaledBounds(const TControlDefinition& control) const;
  void FitLabel(HWND handle, const TControlDefinition& control) const;
  HFONT FontOf(const TFontSpec& font);
  HBRUSH BrushOf(const TColor& color);
  const TControlDefinition* ControlOf(HWND handle) const;

  const TWindowDefinition& Window;
  HWND Owner = nullptr;  // the window the controls were built in
  int CurrentDpi = kDefinitionDpi;
  std::map<TFontSpec, TFont> Fonts;
  std::map<COLORREF, TBrush> Brushes;
  HBRUSH BackgroundBrush = nullptr;
  std::map<int, HWND> Handles;
  std::map<HWND, const TControlDefinition*> Controls;
};
