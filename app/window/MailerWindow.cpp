#include "MailerWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <utility>

#include "PsCodePage.h"
#include "MailerForm.h"
#include "MailerText.h"
#include "MesajDialogs.h"
#include "PostaciApplication.h"
#include "SettingsDialog.h"
#include "WindowLook.h"

namespace {

QString FromAnsi(const std::string& text) { return QString::fromStdString(text); }
std::string ToAnsi(const QString& text) { return text.toStdString(); }

void SetTextColor(QWidget* widget, uint32_t windowsColor) {
  QPalette look = widget->palette();
  look.setColor(QPalette::WindowText, WindowsColor(windowsColor));
  look.setColor(QPalette::Text, WindowsColor(windowsColor));
  widget->setPalette(look);
}

QLabel* ColouredLabel(QWidget* parent, const QString& caption, const QRect& geometry, uint32_t color, const QFont& font) {
  auto* label = new QLabel(caption, parent);
  label->setGeometry(geometry);
  label->setFont(font);
  SetTextColor(label, color);
  return label;
}

QFrame* LoweredPanel(QWidget* parent, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setGeometry(geometry);
  return panel;
}

QPlainTextEdit* Memo(QWidget* parent, const QRect& geometry) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setGeometry(geometry);
  memo->setTabChangesFocus(true);  // Tab moves on, as in the original's memos
  return memo;
}

// The decorative picture: a letter.
QPixmap LetterPicture(int size) {
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF letter(4, size * 0.22, size - 8, size * 0.56);
  painter.setPen(QPen(WindowsColor(clMaroon), 2));
  painter.setBrush(QColor(255, 250, 235));
  painter.drawRect(letter);
  QPainterPath flap;
  flap.moveTo(letter.topLeft());
  flap.lineTo(letter.center().x(), letter.top() + letter.height() * 0.55);
  flap.lineTo(letter.topRight());
  painter.drawPath(flap);
  painter.setBrush(WindowsColor(clRed));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(letter.center().x(), letter.top() + letter.height() * 0.55), size * 0.07, size * 0.07);
  return picture;
}

}  // namespace

TMailerWindow::TMailerWindow(TPlatformFiles& files)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("MailerForm"));
  setWindowTitle(QString::fromUtf8("         E - Mail Gönderme Programı"));
  setFixedSize(749, 630);
  QPalette look = palette();
  look.setColor(QPalette::Window, WindowsColor(kFormColor));
  setPalette(look);
  setAutoFillBackground(true);
  setFont(VerdanaFont(8));

  pnlTop = LoweredPanel(this, QRect(8, 8, 193, 614));
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlBottom = LoweredPanel(this, QRect(209, 8, 531, 614));
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  CreateLeftColumn();
  CreateRightColumn();
  SetKeyboardOrder();

  MailerForm = std::make_unique<TMailerForm>(*this, files);
  connect(btnSendMail, &QPushButton::clicked, this, Reporting([this] { MailerForm->btnSendMailClick(); }));
  connect(btnAttachment, &QPushButton::clicked, this, Reporting([this] { MailerForm->btnAttachmentClick(); }));
  connect(btnSettings, &QPushButton::clicked, this, Reporting([this] { OpenSettings(); }));
  // The staging routine runs inside the send command: its failure is carried past the
  // toolkit's click and thrown again in ClickStagingButton.
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    try {
      MailerForm->BitBtn1Click();
    } catch (...) {
      StagingFailure = std::current_exception();
    }
  });
  MailerForm->FormCreate();
}

TMailerWindow::~TMailerWindow() = default;

QLineEdit* TMailerWindow::LabelledEdit(QWidget* parent, const QString& caption, const QRect& labelGeometry,
                                       const QRect& editGeometry) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(editGeometry);
  QLabel* label = ColouredLabel(parent, caption, labelGeometry, clPurple, VerdanaFont(8, true, false, true));
  label->setBuddy(edit);
  return edit;
}

void TMailerWindow::CreateLeftColumn() {
  QWidget* p = pnlTop;
  ledHost = LabelledEdit(p, QStringLiteral("Host (SMTP server)"), QRect(8, 6, 177, 16), QRect(8, 22, 177, 22));
  ledHost->setObjectName(QStringLiteral("ledHost"));
  btnSettings = new QPushButton(QStringLiteral("&Ayarlar"), p);
  btnSettings->setObjectName(QStringLiteral("btnSettings"));
  btnSettings->setGeometry(133, 3, 52, 19);
  btnSettings->setFont(VerdanaFont(7));
  btnSettings->setFocusPolicy(Qt::NoFocus);
  ledFrom = LabelledEdit(p, QStringLiteral("Kimden"), QRect(8, 50, 177, 16), QRect(8, 66, 177, 22));
  ledFrom->setObjectName(QStringLiteral("ledFrom"));
  ledTo = LabelledEdit(p, QString::fromUtf8("Kime Gönderilecek"), QRect(8, 94, 177, 16), QRect(8, 110, 177, 22));
  ledTo->setObjectName(QStringLiteral("ledTo"));

  Label9 = ColouredLabel(p, QString::fromUtf8("Mailin Gönd. Adres ( BCC ) :"), QRect(8, 140, 177, 16), clPurple,
                         VerdanaFont(8, true));
  Label9->setObjectName(QStringLiteral("Label9"));
  Memo2 = Memo(p, QRect(8, 158, 177, 118));
  Memo2->setObjectName(QStringLiteral("Memo2"));
  Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Label11 = ColouredLabel(p, QString::fromUtf8("(E-Mail adreslerini alt alta yazınız.)"), QRect(8, 278, 177, 14),
                          clRed, VerdanaFont(7, true, true));
  Label11->setObjectName(QStringLiteral("Label11"));

  btnSendMail = new QPushButton(style()->standardIcon(QStyle::SP_ArrowForward), QString::fromUtf8("Mail Gönder"), p);
  btnSendMail->setObjectName(QStringLiteral("btnSendMail"));
  btnSendMail->setGeometry(8, 298, 177, 32);
  btnSendMail->setFont(VerdanaFont(8, true));

  StatusMemo = Memo(p, QRect(8, 338, 177, 268));
  StatusMemo->setObjectName(QStringLiteral("StatusMemo"));
  StatusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  StatusMemo->setFont(VerdanaFont(8, true));
  SetTextColor(StatusMemo, kStatusTextColor);
  StatusMemo->setPlainText(FromAnsi(MailerText(TMailerText::StatusStart)) + QStringLiteral("\n"));
}

void TMailerWindow::CreateRightColumn() {
  QWidget* p = pnlBottom;
  BitBtn1 = new QPushButton(QString::fromUtf8("BANKA DİSKETİ HAZIRLA"), p);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(8, 8, 180, 25);
  BitBtn1->hide();

  ledAttachment = LabelledEdit(p, QString::fromUtf8("Gönderilecek Dosyayı Ekleyiniz"), QRect(8, 6, 380, 16),
                               QRect(8, 22, 380, 22));
  ledAttachment->setObjectName(QStringLiteral("ledAttachment"));
  btnAttachment = new QPushButton(QStringLiteral(". . ."), p);
  btnAttachment->setObjectName(QStringLiteral("btnAttachment"));
  btnAttachment->setGeometry(394, 21, 34, 24);

  Image1 = new QLabel(p);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(440, 6, 84, 84);
  Image1->setPixmap(LetterPicture(84));

  Label3 = ColouredLabel(p, QString::fromUtf8("Dosya nın Yeni Adı (Değiştirmek isterseniz) "), QRect(8, 52, 420, 16),
                         clMaroon, VerdanaFont(8, true, false, true));
  Label3->setObjectName(QStringLiteral("Label3"));
  Edit2 = new QLineEdit(p);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setGeometry(8, 68, 420, 22);
  Label4 = ColouredLabel(p, QString::fromUtf8("( Dosya Adı Değiştirilecekse Yeni Adını Yazınız.)"), QRect(8, 92, 420, 16),
                         clMaroon, VerdanaFont(8, true, true));
  Label4->setObjectName(QStringLiteral("Label4"));

  ledSubject = LabelledEdit(p, QStringLiteral("Konu"), QRect(8, 116, 515, 16), QRect(8, 132, 515, 22));
  ledSubject->setObjectName(QStringLiteral("ledSubject"));
  ledSubject->setFont(VerdanaFont(8, true));

  Label2 = ColouredLabel(p, QStringLiteral("Not , Mesaj ekleyebilirsiniz."), QRect(8, 162, 515, 16), clPurple,
                         VerdanaFont(8, true, false, true));
  Label2->setObjectName(QStringLiteral("Label2"));
  Body = Memo(p, QRect(8, 180, 515, 426));
  Body->setObjectName(QStringLiteral("Body"));

  // The busy notice lies over the upper part of the body box.
  Panel4 = new QLabel(FromAnsi(MailerText(TMailerText::BusyNotice)), p);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  Panel4->setGeometry(24, 200, 483, 64);
  Panel4->setAlignment(Qt::AlignCenter);
  Panel4->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel4->setFont(VerdanaFont(10, true));
  Panel4->setAutoFillBackground(true);
  QPalette look = Panel4->palette();
  look.setColor(QPalette::Window, WindowsColor(clYellow));
  look.setColor(QPalette::WindowText, Qt::black);
  Panel4->setPalette(look);
  Panel4->hide();
}

void TMailerWindow::SetKeyboardOrder() {
  QWidget* const order[] = {ledHost, ledFrom, ledTo, btnSendMail, StatusMemo, Memo2, ledAttachment, btnAttachment, Body,
                            ledSubject, Edit2};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  for (QWidget* control : order) control->setFocusPolicy(Qt::StrongFocus);
  setTabOrder(Edit2, ledHost);
}

void TMailerWindow::SetDialogs(TFrmMesaj& message, TFrmMesajYN& question) {
  FrmMesaj = &message;
  FrmMesajYN = &question;
}

void TMailerWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (Shown) return;
  Shown = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  }
  ledHost->setFocus();
  RunReporting([this] { MailerForm->FormShow(); });
}

// A settings file that cannot be written is reported by the application's error report.
// The window stays open the first time, so nothing typed is lost and the user can retry;
// a second failed attempt closes it anyway, so the user is never locked in.
void TMailerWindow::closeEvent(QCloseEvent* event) {
  bool saved = false;
  RunReporting([&] {
    MailerForm->FormClose();
    saved = true;
  });
  if (saved || SaveFailed) event->accept();
  else event->ignore();
  SaveFailed = !saved;
}

QLineEdit* TMailerWindow::LineEditOf(TMailerField field) {
  switch (field) {
    case TMailerField::ledHost: return ledHost;
    case TMailerField::ledFrom: return ledFrom;
    case TMailerField::ledTo: return ledTo;
    case TMailerField::ledSubject: return ledSubject;
    case TMailerField::ledAttachment: return ledAttachment;
    case TMailerField::Edit2: return Edit2;
    case TMailerField::Body:
    case TMailerField::Memo2:
    case TMailerField::StatusMemo: return nullptr;
  }
  return nullptr;
}

QWidget* TMailerWindow::WidgetOf(TMailerField field) {
  switch (field) {
    case TMailerField::Body: return Body;
    case TMailerField::Memo2: return Memo2;
    case TMailerField::StatusMemo: return StatusMemo;
    default: return LineEditOf(field);
  }
}

std::string TMailerWindow::FieldText(TMailerField field) {
  QLineEdit* edit = LineEditOf(field);
  return edit ? ToAnsi(edit->text()) : std::string();
}

void TMailerWindow::SetFieldText(TMailerField field, const std::string& text) {
  if (QLineEdit* edit = LineEditOf(field)) edit->setText(FromAnsi(text));
}

std::string TMailerWindow::BodyText() { return JoinLines(SplitLines(ToAnsi(Body->toPlainText())), "\r\n"); }

void TMailerWindow::ClearBody() { Body->clear(); }

int32_t TMailerWindow::BlindCopyLineCount() {
  return static_cast<int32_t>(SplitLines(ToAnsi(Memo2->toPlainText())).size());
}

std::string TMailerWindow::BlindCopyLine(int32_t index) {
  const std::vector<std::string> lines = SplitLines(ToAnsi(Memo2->toPlainText()));
  return index >= 0 && static_cast<size_t>(index) < lines.size() ? lines[static_cast<size_t>(index)] : std::string();
}

void TMailerWindow::ClearBlindCopies() { Memo2->clear(); }

void TMailerWindow::ClearStatus() {
  StatusMemo->clear();
  StatusMemo->repaint();
}

void TMailerWindow::InsertStatusLine(const std::string& text) {
  QString shown = FromAnsi(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QTextCursor top(StatusMemo->document());
  top.movePosition(QTextCursor::Start);
  top.insertText(shown + QStringLiteral("\n"));
  StatusMemo->verticalScrollBar()->setValue(0);
  StatusMemo->repaint();  // the send blocks the event loop
}

void TMailerWindow::SetBusyPanelVisible(bool visible) {
  Panel4->setVisible(visible);
  if (visible) Panel4->repaint();
  else pnlBottom->repaint(Panel4->geometry());
}

void TMailerWindow::FocusField(TMailerField field) {
  if (QWidget* widget = WidgetOf(field)) widget->setFocus();
}

void TMailerWindow::ClickStagingButton() {
  StagingFailure = nullptr;
  BitBtn1->click();
  if (StagingFailure) std::rethrow_exception(std::exchange(StagingFailure, nullptr));
}

std::optional<std::string> TMailerWindow::RunFilePicker(const std::string& initialFileName) {
  // The preset names the folder and the pattern ("<folder>/*.txt").
  const QString preset = FromAnsi(initialFileName);
  const int slash = static_cast<int>(preset.lastIndexOf(QLatin1Char('/')));
  QFileDialog picker(this);
  picker.setObjectName(QStringLiteral("AttachmentDialog"));
  picker.setFileMode(QFileDialog::ExistingFile);
  picker.setAcceptMode(QFileDialog::AcceptOpen);
  picker.setDirectory(preset.left(slash));
  picker.setNameFilter(preset.mid(slash + 1));
  if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return std::nullopt;
  return ToAnsi(picker.selectedFiles().constFirst());
}

void TMailerWindow::SetMessageText(const std::string& title, const std::string& text) {
  if (FrmMesaj) FrmMesaj->SetText(title, text);
}

void TMailerWindow::ShowMessageDialog() {
  if (FrmMesaj) FrmMesaj->exec();
}

void TMailerWindow::SetQuestionText(const std::string& title, const std::string& text) {
  if (FrmMesajYN) FrmMesajYN->SetText(title, text);
}

void TMailerWindow::ShowQuestionDialog() {
  if (FrmMesajYN) FrmMesajYN->exec();
}

void TMailerWindow::OpenSettings() {
  TFrmAyarlar dialog(this);
  dialog.Load(MailerForm->SmtpSettings());
  if (dialog.exec() == QDialog::Accepted) MailerForm->SetSmtpSettings(dialog.Settings(), dialog.Password());
}

std::optional<std::string> TMailerWindow::AskPassword(const std::string& user) {
  QInputDialog ask(this);
  ask.setObjectName(QStringLiteral("PasswordDialog"));
  ask.setWindowTitle(QStringLiteral("Parola"));
  ask.setLabelText(FromAnsi(user) + QString::fromUtf8(" için parola:"));
  ask.setTextEchoMode(QLineEdit::Password);
  ask.setOkButtonText(QStringLiteral("Tamam"));
  ask.setCancelButtonText(QString::fromUtf8("İptal"));
  if (ask.exec() != QDialog::Accepted) return std::nullopt;
  return ask.textValue().toStdString();
}
