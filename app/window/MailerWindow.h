// The main window "MailerForm" on Qt 6: the controls of the window definition and the
// view interface through which TMailerForm works. Texts cross the boundary here: what the
// user types becomes UTF-8, and UTF-8 shown becomes Unicode again.
#pragma once

#include <QWidget>
#include <memory>

#include "MailerViewBase.h"
#include "WindowLook.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TFrmMesaj;
class TFrmMesajYN;
class TMailerForm;
class TPlatformFiles;

class TMailerWindow : public QWidget, public TMailerViewBase {
  Q_OBJECT
public:
  // Creates the controls and the form, then runs FormCreate.
  explicit TMailerWindow(TPlatformFiles& files);
  ~TMailerWindow() override;

  // The dialogs are created after the window (start-up order) and handed over here.
  void SetDialogs(TFrmMesaj& message, TFrmMesajYN& question);
  TMailerForm& Form() { return *MailerForm; }

  // TMailerView
  std::string FieldText(TMailerField field) override;
  void SetFieldText(TMailerField field, const std::string& text) override;
  void ClearBody() override;
  void ClearBlindCopies() override;
  void ClearStatus() override;
  void InsertStatusLine(const std::string& text) override;
  void SetBusyPanelVisible(bool visible) override;
  void FocusField(TMailerField field) override;
  std::optional<std::string> RunFilePicker(const std::string& initialFileName) override;
  void SetMessageText(const std::string& title, const std::string& text) override;
  void ShowMessageDialog() override;
  void SetQuestionText(const std::string& title, const std::string& text) override;
  void ShowQuestionDialog() override;
  std::optional<std::string> AskPassword(const std::string& user) override;
  void ShowSendPhase(TSendPhase phase) override;
  void ShowSendProgress(const TSendProgress& progress) override;

  // The controls, by the names of the window definition.
  QFrame* pnlTop = nullptr;
  QFrame* pnlBottom = nullptr;
  QLineEdit* ledHost = nullptr;
  // "Ayarlar" beside the host's caption: the settings dialog. Outside the Tab order, so
  // the window's keyboard order stays; Alt+A presses it.
  QPushButton* btnSettings = nullptr;
  QLineEdit* ledFrom = nullptr;
  QLineEdit* ledTo = nullptr;
  QLabel* Label9 = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QLabel* Label11 = nullptr;
  QPushButton* btnSendMail = nullptr;
  QPlainTextEdit* StatusMemo = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QLineEdit* ledAttachment = nullptr;
  QPushButton* btnAttachment = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* ledSubject = nullptr;
  QLabel* Label2 = nullptr;
  QPlainTextEdit* Body = nullptr;
  QLabel* Panel4 = nullptr;
  // The upload's progress over Panel4: the line and the bar.
  QLabel* ProgressLine = nullptr;
  QProgressBar* ProgressBar = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  std::string MemoText(TMailerField memo) override;
  void PressStagingButton() override;
  void WakeWindowThread() override;

private:
  // The settings dialog on the form's settings; Tamam hands them back.
  void OpenSettings();
  QLineEdit* LineEditOf(TMailerField field);
  QWidget* WidgetOf(TMailerField field);

  const TQtControls Controls;
  std::unique_ptr<TMailerForm> MailerForm;
  TFrmMesaj* FrmMesaj = nullptr;
  TFrmMesajYN* FrmMesajYN = nullptr;
  bool Shown = false;
};
