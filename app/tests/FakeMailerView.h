// A view of the main window in memory, for driving TMailerForm without a toolkit. It keeps
// the fields' texts, the memos' texts, the status box lines (top first), what the dialogs
// were asked to show, and answers the yes/no dialog as the test tells it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "MailerForm.h"
#include "MailerText.h"
#include "MailerView.h"
#include "PsPlatformFiles.h"
#include "PsStreams.h"

class TFakeMailerView : public TMailerView {
public:
  struct TDialog {
    std::string Title;
    std::string Text;
  };

  TMailerForm* Form = nullptr;
  std::map<TMailerField, std::string> Fields;
  std::string BodyMemo;   // typed with LF or CR LF line breaks
  std::string BccMemo;
  std::vector<std::string> Status{MailerText(TMailerText::StatusStart), ""};
  bool PanelVisible = false;
  std::vector<bool> PanelShownAt;  // every show or hide, in order
  TMailerField Focus = TMailerField::ledHost;
  int FocusMoves = 0;
  std::vector<TDialog> Messages;
  std::vector<TDialog> Questions;
  TDialog PreparedMessage;
  TDialog PreparedQuestion;
  // "E" presses "Evet", "H" presses "Hayır", anything else closes the dialog otherwise.
  std::string Answer = "E";
  std::optional<std::string> PickerChoice;
  std::vector<std::string> PickerPresets;
  std::optional<std::string> PasswordAnswer;  // nothing: the password dialog is cancelled
  std::vector<std::string> PasswordAsks;      // the user of every ask

  // The fields a send needs, filled for a loopback server.
  void FillRequiredFields() {
    Fields[TMailerField::ledHost] = "127.0.0.1";
    Fields[TMailerField::ledFrom] = "ben@ornek.test";
    Fields[TMailerField::ledTo] = "sen@ornek.test";
    Fields[TMailerField::ledSubject] = "Konu";
  }

  std::string FieldText(TMailerField field) override { return Fields[field]; }
  void SetFieldText(TMailerField field, const std::string& text) override { Fields[field] = text; }
  std::string BodyText() override { return JoinLines(SplitLines(BodyMemo), "\r\n"); }
  void ClearBody() override { BodyMemo.clear(); }
  int32_t BlindCopyLineCount() override { return static_cast<int32_t>(SplitLines(BccMemo).size()); }
  std::string BlindCopyLine(int32_t index) override { return SplitLines(BccMemo).at(static_cast<size_t>(index)); }
  void ClearBlindCopies() override { BccMemo.clear(); }
  void ClearStatus() override { Status.clear(); }
  void InsertStatusLine(const std::string& text) override {
    const std::vector<std::string> lines = SplitLines(text);
    Status.insert(Status.begin(), lines.begin(), lines.end());
  }
  void SetBusyPanelVisible(bool visible) override {
    PanelVisible = visible;
    PanelShownAt.push_back(visible);
  }
  void FocusField(TMailerField field) override {
    Focus = field;
    ++FocusMoves;
  }
  void ClickStagingButton() override { Form->BitBtn1Click(); }
  std::optional<std::string> RunFilePicker(const std::string& initialFileName) override {
    PickerPresets.push_back(initialFileName);
    return PickerChoice;
  }
  std::optional<std::string> AskPassword(const std::string& user) override {
    PasswordAsks.push_back(user);
    return PasswordAnswer;
  }
  void SetMessageText(const std::string& title, const std::string& text) override { PreparedMessage = {title, text}; }
  void ShowMessageDialog() override { Messages.push_back(PreparedMessage); }
  void SetQuestionText(const std::string& title, const std::string& text) override { PreparedQuestion = {title, text}; }
  void ShowQuestionDialog() override {
    Questions.push_back(PreparedQuestion);
    Form->ConfirmAnswer = "H";  // the dialog's FormShow
    if (Answer == "E") Form->ConfirmAnswer = "E";
  }
};

// The platform's files with the executable's path set by the test, and a copy that can be
// made to fail, watched between its blocks, or followed by another step.
class TTestFiles : public TPlatformFiles {
public:
  explicit TTestFiles(std::string executablePath = "/nonexistent/postaci") : Executable(std::move(executablePath)) {}

  std::string Executable;
  std::string UserFolder;
  bool FailCopies = false;
  // Set: runs at every ask of a copy whether to stop (1 the first), on the copying thread,
  // before the caller's own ask; true stops the copy there, as a failing disk would.
  std::function<bool(int ask)> AtCopyAsk;
  // Set: runs once, right after the next copy was made, on the thread that made it.
  std::function<void()> AfterCopy;
  int Copies = 0;
  int Reads = 0;         // bounded reads of whole files
  int Replacements = 0;  // atomic replacements of whole files

  std::string ExecutablePath() override { return Executable; }
  std::string HomeFolder() override { return Real().HomeFolder(); }
  // UserFolder, or the executable's folder when it is empty (a test's files stay together).
  std::string UserSettingsFolder() override {
    return !UserFolder.empty() ? UserFolder : std::filesystem::path(Executable).parent_path().string();
  }
  char PathSeparator() override { return Real().PathSeparator(); }
  bool FileExists(const std::string& path) override { return Real().FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return Real().DirectoryExists(path); }
  bool CreateFolder(const std::string& path) override { return Real().CreateFolder(path); }
  std::unique_ptr<TPsStream> StageCopy(const std::string& source, const std::string& target,
                                       const TStopAsked& stopAsked) override {
    ++Copies;
    if (FailCopies) return nullptr;
    int asks = 0;
    std::unique_ptr<TPsStream> copy = Real().StageCopy(source, target, [&] {
      return (AtCopyAsk && AtCopyAsk(++asks)) || StopAsked(stopAsked);
    });
    if (AfterCopy) std::exchange(AfterCopy, nullptr)();
    return copy;
  }
  TBoundedRead ReadBoundedFile(const std::string& path, std::string& content, int64_t maxBytes) override {
    ++Reads;
    return Real().ReadBoundedFile(path, content, maxBytes);
  }
  void WriteFileAtomically(const std::string& path, const std::string& content) override {
    ++Replacements;
    Real().WriteFileAtomically(path, content);
  }
  void ReplaceFileThrough(const std::string& path, const std::function<void(TPsStream&)>& write) override {
    Real().ReplaceFileThrough(path, write);
  }
  std::string NativePath(const std::string& path) override { return Real().NativePath(path); }

private:
  static TPlatformFiles& Real() { return DefaultPlatformFiles(); }
};
