/*
 * Runs the two reusable message boxes. The base class builds the window and label, and its message
 * handling draws the buttons and passes clicks to ButtonPressed in the derived class, which ends
 * the modal run. The question box writes its answer into the string given to its constructor, so
 * the caller finds it there after ShowModal returns.
 */
#include "MesajDialogsWin32.h"

namespace {

enum TButtonId { idBitBtn1 = 1, idBitBtn2 = 2 };

// No close box and no system menu: a caption over a fixed single border.
constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_BORDER | WS_CLIPCHILDREN;

}  // namespace

TMesajDialogBase::TMesajDialogBase(const wchar_t* className, int clientWidth, int labelWidth) {
  CreateCentred(className, L"Mesaj", DialogStyle, clientWidth, 160, ::GetSysColorBrush(COLOR_INFOBK), nullptr);
  Lbl_Mesaj = CreateControl(Window, L"STATIC", L"Lbl_Mesaj", WS_VISIBLE | SS_CENTER | SS_NOPREFIX,
                            RECT{0, 24, labelWidth, 73}, 100, LabelFont.Get());
}

void TMesajDialogBase::SetText(const std::string& title, const std::string& text) {
  ::SetWindowTextW(Window, FromAnsi(title).c_str());
  ::SetWindowTextW(Lbl_Mesaj, FromAnsi(text).c_str());
}

HWND TMesajDialogBase::AddButton(const wchar_t* caption, const RECT& bounds, int id) {
  // BS_OWNERDRAW leaves the painting to the WM_DRAWITEM case below; without that case the buttons
  // would stay blank.
  return CreateControl(Window, L"BUTTON", caption, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, bounds, id, ButtonFont.Get());
}

LRESULT TMesajDialogBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, ::GetSysColor(COLOR_INFOTEXT));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_INFOBK));
    }
    case WM_DRAWITEM:
      DrawPushButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), clBlue);
      return TRUE;
    case WM_SETCURSOR:
      // Child windows pass this message up with their own handle in wParam. The label has no
      // SS_NOTIFY and is transparent to the mouse, so in practice this means the buttons.
      if (reinterpret_cast<HWND>(wParam) != Window && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
        return TRUE;
      }
      break;
    case WM_COMMAND:
      // Owner-drawn buttons also report double clicks; those are ignored.
      if (HIWORD(wParam) == BN_CLICKED) ButtonPressed(LOWORD(wParam));
      return 0;
    case WM_CLOSE:  // Alt+F4: closed another way than by a button
      EndModal();
      return 0;
    default:
      break;
  }
  return DefaultHandling(message, wParam, lParam);
}

TFrmMesaj::TFrmMesaj() : TMesajDialogBase(L"TFrmMesaj", 581, 577) {
  BitBtn1 = AddButton(L"Tamam", RECT{239, 114, 94, 33}, idBitBtn1);
}

void TFrmMesaj::ShowModal(HWND owner) { RunModal(owner, BitBtn1); }

void TFrmMesaj::ButtonPressed(int id) {
  if (id == idBitBtn1) EndModal();
}

TFrmMesajYN::TFrmMesajYN(std::string& confirmAnswer)
    : TMesajDialogBase(L"TFrmMesajYN", 463, 465), ConfirmAnswer(confirmAnswer) {
  // Created in the keyboard order: "Evet" first, then "Hayır".
  BitBtn1 = AddButton(L"Evet", RECT{61, 106, 94, 39}, idBitBtn1);
  BitBtn2 = AddButton(L"Hay\u0131r", RECT{312, 106, 94, 39}, idBitBtn2);
  LastPressed = BitBtn1;
}

// Presets the answer to no, so closing with Alt+F4, which sets nothing, counts as "Hayır".
void TFrmMesajYN::FormShow() { ConfirmAnswer = "H"; }

void TFrmMesajYN::BitBtn1Click() {
  LastPressed = BitBtn1;
  ConfirmAnswer = "E";
  EndModal();
}

void TFrmMesajYN::BitBtn2Click() {
  LastPressed = BitBtn2;
  ConfirmAnswer = "H";
  EndModal();
}

// On first showing "Evet", first in the keyboard order, has the focus; later showings
// start on the button pressed last. Enter presses the focused button.
void TFrmMesajYN::ShowModal(HWND owner) {
  // FormShow must come first: RunModal doesn't return until the dialog closes, and a later preset
  // would overwrite the answer.
  FormShow();
  RunModal(owner, LastPressed);
}

void TFrmMesajYN::ButtonPressed(int id) {
  if (id == idBitBtn1) BitBtn1Click();
  if (id == idBitBtn2) BitBtn2Click();
}
