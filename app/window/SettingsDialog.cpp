#include "SettingsDialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "MesajDialogs.h"
#include "PsCodePage.h"
#include "WindowLook.h"

namespace {

QString FromAnsi(const std::string& text) { return QString::fromStdString(text); }
std::string ToAnsi(const QString& text) { return text.toStdString(); }

constexpr int kLabelLeft = 12;
constexpr int kFieldLeft = 150;
constexpr int kFieldWidth = 290;
constexpr int kRowHeight = 32;

// A caption in the main window's field style, set as the field's buddy.
void Caption(QWidget* parent, const QString& text, int row, QWidget* field) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(kLabelLeft, 16 + row * kRowHeight, kFieldLeft - kLabelLeft - 6, 22);
  label->setFont(VerdanaFont(8, true, false, true));
  QPalette look = label->palette();
  look.setColor(QPalette::WindowText, WindowsColor(clPurple));
  label->setPalette(look);
  label->setBuddy(field);
}

QRect FieldRow(int row, int width = kFieldWidth) { return {kFieldLeft, 16 + row * kRowHeight, width, 22}; }

}  // namespace

TFrmAyarlar::TFrmAyarlar(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmAyarlar"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Ayarlar"));
  setFixedSize(456, 232);
  setModal(true);
  QPalette look = palette();
  look.setColor(QPalette::Window, look.color(QPalette::ToolTipBase));
  setPalette(look);
  setAutoFillBackground(true);
  setFont(VerdanaFont(8));

  edtPort = new QLineEdit(this);
  edtPort->setObjectName(QStringLiteral("edtPort"));
  edtPort->setGeometry(FieldRow(0, 80));
  edtPort->setValidator(new QIntValidator(1, 65535, edtPort));
  Caption(this, QStringLiteral("Port"), 0, edtPort);

  cmbSecurity = new QComboBox(this);
  cmbSecurity->setObjectName(QStringLiteral("cmbSecurity"));
  cmbSecurity->setGeometry(FieldRow(1, 140));
  cmbSecurity->addItem(QStringLiteral("Yok"), static_cast<int>(seNone));
  cmbSecurity->addItem(QStringLiteral("STARTTLS"), static_cast<int>(seStartTls));
  cmbSecurity->addItem(QStringLiteral("SSL/TLS"), static_cast<int>(seTls));
  Caption(this, QString::fromUtf8("Güvenlik"), 1, cmbSecurity);
  connect(cmbSecurity, &QComboBox::currentIndexChanged, this, &TFrmAyarlar::ShowDefaultPort);

  edtUser = new QLineEdit(this);
  edtUser->setObjectName(QStringLiteral("edtUser"));
  edtUser->setGeometry(FieldRow(2));
  Caption(this, QString::fromUtf8("Kullanıcı Adı"), 2, edtUser);

  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setGeometry(FieldRow(3));
  edtPassword->setEchoMode(QLineEdit::Password);
  Caption(this, QStringLiteral("Parola"), 3, edtPassword);

  edtCAFile = new QLineEdit(this);
  edtCAFile->setObjectName(QStringLiteral("edtCAFile"));
  edtCAFile->setGeometry(FieldRow(4, kFieldWidth - 40));
  btnCAFile = new QPushButton(QStringLiteral(". . ."), this);
  btnCAFile->setObjectName(QStringLiteral("btnCAFile"));
  btnCAFile->setGeometry(kFieldLeft + kFieldWidth - 34, 16 + 4 * kRowHeight - 1, 34, 24);
  Caption(this, QString::fromUtf8("Sertifika Dosyası"), 4, edtCAFile);
  connect(btnCAFile, &QPushButton::clicked, this, &TFrmAyarlar::PickCAFile);

  BitBtn1 = DialogButton(this, QStringLiteral("Tamam"), style()->standardIcon(QStyle::SP_DialogOkButton),
                         QRect(110, 182, 100, 36));
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  BitBtn2 = DialogButton(this, QString::fromUtf8("İptal"), style()->standardIcon(QStyle::SP_DialogCancelButton),
                         QRect(246, 182, 100, 36));
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  QWidget* const order[] = {edtPort, cmbSecurity, edtUser, edtPassword, edtCAFile, btnCAFile, BitBtn1, BitBtn2};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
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
  picker.setNameFilter(QString::fromUtf8("Sertifikalar (*.pem *.crt *.cer);;Tüm dosyalar (*)"));
  if (picker.exec() == QDialog::Accepted && !picker.selectedFiles().isEmpty())
    edtCAFile->setText(picker.selectedFiles().constFirst());
}

void TFrmAyarlar::showEvent(QShowEvent* event) {
  CenterOnDesktop(*this);
  QDialog::showEvent(event);
  edtPort->setFocus();
}
