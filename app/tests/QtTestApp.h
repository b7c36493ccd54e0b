// The application object for widget tests: the program's own TPostaciApplication on the
// offscreen platform, created once per test binary, and a guard that closes any modal
// dialog still open after a deadline, so a fault fails the test instead of hanging it.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <utility>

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
// dialog is closed after deadlineMs in any case. Both timers belong to the guard and stop
// with it, so neither fires into a later test (nor calls an action whose captures are gone).
class [[nodiscard]] TModalGuard {
public:
  TModalGuard(std::function<void(QWidget* modal)> action, int deadlineMs) {
    ActionTimer.setSingleShot(true);
    DeadlineTimer.setSingleShot(true);
    QObject::connect(&ActionTimer, &QTimer::timeout, [run = std::move(action)] {
      if (QWidget* modal = QApplication::activeModalWidget()) run(modal);
    });
    QObject::connect(&DeadlineTimer, &QTimer::timeout, [] {
      while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    ActionTimer.start(0);
    DeadlineTimer.start(deadlineMs);
  }
  TModalGuard(const TModalGuard&) = delete;
  TModalGuard& operator=(const TModalGuard&) = delete;

private:
  QTimer ActionTimer;
  QTimer DeadlineTimer;
};

inline TModalGuard WhenModal(std::function<void(QWidget* modal)> action, int deadlineMs = 5000) {
  return TModalGuard(std::move(action), deadlineMs);
}

// A click on a check box's box (the widget may be wider than its box and caption).
inline void ClickBox(QCheckBox& box) { QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2)); }
