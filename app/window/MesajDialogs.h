// The two small modal dialogs of the main window: TFrmMesaj shows a text and "Tamam";
// TFrmMesajYN asks a question and leaves "E" or "H" in the main window's ConfirmAnswer.
#pragma once

#include <QDialog>
#include <string>

#include "WindowLook.h"

class QLabel;
class QPushButton;

// Moves a dialog to the middle of the desktop.
void CenterOnDesktop(QWidget& dialog);

// Common look, the definition's: caption "Mesaj" until prepared, no title-bar buttons,
// fixed size, tooltip colour, centred on the desktop, a centred word-wrapped label; Escape
// does nothing.
class TMesajDialogBase : public QDialog {
  Q_OBJECT
public:
  // title and text are code page 1254 bytes.
  void SetText(const std::string& title, const std::string& text);

  QLabel* Lbl_Mesaj = nullptr;

protected:
  explicit TMesajDialogBase(const TWindowDefinition& definition);
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

  const TQtControls Controls;
};

class TFrmMesaj : public TMesajDialogBase {
  Q_OBJECT
public:
  TFrmMesaj();
  QPushButton* BitBtn1 = nullptr;
};

class TFrmMesajYN : public TMesajDialogBase {
  Q_OBJECT
public:
  // confirmAnswer is the main window's ConfirmAnswer; it must outlive the dialog.
  explicit TFrmMesajYN(std::string& confirmAnswer);

  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();

  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::string& ConfirmAnswer;
  QPushButton* LastPressed = nullptr;
};
