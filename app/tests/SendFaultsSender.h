// One window's send command in memory, for the send-fault suites: its own view, fields and
// source file, and a staging button that can run something right after the copy is made.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "PsTempFolder.h"

// A view whose staging button can run something right after the copy is made, the way a
// second window or script would act between this send's staging and its send.
class TInterleavingView : public TFakeMailerView {
public:
  std::function<void()> AfterStaging;
  void ClickStagingButton() override {
    TFakeMailerView::ClickStagingButton();
    if (AfterStaging) std::exchange(AfterStaging, nullptr)();
  }
};

// One window's send command with its own view, fields and source file.
struct TSender {
  TSender(TTestHome& home, TTestFiles& files, const std::string& sourceName, const std::string& content,
          const std::string& newName)
      : Form(View, files) {
    View.Form = &Form;
    Form.FormShow();
    View.FillRequiredFields();
    pstest::WriteTextFile(home.Work / sourceName, content);
    View.Fields[TMailerField::ledAttachment] = home.Work / sourceName;
    View.Fields[TMailerField::Edit2] = newName;
  }
  void SendTo(int port) {
    Form.SendPort = port;
    Form.btnSendMailClick();
  }
  TInterleavingView View;
  TMailerForm Form;
};

// The send-fault suites' own home and files.
class SendFaultsTest : public testing::Test {
protected:
  TTestHome Home;
  TTestFiles Files;
};
