// postaci-screenshots: renders the main window, its two message dialogs and the settings
// dialog, built from the window definition and filled with an example, into PNG files for
// the documentation. Each picture gets a plain title bar with the
// window's caption, since offscreen rendering has no window decoration.
//
//   postaci-screenshots OUTPUT-FOLDER
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <cstdio>

#include "MailerForm.h"
#include "MailerText.h"
#include "MailerWindow.h"
#include "MesajDialogs.h"
#include "PsPlatformFiles.h"
#include "SettingsDialog.h"

namespace {

QImage WithTitleBar(QWidget& widget) {
  const QPixmap content = widget.grab();
  const int bar = 26;
  QImage image(content.width() + 2, content.height() + bar + 1, QImage::Format_RGB32);
  image.fill(QColor(0x3A, 0x6E, 0xA5));
  QPainter painter(&image);
  painter.drawPixmap(1, bar, content);
  painter.setPen(Qt::white);
  QFont font = widget.font();
  font.setBold(true);
  font.setPointSize(9);
  painter.setFont(font);
  painter.drawText(QRect(8, 0, image.width() - 40, bar), Qt::AlignVCenter | Qt::AlignLeft, widget.windowTitle());
  if (widget.windowFlags() & Qt::WindowCloseButtonHint) {
    painter.drawText(QRect(image.width() - 26, 0, 20, bar), Qt::AlignCenter, QStringLiteral("\u2715"));
  }
  return image;
}

bool Save(QWidget& widget, const QString& path) {
  widget.show();
  QApplication::processEvents();
  const bool saved = WithTitleBar(widget).save(path);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toStdString().c_str());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  TMailerWindow window(DefaultPlatformFiles());
  TFrmMesaj message;
  TFrmMesajYN question(window.Form().ConfirmAnswer);
  window.SetDialogs(message, question);

  window.ledHost->setText(QStringLiteral("mail.ornek.com.tr"));
  window.ledFrom->setText(QString::fromUtf8("muhasebe@ornek.com.tr"));
  window.ledTo->setText(QString::fromUtf8("ayse.yilmaz@ornek.com.tr, mehmet@ornek.com.tr"));
  window.Memo2->setPlainText(QStringLiteral("mudur@ornek.com.tr\narsiv@ornek.com.tr"));
  window.ledAttachment->setText(QString::fromUtf8("/home/ayse/belgeler/şubat-raporu.txt"));
  window.Edit2->setText(QString::fromUtf8("Şubat 2026 Raporu.txt"));
  window.ledSubject->setText(QString::fromUtf8("Şubat ayı satış raporu"));
  window.Body->setPlainText(QString::fromUtf8("Merhaba,\n\nŞubat ayı satış raporu ektedir.\n\nİyi çalışmalar."));
  window.ClearStatus();
  for (const char* line : {"Status: Connecting to 192.0.2.25.", "Status: Connected.", "Status: Encoding attachment",
                           "Status: Disconnecting.", "Status: Disconnected."}) {
    window.InsertStatusLine(line);
  }
  bool ok = Save(window, folder + "/postaci-window.png");

  window.ClearStatus();
  window.InsertStatusLine("Status: Resolving hostname mail.ornek.com.tr.");
  window.InsertStatusLine("Status: Connecting to 192.0.2.25.");
  window.SetBusyPanelVisible(true);
  ok = Save(window, folder + "/postaci-window-busy.png") && ok;
  window.SetBusyPanelVisible(false);

  // During the upload: İptal, the fields disabled, the progress over the body.
  window.InsertStatusLine("Status: Connected.");
  window.InsertStatusLine("Status: Encoding attachment");
  window.ShowSendPhase(TSendPhase::spCancellable);
  window.ShowSendProgress({77594624, 283535360, 6.1});
  ok = Save(window, folder + "/postaci-window-sending.png") && ok;
  // After İptal: everything back, the cancel in the status box.
  window.SetBusyPanelVisible(false);
  window.ShowSendPhase(TSendPhase::spIdle);
  window.InsertStatusLine(MailerText(TMailerText::SendCancelled));
  window.InsertStatusLine("Status: Disconnected.");
  ok = Save(window, folder + "/postaci-window-cancelled.png") && ok;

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
