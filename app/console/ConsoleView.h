// The view of the send command on a terminal: the fields come from the command line, the
// status and failure lines go to standard output as they happen (oldest first), dialog
// texts to standard error after their title. Terminal texts are UTF-8, converted here.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "MailerView.h"

class TMailerForm;

// The text (code page 1254) as the terminal may show it, in UTF-8: every control character
// but TAB written as "^" and a letter ("^[" for ESC, "^@" for NUL, "^?" for DEL), so text
// from outside (a server's reply, a file name) cannot drive the terminal, and a NUL byte no
// longer cuts it. Line breaks are the caller's: give it one line at a time.
std::string TerminalText(std::string_view ansi);
// Writes the text and a line end in full (NUL bytes included).
void WriteTerminalLine(FILE* stream, std::string_view ansi);

// UTF-8 to the logic's code page, false when a character would be lost ("?" in its place).
bool Utf8ToAnsiExactly(const std::string& utf8, std::string& ansi);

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
  // The progress line on standard error, redrawn in place, only on a terminal and for a
  // message over ProgressFloorBytes; nothing otherwise, so scripts see today's output.
  void ShowSendProgress(const TSendProgress& progress) override;
  void ShowSendPhase(TSendPhase phase) override;
  static constexpr int64_t ProgressFloorBytes = 1024 * 1024;
  bool ProgressOnTerminal = false;  // standard error is a terminal (set by the caller)

private:
  void WriteLines(FILE* stream, const std::string& ansi);
  void EndProgressLine();
  bool ProgressDrawn = false;

  FILE* Out;
  FILE* Err;
  FILE* In;
  std::map<TMailerField, std::string> Fields;
  std::vector<std::string> BodyLines;
  std::vector<std::string> BlindCopyLines;
  std::string MessageTitle, MessageText, QuestionTitle, QuestionText;
};
