// The settings dialog "Ayarlar" of the main window: port, protection, login and trusted
// certificate file of the SMTP server. It shows and returns the form's settings; the
// password typed here is handed back once and never shown again or saved.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "SmtpSettings.h"
#include "WindowLook.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class TFrmAyarlar : public QDialog {
  Q_OBJECT
  const TQtControls Controls;  // first: the members below point into it

public:
  explicit TFrmAyarlar(QWidget* parent = nullptr);

  // Texts of settings are code page 1254 bytes.
  void Load(const TSmtpSettings& settings);
  TSmtpSettings Settings() const;
  // The password typed (UTF-8); nothing when the field was left empty.
  std::optional<std::string> Password() const;

  QLineEdit* edtPort = nullptr;
  QComboBox* cmbSecurity = nullptr;  // "Yok", "STARTTLS", "SSL/TLS"
  QLineEdit* edtUser = nullptr;
  QLineEdit* edtPassword = nullptr;
  QLineEdit* edtCAFile = nullptr;
  QPushButton* btnCAFile = nullptr;
  QPushButton* btnOk = nullptr;      // "Tamam"
  QPushButton* btnCancel = nullptr;  // "İptal"

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ShowDefaultPort();
  void PickCAFile();
};
