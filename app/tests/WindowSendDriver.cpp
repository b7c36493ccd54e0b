// Drives the real window through one send for the end-to-end test: it types the fields
// given on the command line (UTF-8) into the controls, presses "Mail Gönder", answers the
// confirmation with "Evet" and prints the status box. The settings file is neither read
// nor written (the window is created against a settings path in a folder that is missing
// and is never closed through its close box).
//
//   app_window_send_driver HOST FROM TO SUBJECT BODY ATTACHMENT NEWNAME [BCC-LINES]
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "FakeMailerView.h"
#include "MailerForm.h"
#include "MailerWindow.h"
#include "MesajDialogs.h"
#include "PostaciApplication.h"

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s HOST FROM TO SUBJECT BODY ATTACHMENT NEWNAME [BCC-LINES]\n", argv[0]);
    return 2;
  }
  TPostaciApplication application(argc, argv);
  TTestFiles files("/nonexistent-postaci-settings/postaci");
  TMailerWindow window(files);
  TFrmMesaj message;
  TFrmMesajYN question(window.Form().ConfirmAnswer);
  window.SetDialogs(message, question);
  window.show();
  bool reported = false;
  application.ShowErrorReport = [&](const std::string& text) {
    std::fprintf(stderr, "error report: %s\n", text.c_str());
    reported = true;
  };

  // Typed one key event per character, as a keyboard would (QTest's key helpers know only ASCII).
  QLineEdit* const edits[] = {window.ledHost, window.ledFrom, window.ledTo, window.ledSubject};
  for (int i = 0; i < 4; ++i) {
    edits[i]->setFocus();
    for (const QChar c : QString::fromUtf8(argv[1 + i])) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edits[i], &press);
    }
  }
  window.Body->setPlainText(QString::fromUtf8(argv[5]));
  window.ledAttachment->setText(QString::fromUtf8(argv[6]));
  window.Edit2->setText(QString::fromUtf8(argv[7]));
  if (argc > 8) window.Memo2->setPlainText(QString::fromUtf8(argv[8]));

  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      if (QApplication::activeModalWidget() == &question) QTest::mouseClick(question.BitBtn1, Qt::LeftButton);
    });
    QTest::mouseClick(window.btnSendMail, Qt::LeftButton);
  });
  // The send runs on in the event loop; its end is looked for every 20 ms.
  QTimer ended;
  QObject::connect(&ended, &QTimer::timeout, [&] {
    if (window.Form().Sending() || window.Form().SendOutcome == TSendOutcome::soNone) return;
    std::printf("%s", window.StatusMemo->toPlainText().toStdString().c_str());
    std::fflush(stdout);
    application.exit(window.Form().SendOutcome == TSendOutcome::soSent && !reported ? 0 : 1);
  });
  ended.start(20);
  QTimer::singleShot(60000, [&] { application.exit(3); });
  return application.exec();
}
