#include "MesajDialogs.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "PsCodePage.h"
#include "WindowLook.h"

namespace {
QString FromAnsi(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

TMesajDialogBase::TMesajDialogBase(int clientWidth, int labelWidth) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Mesaj"));
  setFixedSize(clientWidth, 160);
  setModal(true);
  QPalette look = palette();
  look.setColor(QPalette::Window, look.color(QPalette::ToolTipBase));
  setPalette(look);
  setAutoFillBackground(true);

  Lbl_Mesaj = new QLabel(QStringLiteral("Lbl_Mesaj"), this);
  Lbl_Mesaj->setObjectName(QStringLiteral("Lbl_Mesaj"));
  Lbl_Mesaj->setGeometry(0, 24, labelWidth, 73);
  Lbl_Mesaj->setAlignment(Qt::AlignCenter);
  Lbl_Mesaj->setWordWrap(true);
  Lbl_Mesaj->setFont(VerdanaFont(12, true));
}

void TMesajDialogBase::SetText(const std::string& title, const std::string& text) {
  setWindowTitle(FromAnsi(title));
  Lbl_Mesaj->setText(FromAnsi(text));
}

QPushButton* DialogButton(QWidget* parent, const QString& caption, const QIcon& icon, const QRect& geometry) {
  auto* button = new QPushButton(icon, caption, parent);
  button->setGeometry(geometry);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(TimesFont(12, true));
  QPalette look = button->palette();
  look.setColor(QPalette::ButtonText, WindowsColor(clBlue));
  button->setPalette(look);
  button->setAutoDefault(true);
  return button;
}

void CenterOnDesktop(QWidget& dialog) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    dialog.move(desktop.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
  }
}

QPushButton* TMesajDialogBase::AddButton(const QString& caption, const QIcon& icon, const QRect& geometry) {
  return DialogButton(this, caption, icon, geometry);
}

void TMesajDialogBase::keyPressEvent(QKeyEvent* event) {
  // No cancel button: Escape does nothing.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TMesajDialogBase::showEvent(QShowEvent* event) {
  CenterOnDesktop(*this);
  QDialog::showEvent(event);
}

TFrmMesaj::TFrmMesaj() : TMesajDialogBase(581, 577) {
  setObjectName(QStringLiteral("FrmMesaj"));
  setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  BitBtn1 = AddButton(QStringLiteral("Tamam"), style()->standardIcon(QStyle::SP_DialogOkButton), QRect(239, 114, 94, 33));
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TFrmMesajYN::TFrmMesajYN(std::string& confirmAnswer) : TMesajDialogBase(463, 465), ConfirmAnswer(confirmAnswer) {
  setObjectName(QStringLiteral("FrmMesajYN"));
  BitBtn1 = AddButton(QStringLiteral("Evet"), style()->standardIcon(QStyle::SP_DialogOkButton), QRect(61, 106, 94, 39));
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2 = AddButton(QString::fromUtf8("Hayır"), style()->standardIcon(QStyle::SP_DialogNoButton), QRect(312, 106, 94, 39));
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn1->setDefault(true);
  setTabOrder(BitBtn1, BitBtn2);
  LastPressed = BitBtn1;
  connect(BitBtn1, &QPushButton::clicked, this, &TFrmMesajYN::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TFrmMesajYN::BitBtn2Click);
}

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
