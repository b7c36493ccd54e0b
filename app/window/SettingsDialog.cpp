#include "SettingsDialog.h"

#include <QComboBox>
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
      btnOk(Controls.Get<QPushButton>(scBtnOk)),
      btnCancel(Controls.Get<QPushButton>(scBtnCancel)) {
  connect(cmbSecurity, &QComboBox::currentIndexChanged, this, &TFrmAyarlar::ShowDefaultPort);
  connect(btnCAFile, &QPushButton::clicked, this, &TFrmAyarlar::PickCAFile);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  ShowDefaultPort();
}

void TFrmAyarlar::Load(const TSmtpSettings& settings) {
  cmbSecurity->setCurrentIndex(cmbSecurity->findData(static_cast<int>(settings.Security)));
  edtPort->setText(settings.Port != 0 ? QString::number(settings.Port) : QString());
  edtUser->setText(FromAnsi(settings.User));
  edtPassword->clear();
  edtCAFile->setText(FromAnsi(settings.CAFile));
  ShowDefaultPort();
}

TSmtpSettings TFrmAyarlar::Settings() const {
  const auto security = static_cast<TPsSecurity>(cmbSecurity->currentData().toInt());
  return {PortFromKeyText(edtPort->text().toStdString()), security, ToAnsi(edtUser->text().trimmed()),
          ToAnsi(edtCAFile->text().trimmed())};
}

std::optional<std::string> TFrmAyarlar::Password() const {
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

void TFrmAyarlar::showEvent(QShowEvent* event) {
  CenterOnDesktop(*this);
  QDialog::showEvent(event);
  edtPort->setFocus();
}
