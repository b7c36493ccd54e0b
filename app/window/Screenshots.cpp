// postaci-screenshots: renders the main window, its two message dialogs and the settings
// dialog, built from the window definition and filled with an example, into PNG files for
// the documentation. The window's pictures after a send, during a send and after İptal come
// from real sends to the SMTP server on 127.0.0.1:PORT, made as a user makes them (a click on
// "Mail Gönder", "Evet" in the confirmation, a click on "İptal"); the send during which the
// progress is photographed attaches ATTACHMENT, and the server is expected to read it slowly
// (scripts/screenshots starts app/tests/slow_smtp_sink.py). Each picture gets a plain title
// bar with the window's caption, since offscreen rendering has no window decoration.
//
//   postaci-screenshots PORT ATTACHMENT OUTPUT-FOLDER
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "MailerForm.h"
#include "MailerText.h"
#include "MailerWindow.h"
#include "MesajDialogs.h"
#include "PsPlatformFiles.h"
#include "SettingsDialog.h"

namespace {

// Drawn in the widget's coordinates on an image of the grab's pixels (at QT_SCALE_FACTOR=1.5
// one and a half times as many in each direction).
QImage WithTitleBar(QWidget& widget) {
  const QPixmap content = widget.grab();
  const QSize size = content.deviceIndependentSize().toSize();
  const int bar = 26;
  QImage image(QSize(size.width() + 2, size.height() + bar + 1) * content.devicePixelRatio(), QImage::Format_RGB32);
  image.setDevicePixelRatio(content.devicePixelRatio());
  image.fill(QColor(0x3A, 0x6E, 0xA5));
  QPainter painter(&image);
  painter.drawPixmap(1, bar, content);
  painter.setPen(Qt::white);
  QFont font = widget.font();
  font.setBold(true);
  font.setPointSize(9);
  painter.setFont(font);
  painter.drawText(QRect(8, 0, size.width() - 38, bar), Qt::AlignVCenter | Qt::AlignLeft, widget.windowTitle());
  if (widget.windowFlags() & Qt::WindowCloseButtonHint) {
    painter.drawText(QRect(size.width() - 24, 0, 20, bar), Qt::AlignCenter, QStringLiteral("\u2715"));
  }
  return image;
}

bool Save(QWidget& widget, const QString& path) {
  widget.show();
  // show() has run the widget's showEvent; this delivers the events still queued, so that the grab
  // sees the settled state.
  QApplication::processEvents();
  const bool saved = WithTitleBar(widget).save(path);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toStdString().c_str());
  return saved;
}

// Clicks "Mail Gönder" and answers the confirmation "Evet"; true when the send runs.
bool StartSend(TMailerWindow& window, TFrmMesajYN& question) {
  QTimer::singleShot(0, [&question] {
    if (QApplication::activeModalWidget() == &question) QTest::mouseClick(question.BitBtn1, Qt::LeftButton);
  });
  QTest::mouseClick(window.btnSendMail, Qt::LeftButton);
  return window.Form().Sending();
}

// Runs the event loop, where the send's status lines and progress arrive, until `done`
// holds; false (and says so) after limitMs.
bool RunUntil(const std::function<bool()>& done, int limitMs, const char* what) {
  if (QTest::qWaitFor(done, limitMs)) return true;
  std::fprintf(stderr, "FAILED: no %s within %d ms\n", what, limitMs);
  return false;
}

bool SendEnded(TMailerWindow& window) {
  return RunUntil([&window] { return !window.Form().Sending(); }, 30000, "end of the send");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT ATTACHMENT OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  // A send that fails opens its warning and waits there: the whole tour is bounded.
  QTimer::singleShot(180000, [] {
    std::fprintf(stderr, "FAILED: the tour took more than 180 s\n");
    std::_Exit(1);
  });
  const QString attachment = QString::fromLocal8Bit(argv[2]);
  const QString folder = QString::fromLocal8Bit(argv[3]);
  TMailerWindow window(DefaultPlatformFiles());
  TFrmMesaj message;
  TFrmMesajYN question(window.Form().ConfirmAnswer);
  window.SetDialogs(message, question);
  // The sends go to PORT without a login or TLS, whatever the settings file says.
  TSmtpSettings loopback;
  loopback.Port = std::atoi(argv[1]);
  window.Form().SetSmtpSettings(loopback, std::nullopt);

  window.ledHost->setText(QStringLiteral("mail.ornek.com.tr"));
  window.ledFrom->setText(QString::fromUtf8("muhasebe@ornek.com.tr"));
  window.ledTo->setText(QString::fromUtf8("ayse.yilmaz@ornek.com.tr, mehmet@ornek.com.tr"));
  window.Memo2->setPlainText(QStringLiteral("mudur@ornek.com.tr\narsiv@ornek.com.tr"));
  window.ledAttachment->setText(QString::fromUtf8("/home/ayse/belgeler/şubat-raporu.txt"));
  window.Edit2->setText(QString::fromUtf8("Şubat 2026 Raporu.txt"));
  window.ledSubject->setText(QString::fromUtf8("Şubat ayı satış raporu"));
  window.Body->setPlainText(QString::fromUtf8("Merhaba,\n\nŞubat ayı satış raporu ektedir.\n\nİyi çalışmalar."));
  // The yellow panel as it stood over the body while connecting (drawn, not sent).
  window.ClearStatus();
  window.InsertStatusLine("Status: Resolving hostname mail.ornek.com.tr.");
  window.InsertStatusLine("Status: Connecting to 192.0.2.25.");
  window.SetBusyPanelVisible(true);
  bool ok = Save(window, folder + "/postaci-window-busy.png");
  window.SetBusyPanelVisible(false);

  // After a send without an attachment.
  window.ClearStatus();
  window.ledHost->setText(QStringLiteral("127.0.0.1"));
  window.ledAttachment->clear();
  window.Edit2->clear();
  ok = StartSend(window, question) && SendEnded(window) && Save(window, folder + "/postaci-window.png") && ok;

  // During the upload of ATTACHMENT, once the progress is between a quarter and a half: İptal,
  // the fields disabled, the progress over the body; after the click on İptal: everything back,
  // the cancel in the status box.
  window.ledAttachment->setText(attachment);
  window.Edit2->setText(QString::fromUtf8("Şubat 2026 Raporu.txt"));
  const auto inTheMiddle = [&window] {
    return window.ProgressBar->isVisible() && window.ProgressBar->value() >= 250 && window.ProgressBar->value() <= 500;
  };
  ok = StartSend(window, question) && RunUntil(inTheMiddle, 60000, "progress between 25 % and 50 %") &&
       Save(window, folder + "/postaci-window-sending.png") && ok;
  QTest::mouseClick(window.btnSendMail, Qt::LeftButton);
  ok = SendEnded(window) && window.Form().SendOutcome == TSendOutcome::soCancelled &&
       Save(window, folder + "/postaci-window-cancelled.png") && ok;

  window.Form().SetQuestionText(MailerText(TMailerText::WarningTitle), MailerText(TMailerText::Confirmation));
  ok = Save(question, folder + "/postaci-question.png") && ok;
  question.hide();
  window.Form().SetMessageText(MailerText(TMailerText::WarningTitle), MailerText(TMailerText::NewNameInvalid));
  ok = Save(message, folder + "/postaci-message.png") && ok;
  message.hide();

  TFrmAyarlar settings;
  settings.Load({0, seStartTls, "muhasebe@ornek.com.tr", "/etc/ssl/certs/ornek-ca.pem"});
  settings.edtPassword->setText(QStringLiteral("ornek-parola"));
  ok = Save(settings, folder + "/postaci-settings.png") && ok;
  return ok ? 0 : 1;
}
