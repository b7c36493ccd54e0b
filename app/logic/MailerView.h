// What the window's logic needs from the window: the view interface of the main window.
// Every operation acts at once, on the caller's thread. Texts are code page 1254 bytes;
// the view converts at its boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "SendProgress.h"
#include "SendWorker.h"

// The controls the logic names.
enum class TMailerField { ledHost, ledFrom, ledTo, ledSubject, ledAttachment, Edit2, Body, Memo2, StatusMemo };

class TMailerView {
public:
  virtual ~TMailerView() = default;

  // 1. The text of a one-line field (ledHost, ledFrom, ledTo, ledSubject, ledAttachment, Edit2).
  virtual std::string FieldText(TMailerField field) = 0;
  virtual void SetFieldText(TMailerField field, const std::string& text) = 0;

  // 2. The whole text of Body, its lines joined with CR LF; clearing it.
  virtual std::string BodyText() = 0;
  virtual void ClearBody() = 0;

  // 3. The lines of Memo2, counted as the Windows memo control counts them (an empty memo
  //    has no lines; a final line break adds no empty line); clearing it.
  virtual int32_t BlindCopyLineCount() = 0;
  virtual std::string BlindCopyLine(int32_t index) = 0;
  virtual void ClearBlindCopies() = 0;

  // 4. StatusMemo: clearing it; inserting a text as its first line, shown at once (a text
  //    holding CR LF shows as several lines).
  virtual void ClearStatus() = 0;
  virtual void InsertStatusLine(const std::string& text) = 0;

  // 5. Showing or hiding Panel4, repainted at once.
  virtual void SetBusyPanelVisible(bool visible) = 0;

  // 6. Moving the keyboard focus to a control.
  virtual void FocusField(TMailerField field) = 0;

  // 7. The click of the hidden button BitBtn1, which runs the staging routine.
  virtual void ClickStagingButton() = 0;

  // 8. The file picker opened with an initial file name; the chosen path, or nothing when
  //    the user cancels.
  virtual std::optional<std::string> RunFilePicker(const std::string& initialFileName) = 0;

  // 9. The message dialog and the yes/no dialog: preparing their caption and text, and
  //    showing them modally (the call returns when the dialog closes). The yes/no dialog
  //    leaves its answer in the form's ConfirmAnswer.
  virtual void SetMessageText(const std::string& title, const std::string& text) = 0;
  virtual void ShowMessageDialog() = 0;
  virtual void SetQuestionText(const std::string& title, const std::string& text) = 0;
  virtual void ShowQuestionDialog() = 0;

  // 10. The password (UTF-8) of the login as user, asked once (the answer is not shown);
  //     nothing when the user cancels. A view that cannot ask gives nothing.
  virtual std::optional<std::string> AskPassword(const std::string& /*user*/) { return std::nullopt; }

  // 11. The send runs on a worker thread. A view with an event loop gives a queue: each
  //     task handed to it runs on the window's thread, in the order handed over (a queued
  //     signal, a posted message); the call comes from any thread and never waits. A view
  //     without one gives none: the form then runs the tasks itself while it waits for the
  //     send to end, and its send command returns when the send has ended.
  virtual std::function<void(TSendWorker::TTask)> WindowThreadQueue() { return {}; }

  // 12. The send's phase: from spCancellable on the fields and the other commands take no
  //     click or key; the send command reads "İptal" and cancels (Escape too); in
  //     spCommitted it is disabled; spIdle gives everything back as it was.
  virtual void ShowSendPhase(TSendPhase /*phase*/) {}

  // 13. The upload's progress in Panel4 (a bar and the line); hiding Panel4 hides it.
  virtual void ShowSendProgress(const TSendProgress& /*progress*/) {}
};
