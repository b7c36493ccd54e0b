#include "Win32Look.h"

#include <commdlg.h>

#include <vector>

COLORREF ColorOf(const TColor& color) {
  switch (color.Source) {
    case TColor::TSource::Value: return color.Value;
    case TColor::TSource::TooltipBackground: return ::GetSysColor(COLOR_INFOBK);
    case TColor::TSource::TooltipText: return ::GetSysColor(COLOR_INFOTEXT);
    case TColor::TSource::Own: break;
  }
  return ::GetSysColor(COLOR_WINDOWTEXT);
}

std::wstring WindowText(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  // The reported length may exceed the real one, so the string is cut to the count actually
  // copied.
  const int n = ::GetWindowTextW(window, buffer.data(), length + 1);
  return std::wstring(buffer.data(), static_cast<size_t>(n > 0 ? n : 0));
}

namespace {

int ScreenDpi() {
  const TWindowDC screen(nullptr);
  return ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
}

HFONT CreateFontOf(const TFontSpec& font, int dpi) {
  const int height = -::MulDiv(font.Points, dpi > 0 ? dpi : ScreenDpi(), 72);
  const bool serif = font.Face == TFontFace::TimesNewRoman;
  return ::CreateFontW(height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, font.Italic, font.Underline, FALSE,
                       TURKISH_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       (serif ? FF_ROMAN : FF_SWISS) | VARIABLE_PITCH, serif ? L"Times New Roman" : L"Verdana");
}

}  // namespace

TFont::TFont(const TFontSpec& font, int dpi) : TGdiObject(CreateFontOf(font, dpi)) {}

HWND CreateControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, const TBounds& bounds,
                   int id, HFONT font, DWORD extendedStyle) {
  const HWND control = ::CreateWindowExW(extendedStyle, className, text.c_str(), WS_CHILD | WS_CLIPSIBLINGS | style,
                                         bounds.Left, bounds.Top, bounds.Width, bounds.Height, parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         ::GetModuleHandleW(nullptr), nullptr);
  if (control != nullptr && font != nullptr) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

namespace {
const wchar_t* const kOwnProcedure = L"PostaciOwnProcedure";
}

// Use it once per control: a second call would overwrite the saved procedure, and the first
// replacement would then pass messages on to itself.
void Subclass(HWND control, WNDPROC procedure) {
  const LONG_PTR own = ::SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
  ::SetPropW(control, kOwnProcedure, reinterpret_cast<HANDLE>(own));
}

LRESULT CallOwnProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto own = reinterpret_cast<WNDPROC>(::GetPropW(control, kOwnProcedure));
  // The property must be removed before the window is gone; own was read above, so this last
  // message still reaches it.
  if (message == WM_NCDESTROY) ::RemovePropW(control, kOwnProcedure);
  return own != nullptr ? ::CallWindowProcW(own, control, message, wParam, lParam)
                        : ::DefWindowProcW(control, message, wParam, lParam);
}

std::optional<std::wstring> PickExistingFile(HWND owner, const std::wstring& filter, const std::wstring& preset,
                                             DWORD extraFlags) {
  std::vector<wchar_t> file(32768, L'\0');
  // The last element stays NUL, so a preset longer than 32767 characters is cut.
  preset.copy(file.data(), file.size() - 1);
  OPENFILENAMEW picker{};
  picker.lStructSize = sizeof picker;
  picker.hwndOwner = owner;
  // The filter list must end with two NULs: the string's own last one and the terminator c_str
  // adds.
  picker.lpstrFilter = filter.c_str();
  picker.lpstrFile = file.data();
  picker.nMaxFile = static_cast<DWORD>(file.size());
  picker.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER | extraFlags;
  // A failure of the picker also returns FALSE and looks like a cancel.
  if (!::GetOpenFileNameW(&picker)) return std::nullopt;
  return std::wstring(file.data());
}

POINT CentredOnDesktop(int width, int height) {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // In a work area of 1920 by 1040 at the origin, a 400 by 200 window goes to (760, 420).
  return POINT{work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2};
}

SIZE OuterSize(int width, int height, DWORD style, DWORD extendedStyle) {
  RECT frame{0, 0, width, height};
  ::AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
  // AdjustWindowRectEx moves left and top below zero, so the size is the difference of the edges.
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

void DrawPushButton(const DRAWITEMSTRUCT& item, COLORREF textColor) {
  RECT bounds = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  ::DrawFrameControl(item.hDC, &bounds, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  const std::wstring caption = WindowText(item.hwndItem);
  ::SetBkMode(item.hDC, TRANSPARENT);
  ::SetTextColor(item.hDC, textColor);
  RECT text = bounds;
  // The caption moves one pixel with the sunken frame.
  if (pressed) ::OffsetRect(&text, 1, 1);
  ::DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if ((item.itemState & ODS_FOCUS) != 0) {
    ::InflateRect(&bounds, -4, -4);
    ::DrawFocusRect(item.hDC, &bounds);
  }
}

void DrawLetter(HDC dc, const TBounds& area) {
  const TLetterPicture letter = LetterPicture(area.Width);
  const TBounds paper = letter.Paper.Offset(area);
  const int foldX = area.Left + letter.FoldX;
  const int foldY = area.Top + letter.FoldY;
  const TGdiObject<HPEN> line(::CreatePen(PS_SOLID, letter.LineWidth, ColorOf(letter.Line)));
  const TBrush paperBrush(ColorOf(letter.PaperColor));
  const TBrush seal(ColorOf(letter.Seal));
  {
    const TSelection pen(dc, line.Get());
    const TSelection brush(dc, paperBrush.Get());
    ::Rectangle(dc, paper.Left, paper.Top, paper.Right(), paper.Bottom());
    ::MoveToEx(dc, paper.Left, paper.Top, nullptr);
    ::LineTo(dc, foldX, foldY);
    ::LineTo(dc, paper.Right(), paper.Top);
  }
  const TSelection pen(dc, ::GetStockObject(NULL_PEN));
  const TSelection brush(dc, seal.Get());
  const int r = letter.SealRadius;
  ::Ellipse(dc, foldX - r, foldY - r, foldX + r, foldY + r);
}
