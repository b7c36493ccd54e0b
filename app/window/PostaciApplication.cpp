#include "PostaciApplication.h"

#include <QMessageBox>

#include "WindowLook.h"

namespace {
void ShowErrorDialog(const std::string& message) {
  QMessageBox::critical(QApplication::activeWindow(), TextOf(TMailerText::ErrorReportTitle), FromAnsi(message));
}
}  // namespace

TPostaciApplication::TPostaciApplication(int& argc, char** argv) : QApplication(argc, argv), ShowErrorReport(ShowErrorDialog) {}

bool TPostaciApplication::notify(QObject* receiver, QEvent* event) {
  // Stays false when delivery is cut short by an exception, so such an event counts as not
  // handled.
  bool handled = false;
  RunReporting([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

void ReportUnhandledFailure(const std::string& message) {
  if (auto* application = qobject_cast<TPostaciApplication*>(QCoreApplication::instance())) {
    application->ShowErrorReport(message);
  } else {
    ShowErrorDialog(message);
  }
}
