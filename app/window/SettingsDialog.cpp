#include "SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include "MesajDialogs.h"

TFrmAyarlar::TFrmAyarlar(QWidget* parent)
    : QDialog(parent),
      Controls(*this, SettingsDialogDefinition()),
      edtPort(Controls.Get<QLineEdit>(scEdtPort)),
      cmbSecurity(Controls.Get<QComboBox>(scCmbSecurity)),
      edtUser(Controls.Get<QLineEdit>(scEdtUser)),
      edtPassword(Controls.Get<QLineEdit>(scEdtPassword)),
      edtCAFile(Controls.Get<QLineEdit>(scEdtCAFile)),
      btnCAFile(Controls.Get<QPushButton>(scBtnCAFile)),
      chkRememberPassword(Controls.Get<QCheckBox>(scChkRememberPassword)),
      lblRememberNote(Controls.Get<QLabel>(scRememberNote)),
      btnOk(Controls.Get<QPushButton>(scBtnOk)),
      btnCancel(Controls.Get<QPushButton>(scBtnCancel)) {
  connect(cmbSecurity, &QComboBox::currentIndexChanged, this, &TFrmAyarlar::ShowDefaultPort);
  connect(btnCAFile, &QPushButton::clicked, this, &TFrmAyarlar::PickCAFile);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  ShowDefaultPort();
}

// A box that cannot be used keeps the value of the settings: it comes back unchanged.
void TFrmAyarlar::Load(const TSmtpSettings& settings, const std::optional<std::string>& rememberUnavailable) {
  cmbSecurity->setCurrentIndex(cmbSecurity->findData(static_cast<int>(settings.Security)));
  edtPort->setText(settings.Port != 0 ? QString::number(settings.Port) : QString());
  edtUser->setText(FromUtf8(settings.User));
  edtPassword->clear();
  edtCAFile->setText(FromUtf8(settings.CAFile));
  chkRememberPassword->setChecked(settings.RememberPassword);
  chkRememberPassword->setEnabled(!rememberUnavailable);
  lblRememberNote->setText(rememberUnavailable ? FromUtf8(*rememberUnavailable) : QString());
  lblRememberNote->setVisible(rememberUnavailable.has_value());
  ShowDefaultPort();
}

TSmtpSettings TFrmAyarlar::Settings() const {
  const auto security = static_cast<TPsSecurity>(cmbSecurity->currentData().toInt());
  return {PortFromKeyText(edtPort->text().toStdString()), security, ToUtf8(edtUser->text().trimmed()),
          ToUtf8(edtCAFile->text().trimmed()), chkRememberPassword->isChecked()};
}

std::optional<std::string> TFrmAyarlar::Password() const {
  // An empty optional lets the caller tell an untouched field from a typed password. Unlike the
  // user name, the text is not trimmed, so leading and trailing spaces count.
  if (edtPassword->text().isEmpty()) return std::nullopt;
  return edtPassword->text().toStdString();
}

// An empty port field uses the mode's usual port, which it shows as its placeholder.
void TFrmAyarlar::ShowDefaultPort() {
  const auto security = static_cast<TPsSecurity>(cmbSecurity->currentData().toInt());
  edtPort->setPlaceholderText(QString::number(TPsSMTP::DefaultPort(security)));
}

void TFrmAyarlar::PickCAFile() {
  QFileDialog picker(this);
  picker.setObjectName(QStringLiteral("CAFileDialog"));
  picker.setFileMode(QFileDialog::ExistingFile);
  picker.setNameFilter(TextOf(TMailerText::CertificateFilter) + QStringLiteral(";;") + AllFilesFilter());
  if (picker.exec() == QDialog::Accepted && !picker.selectedFiles().isEmpty())
    edtCAFile->setText(picker.selectedFiles().constFirst());
}

// Each showing centres the dialog again and starts in the port field, wherever the focus was
// before.
void TFrmAyarlar::showEvent(QShowEvent* event) {
  CenterOnDesktop(*this);
  QDialog::showEvent(event);
  edtPort->setFocus();
}
