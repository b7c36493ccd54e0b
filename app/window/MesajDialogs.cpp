#include "MesajDialogs.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

TMesajDialogBase::TMesajDialogBase(const TWindowDefinition& definition)
    : Controls(*this, definition) {
  Lbl_Mesaj = Controls.Get<QLabel>(msLblMesaj);
}

void TMesajDialogBase::SetText(const std::string& title, const std::string& text) {
  setWindowTitle(FromAnsi(title));
  Lbl_Mesaj->setText(FromAnsi(text));
}

void CenterOnDesktop(QWidget& dialog) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    // On a 1920 by 1040 work area at the origin, center() is (959, 519), so a 581 by 160 dialog
    // moves to (959 - 290, 519 - 80) = (669, 439).
    dialog.move(desktop.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
  }
}

void TMesajDialogBase::keyPressEvent(QKeyEvent* event) {
  // No cancel button: Escape does nothing.
  if (event->key() == Qt::Key_Escape) {
    // QDialog answers Escape with reject, so the key must not reach the base handler.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TMesajDialogBase::showEvent(QShowEvent* event) {
  CenterOnDesktop(*this);
  QDialog::showEvent(event);
}

TFrmMesaj::TFrmMesaj() : TMesajDialogBase(MessageDialogDefinition()), BitBtn1(Controls.Get<QPushButton>(msBitBtn1)) {
  setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TFrmMesajYN::TFrmMesajYN(std::string& confirmAnswer)
    : TMesajDialogBase(QuestionDialogDefinition()),
      BitBtn1(Controls.Get<QPushButton>(msBitBtn1)),
      BitBtn2(Controls.Get<QPushButton>(msBitBtn2)),
      ConfirmAnswer(confirmAnswer),
      LastPressed(BitBtn1) {
  connect(BitBtn1, &QPushButton::clicked, this, &TFrmMesajYN::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TFrmMesajYN::BitBtn2Click);
}

// Starting from "H" means that a question closed without a click on "Evet" reads as a no, and that
// the answer to an earlier question does not linger.
void TFrmMesajYN::FormShow() { ConfirmAnswer = "H"; }

void TFrmMesajYN::BitBtn1Click() {
  LastPressed = BitBtn1;
  ConfirmAnswer = "E";
  accept();
}

void TFrmMesajYN::BitBtn2Click() {
  LastPressed = BitBtn2;
  ConfirmAnswer = "H";
  accept();
}

// On first showing "Evet", first in the keyboard order, has the focus; later showings
// start on the button pressed last. Enter presses the focused button.
void TFrmMesajYN::showEvent(QShowEvent* event) {
  FormShow();
  TMesajDialogBase::showEvent(event);
  LastPressed->setFocus();
}
