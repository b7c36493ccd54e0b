// The application object with the platform's default error report: a failure that no
// handler of the program catches is shown in an error dialog, and the program goes on.
//
// The report has one home, ReportUnhandledFailure. The window's own handlers hand their
// failures to it at their edge (Reporting below), so that no exception unwinds through the
// toolkit's frames, which are not built to run clean-ups for it; the override of notify
// is the backstop for anything else thrown during event dispatch.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

#include "UnhandledFailure.h"

class TPostaciApplication : public QApplication {
  Q_OBJECT
public:
  TPostaciApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the report; the message is UTF-8. Tests replace it to see reports.
  std::function<void(const std::string& message)> ShowErrorReport;
};

// ReportUnhandledFailure shows the report of the running TPostaciApplication (an error
// dialog when the running application is another one).

// A slot that runs handler through RunReporting.
template <typename Handler>
auto Reporting(Handler handler) {
  return [handler]() mutable { RunReporting(handler); };
}
