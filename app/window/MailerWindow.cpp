#include "MailerWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTextCursor>

#include "MailerForm.h"
#include "MailerText.h"
#include "MesajDialogs.h"
#include "PostaciApplication.h"
#include "SettingsDialog.h"
#include "WindowLook.h"

TMailerWindow::TMailerWindow(TPlatformFiles& files) : Controls(*this, MailerWindowDefinition()) {
  pnlTop = Controls.Get<QFrame>(mcPnlTop);
  pnlBottom = Controls.Get<QFrame>(mcPnlBottom);
  ledHost = Controls.Get<QLineEdit>(mcLedHost);
  btnSettings = Controls.Get<QPushButton>(mcBtnSettings);
  ledFrom = Controls.Get<QLineEdit>(mcLedFrom);
  ledTo = Controls.Get<QLineEdit>(mcLedTo);
  Label9 = Controls.Get<QLabel>(mcLabel9);
  Memo2 = Controls.Get<QPlainTextEdit>(mcMemo2);
  Label11 = Controls.Get<QLabel>(mcLabel11);
  btnSendMail = Controls.Get<QPushButton>(mcBtnSendMail);
  StatusMemo = Controls.Get<QPlainTextEdit>(mcStatusMemo);
  BitBtn1 = Controls.Get<QPushButton>(mcBitBtn1);
  ledAttachment = Controls.Get<QLineEdit>(mcLedAttachment);
  btnAttachment = Controls.Get<QPushButton>(mcBtnAttachment);
  Image1 = Controls.Get<QLabel>(mcImage1);
  Label3 = Controls.Get<QLabel>(mcLabel3);
  Edit2 = Controls.Get<QLineEdit>(mcEdit2);
  Label4 = Controls.Get<QLabel>(mcLabel4);
  ledSubject = Controls.Get<QLineEdit>(mcLedSubject);
  Label2 = Controls.Get<QLabel>(mcLabel2);
  Body = Controls.Get<QPlainTextEdit>(mcBody);
  Panel4 = Controls.Get<QLabel>(mcPanel4);
  ProgressLine = Controls.Get<QLabel>(mcProgressLine);
  ProgressBar = Controls.Get<QProgressBar>(mcProgressBar);

  MailerForm = std::make_unique<TMailerForm>(*this, files);
  connect(btnSendMail, &QPushButton::clicked, this, Reporting([this] { MailerForm->btnSendMailClick(); }));
  connect(btnAttachment, &QPushButton::clicked, this, Reporting([this] { MailerForm->btnAttachmentClick(); }));
  connect(btnSettings, &QPushButton::clicked, this, Reporting([this] { OpenSettings(); }));
  connect(BitBtn1, &QPushButton::clicked, this, [this] { StagingButtonClicked(*MailerForm); });
  MailerForm->FormCreate();
}

// Defined here because the header only forward-declares TMailerForm, and unique_ptr needs the
// complete type to delete it. The form goes before the QWidget base deletes the controls, so they
// outlive it.
TMailerWindow::~TMailerWindow() = default;

// Stores addresses only: the caller keeps ownership, and both dialogs must live as long as the
// form may show them. Until this call the message and question methods do nothing.
void TMailerWindow::SetDialogs(TFrmMesaj& message, TFrmMesajYN& question) {
  FrmMesaj = &message;
  FrmMesajYN = &question;
}

void TMailerWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event again whenever a hidden window reappears; the flag limits centring and
  // FormShow to the first. It is set before FormShow so that a nested show event cannot repeat
  // them.
  if (Shown) return;
  Shown = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // On a work area of 1920 by 1040 at the origin, the centre is (959, 519); less (374, 315) the
    // window goes to (585, 204). Without a primary screen the placement is left to the window
    // system.
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  }
  // Set before FormShow, so a FocusField call made from there takes precedence.
  ledHost->setFocus();
  RunReporting([this] { MailerForm->FormShow(); });
}

// During a send the form asks first. A settings file that cannot be written is reported by
// the application's error report.
void TMailerWindow::closeEvent(QCloseEvent* event) {
  bool close = false;
  RunReporting([&] { close = MailerForm->FormCloseQuery(); });
  if (close && ClosingAllowed(*MailerForm)) event->accept();
  else event->ignore();
}

// Escape that no control took: the send's cancel while one runs.
void TMailerWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && MailerForm->Sending()) {
    MailerForm->CancelSend();
    return;
  }
  QWidget::keyPressEvent(event);
}

QWidget* TMailerWindow::WidgetOf(TMailerField field) { return Controls.Get<QWidget>(MailerControlOf(field)); }

// Nothing for a memo.
QLineEdit* TMailerWindow::LineEditOf(TMailerField field) { return qobject_cast<QLineEdit*>(WidgetOf(field)); }

std::string TMailerWindow::FieldText(TMailerField field) {
  QLineEdit* edit = LineEditOf(field);
  return edit ? ToUtf8(edit->text()) : std::string();
}

void TMailerWindow::SetFieldText(TMailerField field, const std::string& text) {
  if (QLineEdit* edit = LineEditOf(field)) edit->setText(FromUtf8(text));
}

std::string TMailerWindow::MemoText(TMailerField memo) {
  return ToUtf8(memo == TMailerField::Body ? Body->toPlainText() : Memo2->toPlainText());
}

void TMailerWindow::ClearBody() { Body->clear(); }

void TMailerWindow::ClearBlindCopies() { Memo2->clear(); }

void TMailerWindow::ClearStatus() {
  StatusMemo->clear();
  StatusMemo->repaint();
}

void TMailerWindow::InsertStatusLine(const std::string& text) {
  QString shown = FromUtf8(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QTextCursor top(StatusMemo->document());
  top.movePosition(QTextCursor::Start);
  top.insertText(shown + QStringLiteral("\n"));
  StatusMemo->verticalScrollBar()->setValue(0);
}

// The notice, or (hidden) the notice and the progress over it.
void TMailerWindow::SetBusyPanelVisible(bool visible) {
  Panel4->setText(TextOf(TMailerText::BusyNotice));
  Panel4->setVisible(visible);
  if (!visible) {
    ProgressLine->hide();
    ProgressBar->hide();
  }
}

// The progress takes Panel4's place of the notice.
void TMailerWindow::ShowSendProgress(const TSendProgress& progress) {
  Panel4->clear();
  Panel4->show();
  ProgressLine->setText(QString::fromStdString(progress.Text()));
  ProgressLine->show();
  ProgressBar->setValue(progress.Total > 0 ? static_cast<int>(progress.Done * 1000 / progress.Total) : 0);
  ProgressBar->show();
}

// A queued call in the window's event loop, after what is queued already; Qt drops it once
// the window is gone.
void TMailerWindow::WakeWindowThread() {
  QMetaObject::invokeMethod(this, [this] { RunQueuedTasks(); }, Qt::QueuedConnection);
}

// During a send only the send command takes input, as "İptal"; after the end mark not even
// that. The focus moves to it, so no key reaches a disabled field.
void TMailerWindow::ShowSendPhase(TSendPhase phase) {
  const bool idle = phase == TSendPhase::spIdle;
  for (const int id : MailerWindowDefinition().KeyboardOrder) {
    if (id != mcBtnSendMail) Controls.Get<QWidget>(id)->setEnabled(idle);
  }
  btnSettings->setEnabled(idle);
  btnSendMail->setText(TextOf(idle ? TMailerText::SendButton : TMailerText::CancelButton));
  btnSendMail->setEnabled(idle || phase == TSendPhase::spCancellable);
  if (phase == TSendPhase::spCancellable) btnSendMail->setFocus();
}

void TMailerWindow::FocusField(TMailerField field) {
  if (QWidget* widget = WidgetOf(field)) widget->setFocus();
}

void TMailerWindow::PressStagingButton() { BitBtn1->click(); }

std::optional<std::string> TMailerWindow::RunFilePicker(const std::string& initialFileName) {
  // The preset names the folder and the pattern ("<folder>/*.txt").
  const QString preset = FromUtf8(initialFileName);
  const int slash = static_cast<int>(preset.lastIndexOf(QLatin1Char('/')));
  QFileDialog picker(this);
  picker.setObjectName(QStringLiteral("AttachmentDialog"));
  picker.setFileMode(QFileDialog::ExistingFile);
  picker.setAcceptMode(QFileDialog::AcceptOpen);
  picker.setDirectory(preset.left(slash));
  picker.setNameFilters({preset.mid(slash + 1), AllFilesFilter()});
  if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return std::nullopt;
  return ToUtf8(picker.selectedFiles().constFirst());
}

// Title and text are passed on unconverted, still as the form's bytes. They have to be set before
// ShowMessageDialog.
void TMailerWindow::SetMessageText(const std::string& title, const std::string& text) {
  if (FrmMesaj) FrmMesaj->SetText(title, text);
}

void TMailerWindow::ShowMessageDialog() {
  if (FrmMesaj) FrmMesaj->exec();
}

void TMailerWindow::SetQuestionText(const std::string& title, const std::string& text) {
  if (FrmMesajYN) FrmMesajYN->SetText(title, text);
}

// Blocks until the dialog closes. The user's answer is not returned here, so the form has to get
// it another way.
void TMailerWindow::ShowQuestionDialog() {
  if (FrmMesajYN) FrmMesajYN->exec();
}

void TMailerWindow::OpenSettings() {
  TFrmAyarlar dialog(this);
  dialog.Load(MailerForm->SmtpSettings(), MailerForm->RememberPasswordUnavailable());
  if (dialog.exec() == QDialog::Accepted) MailerForm->SetSmtpSettings(dialog.Settings(), dialog.Password());
}

std::optional<std::string> TMailerWindow::AskPassword(const std::string& user) {
  // The toolkit's input dialog lays itself out: it takes the prompt's texts of the
  // definition, not its rectangles.
  const TWindowDefinition& prompt = PasswordDialogDefinition();
  QInputDialog ask(this);
  ask.setObjectName(QString::fromUtf8(prompt.Name.data(), static_cast<qsizetype>(prompt.Name.size())));
  ask.setWindowTitle(TextOf(prompt.Caption));
  ask.setLabelText(FromUtf8(user) + TextOf(TMailerText::PasswordPromptSuffix));
  ask.setTextEchoMode(QLineEdit::Password);
  ask.setOkButtonText(TextOf(prompt.Control(pcBtnOk).Caption));
  ask.setCancelButtonText(TextOf(prompt.Control(pcBtnCancel).Caption));
  if (ask.exec() != QDialog::Accepted) return std::nullopt;
  return ask.textValue().toStdString();
}
