// The two small modal dialogs of the main window on Win32: TFrmMesaj shows a text and
// "Tamam"; TFrmMesajYN asks a question and leaves "E" or "H" in the main window's
// ConfirmAnswer. Both are created hidden at start-up and reused.
#pragma once

#include <windows.h>

#include <string>

#include "Win32Application.h"
#include "Win32Controls.h"

// Common look, the definition's: caption "Mesaj" until prepared, no title-bar buttons,
// fixed single border, tooltip colour, centred on the desktop, a centred word-wrapped label
// in bold Verdana 12; buttons in bold blue Times New Roman 12 with the hand cursor. Escape
// does nothing.
class TMesajDialogBase : public TWin32Window {
public:
  // title and text are code page 1254 bytes.
  void SetText(const std::string& title, const std::string& text);
  // Shows the dialog modally over owner; returns when it closes.
  virtual void ShowModal(HWND owner) = 0;

  HWND Lbl_Mesaj = nullptr;

protected:
  explicit TMesajDialogBase(const TWindowDefinition& definition);
  // Buttons drawn and pressed; the other messages of a dialog.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual void ButtonPressed(int id) = 0;

  TWin32Controls Controls;
};

class TFrmMesaj : public TMesajDialogBase {
public:
  TFrmMesaj();
  void ShowModal(HWND owner) override;
  HWND BitBtn1 = nullptr;

protected:
  void ButtonPressed(int id) override;
  HWND DefaultButton() override { return BitBtn1; }
};

class TFrmMesajYN : public TMesajDialogBase {
public:
  // confirmAnswer is the main window's ConfirmAnswer; it must outlive the dialog.
  explicit TFrmMesajYN(std::string& confirmAnswer);
  void ShowModal(HWND owner) override;

  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();

  HWND BitBtn1 = nullptr;
  HWND BitBtn2 = nullptr;

protected:
  void ButtonPressed(int id) override;
  HWND DefaultButton() override { return LastPressed; }

private:
  std::string& ConfirmAnswer;
  HWND LastPressed = nullptr;
};
