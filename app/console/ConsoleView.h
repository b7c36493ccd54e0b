// The view of the send command on a terminal: the fields come from the command line, the
// status and failure lines go to standard output as they happen (oldest first), dialog
// texts to standard error after their title. Terminal texts are UTF-8, converted here.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "MailerView.h"

class TMailerForm;

class TConsoleView : public TMailerView {
public:
  // Texts given in UTF-8 are converted into the logic's code page.
  TConsoleView(FILE* out, FILE* err, FILE* in);

  TMailerForm* Form = nullptr;
  bool AnswerYes = false;  // --yes

  void SetUtf8Field(TMailerField field, const std::string& utf8);
  void SetUtf8Body(const std::string& utf8);
  void AddUtf8BlindCopyLine(const std::string& utf8);

  std::string FieldText(TMailerField field) override;
  void SetFieldText(TMailerField field, const std::string& text) override;
  std::string BodyText() override;
  void ClearBody() override;
  int32_t BlindCopyLineCount() override;
  std::string BlindCopyLine(int32_t index) override;
  void ClearBlindCopies() override;
  void ClearStatus() override {}
  void InsertStatusLine(const std::string& text) override;
  void SetBusyPanelVisible(bool) override {}
  void FocusField(TMailerField) override {}
  void ClickStagingButton() override;
  std::optional<std::string> RunFilePicker(const std::string&) override { return std::nullopt; }
  void SetMessageText(const std::string& title, const std::string& text) override;
  void ShowMessageDialog() override;
  void SetQuestionText(const std::string& title, const std::string& text) override;
  void ShowQuestionDialog() override;

private:
  void WriteLines(FILE* stream, const std::string& ansi);

  FILE* Out;
  FILE* Err;
  FILE* In;
  std::map<TMailerField, std::string> Fields;
  std::vector<std::string> BodyLines;
  std::vector<std::string> BlindCopyLines;
  std::string MessageTitle, MessageText, QuestionTitle, QuestionText;
};
