// One window's send command in memory, for the send-fault suites: its own view, fields and
// source file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerForm.h"
#include "PsTempFolder.h"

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
  TFakeMailerView View;
  TMailerForm Form;
};

// The send-fault suites' own home and files.
class SendFaultsTest : public testing::Test {
protected:
  TTestHome Home;
  TTestFiles Files;
};
