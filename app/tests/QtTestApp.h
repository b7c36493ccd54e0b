// The application object for widget tests: the program's own TPostaciApplication on the
// offscreen platform, created once per test binary, and a guard that closes any modal
// dialog still open after a deadline, so a fault fails the test instead of hanging it.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>

#include "PostaciApplication.h"

inline TPostaciApplication& QtTestApp() {
  static int argc = 1;
  static char name[] = "app_widget_tests";
  static char* argv[] = {name, nullptr};
  static TPostaciApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new TPostaciApplication(argc, argv);
  }();
  return *app;
}

// Runs action once the event loop of the next modal dialog is running; every open modal
// dialog is closed after deadlineMs in any case.
inline void WhenModal(std::function<void(QWidget* modal)> action, int deadlineMs = 5000) {
  QTimer::singleShot(0, [action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr) action(modal);
  });
  QTimer::singleShot(deadlineMs, [] {
    while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
}
