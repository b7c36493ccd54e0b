// Drives the real window through one send for the end-to-end test: it types the fields
// given on the command line (UTF-8) into the controls, presses "Mail Gönder", answers the
// confirmation with "Evet" and prints the status box. With --paste-subject the subject is
// not typed but put on the clipboard and pasted with the paste keys, as a user copies a
// text from elsewhere. The settings file is neither read
// nor written (the window is created against a settings path in a folder that is missing
// and is never closed through its close box). With --port the send goes to that port (the
// send benchmark's sink) and the time from the confirmation's "Evet" to the send's end is
// printed last, as "send-seconds: S" on standard error.
//
//   app_window_send_driver [--paste-subject] [--port PORT] HOST FROM TO SUBJECT BODY ATTACHMENT NEWNAME [BCC-LINES]
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "FakeMailerView.h"
#include "MailerForm.h"
#include "MailerWindow.h"
#include "MesajDialogs.h"
#include "PostaciApplication.h"

int main(int argc, char** argv) {
  bool pasteSubject = false;
  std::optional<int> port;
  for (;;) {
    if (argc > 1 && std::strcmp(argv[1], "--paste-subject") == 0) {
      pasteSubject = true;
      argv[1] = argv[0];
      --argc;
      ++argv;
    } else if (argc > 2 && std::strcmp(argv[1], "--port") == 0) {
      port = std::atoi(argv[2]);
      argv[2] = argv[0];
      argc -= 2;
      argv += 2;
    } else {
      break;
    }
  }
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s [--paste-subject] [--port PORT] HOST FROM TO SUBJECT BODY ATTACHMENT NEWNAME [BCC-LINES]\n", argv[0]);
    return 2;
  }
  TPostaciApplication application(argc, argv);
  TTestFiles files("/nonexistent-postaci-settings/postaci");
  TMailerWindow window(files);
  TFrmMesaj message;
  TFrmMesajYN question(window.Form().ConfirmAnswer);
  window.SetDialogs(message, question);
  window.show();
  if (port) window.Form().SendPort = *port;
  bool reported = false;
  application.ShowErrorReport = [&](const std::string& text) {
    std::fprintf(stderr, "error report: %s\n", text.c_str());
    reported = true;
  };

  // Typed one key event per character, as a keyboard would (QTest's key helpers know only ASCII).
  QLineEdit* const edits[] = {window.ledHost, window.ledFrom, window.ledTo, window.ledSubject};
  const int typed = pasteSubject ? 3 : 4;
  for (int i = 0; i < typed; ++i) {
    edits[i]->setFocus();
    for (const QChar c : QString::fromUtf8(argv[1 + i])) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edits[i], &press);
    }
  }
  if (pasteSubject) {
    QApplication::clipboard()->setText(QString::fromUtf8(argv[4]));
    window.ledSubject->setFocus();
    QTest::keySequence(window.ledSubject, QKeySequence::Paste);
  }
  window.Body->setPlainText(QString::fromUtf8(argv[5]));
  window.ledAttachment->setText(QString::fromUtf8(argv[6]));
  window.Edit2->setText(QString::fromUtf8(argv[7]));
  if (argc > 8) window.Memo2->setPlainText(QString::fromUtf8(argv[8]));

  // The send's time is taken from "Evet" (postaci-send --yes asks nothing either).
  std::chrono::steady_clock::time_point confirmed;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      confirmed = std::chrono::steady_clock::now();
      if (QApplication::activeModalWidget() == &question) QTest::mouseClick(question.BitBtn1, Qt::LeftButton);
    });
    QTest::mouseClick(window.btnSendMail, Qt::LeftButton);
  });
  // The send runs on in the event loop; its end is looked for every 2 ms (a small part of
  // the benchmark's send).
  QTimer ended;
  QObject::connect(&ended, &QTimer::timeout, [&] {
    if (window.Form().Sending() || window.Form().SendOutcome == TSendOutcome::soNone) return;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - confirmed;
    std::printf("%s", window.StatusMemo->toPlainText().toStdString().c_str());
    if (port) std::fprintf(stderr, "send-seconds: %.4f\n", took.count());
    std::fflush(stdout);
    application.exit(window.Form().SendOutcome == TSendOutcome::soSent && !reported ? 0 : 1);
  });
  ended.start(2);
  QTimer::singleShot(60000, [&] { application.exit(3); });
  return application.exec();
}
