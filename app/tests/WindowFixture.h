// The real main window of a widget test: a private home, the test's files, the window with
// its own message and question dialogs (the question writes the form's answer).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "MailerWindow.h"
#include "MesajDialogs.h"
#include "QtTestApp.h"

class TWindowFixture : public testing::Test {
protected:
  TWindowFixture() : Files(Home.Work / "postaci") {
    Window = std::make_unique<TMailerWindow>(Files);
    Question = std::make_unique<TFrmMesajYN>(Window->Form().ConfirmAnswer);
    Window->SetDialogs(Message, *Question);
  }

  // Shows the window and waits (bounded) until it is the active one.
  void ShowWindow() {
    Window->show();
    QApplication::setActiveWindow(Window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get(), 5000));
  }

  TPostaciApplication& App = QtTestApp();  // before every widget
  TTestHome Home;
  TTestFiles Files;
  std::unique_ptr<TMailerWindow> Window;
  TFrmMesaj Message;
  std::unique_ptr<TFrmMesajYN> Question;
};
