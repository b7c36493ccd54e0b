// The settings dialog "Ayarlar" of the main window: port, protection, login and trusted
// certificate file of the SMTP server. It shows and returns the form's settings; the
// password typed here is handed back once and never shown again or saved; "Parolayı
// hatırla" asks the form to keep it in the system's credential store.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "SmtpSettings.h"
#include "WindowLook.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrmAyarlar : public QDialog {
  Q_OBJECT
  const TQtControls Controls;  // first: the members below point into it

public:
  explicit TFrmAyarlar(QWidget* parent = nullptr);

  // Texts of settings are UTF-8. rememberUnavailable, when given, is why the credential
  // store cannot be used: "Parolayı hatırla" is disabled and the text shown.
  void Load(const TSmtpSettings& settings, const std::optional<std::string>& rememberUnavailable = std::nullopt);
  TSmtpSettings Settings() const;
  // The password typed (UTF-8); nothing when the field was left empty.
  std::optional<std::string> Password() const;

  QLineEdit* edtPort = nullptr;
  QComboBox* cmbSecurity = nullptr;  // "Yok", "STARTTLS", "SSL/TLS"
  QLineEdit* edtUser = nullptr;
  QLineEdit* edtPassword = nullptr;
  QLineEdit* edtCAFile = nullptr;
  QPushButton* btnCAFile = nullptr;
  QCheckBox* chkRememberPassword = nullptr;  // "Parolayı hatırla", off by default
  QLabel* lblRememberNote = nullptr;         // why the box is disabled
  QPushButton* btnOk = nullptr;      // "Tamam"
  QPushButton* btnCancel = nullptr;  // "İptal"

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ShowDefaultPort();
  void PickCAFile();
};
