// The application object with the platform's default error report: a failure that no
// handler catches is shown in an error dialog, and the program goes on.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

class TPostaciApplication : public QApplication {
  Q_OBJECT
public:
  TPostaciApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the report; the message is code page 1254 bytes. Tests replace it to see reports.
  std::function<void(const std::string& message)> ShowErrorReport;
};
