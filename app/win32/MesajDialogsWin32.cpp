#include "MesajDialogsWin32.h"

TMesajDialogBase::TMesajDialogBase(const TWindowDefinition& definition) : Controls(definition) {
  CreateFromDefinition(definition, Controls.Background());
  Controls.Build(Window);
  Lbl_Mesaj = Controls.Get(msLblMesaj);
}

void TMesajDialogBase::SetText(const std::string& title, const std::string& text) {
  ::SetWindowTextW(Window, FromUtf8(title).c_str());
  ::SetWindowTextW(Lbl_Mesaj, FromUtf8(text).c_str());
}

LRESULT TMesajDialogBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (const std::optional<LRESULT> answer = Controls.Answer(message, wParam, lParam)) return *answer;
  switch (message) {
    case WM_COMMAND:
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

TFrmMesaj::TFrmMesaj() : TMesajDialogBase(MessageDialogDefinition()), BitBtn1(Controls.Get(msBitBtn1)) {}

void TFrmMesaj::ShowModal(HWND owner) { RunModal(owner, BitBtn1); }

void TFrmMesaj::ButtonPressed(int id) {
  if (id == msBitBtn1) EndModal();
}

TFrmMesajYN::TFrmMesajYN(std::string& confirmAnswer)
    : TMesajDialogBase(QuestionDialogDefinition()),
      BitBtn1(Controls.Get(msBitBtn1)),
      BitBtn2(Controls.Get(msBitBtn2)),
      ConfirmAnswer(confirmAnswer),
      LastPressed(BitBtn1) {}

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
  if (id == msBitBtn1) BitBtn1Click();
  if (id == msBitBtn2) BitBtn2Click();
}
