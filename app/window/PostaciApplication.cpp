#include "PostaciApplication.h"

#include <QMessageBox>
#include <exception>

#include "CodePage.h"

TPostaciApplication::TPostaciApplication(int& argc, char** argv) : QApplication(argc, argv) {
  ShowErrorReport = [](const std::string& message) {
    QMessageBox::critical(activeWindow(), QStringLiteral("Postaci"), QString::fromStdString(AnsiToUtf8(message)));
  };
}

bool TPostaciApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& failure) {
    ShowErrorReport(failure.what());
  } catch (...) {
    ShowErrorReport("Unknown failure.");
  }
  return false;
}
