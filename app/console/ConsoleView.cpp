/*
 * Stands in for the window: it keeps the field, body and blind-copy texts in memory and writes
 * status lines, dialogs and progress to the streams it was given. Texts are converted from UTF-8
 * to the logic's code page on the way in and back on the way to the terminal. Dialogs take two
 * steps, first the text is set and then it is shown, and a question's answer goes back through
 * Form->ConfirmAnswer. Form must therefore be set before a question is shown or the staging button
 * is clicked.
 */
#include "ConsoleView.h"

#include "PsTerminal.h"

#include "PsCodePage.h"
#include "MailerForm.h"
#include "MailerText.h"

std::string TerminalText(std::string_view ansi) {
  std::string shown;
  shown.reserve(ansi.size());
  for (char c : ansi) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      shown += '^';
      // Flipping bit 0x40 gives the caret letter: ESC 0x1B becomes 0x5B, "[", and DEL 0x7F becomes
      // 0x3F, "?".
      shown += static_cast<char>(byte ^ 0x40);
    } else {
      shown += c;
    }
  }
  return AnsiToUtf8(shown);
}

void WriteTerminalLine(FILE* stream, std::string_view ansi) {
  const std::string shown = TerminalText(ansi) + "\n";
  std::fwrite(shown.data(), 1, shown.size(), stream);
}

bool Utf8ToAnsiExactly(const std::string& utf8, std::string& ansi) {
  ansi = Utf8ToAnsi(utf8);
  return AnsiToUtf8(ansi) == utf8;
}

TConsoleView::TConsoleView(FILE* out, FILE* err, FILE* in) : Out(out), Err(err), In(in) {}

void TConsoleView::SetUtf8Field(TMailerField field, const std::string& utf8) { Fields[field] = Utf8ToAnsi(utf8); }

void TConsoleView::SetUtf8Body(const std::string& utf8) { BodyLines = SplitLines(Utf8ToAnsi(utf8)); }

// One value is one memo line, as typed: a line break in it stays, and the form refuses it.
void TConsoleView::AddUtf8BlindCopyLine(const std::string& utf8) { BlindCopyLines.push_back(Utf8ToAnsi(utf8)); }

// A field that was never set reads as empty; the lookup adds it to the map.
std::string TConsoleView::FieldText(TMailerField field) { return Fields[field]; }

void TConsoleView::SetFieldText(TMailerField field, const std::string& text) { Fields[field] = text; }

std::string TConsoleView::BodyText() { return JoinLines(BodyLines, "\r\n"); }

void TConsoleView::ClearBody() { BodyLines.clear(); }

int32_t TConsoleView::BlindCopyLineCount() { return static_cast<int32_t>(BlindCopyLines.size()); }

// An index out of range throws std::out_of_range, a negative one too, since the cast makes it
// huge.
std::string TConsoleView::BlindCopyLine(int32_t index) { return BlindCopyLines.at(static_cast<size_t>(index)); }

void TConsoleView::ClearBlindCopies() { BlindCopyLines.clear(); }

void TConsoleView::WriteLines(FILE* stream, const std::string& ansi) {
  const std::vector<std::string> lines = SplitLines(ansi);
  for (const std::string& line : lines) WriteTerminalLine(stream, line);
  // A text that splits into no lines still prints one line end.
  if (lines.empty()) std::fputc('\n', stream);
  std::fflush(stream);
}

void TConsoleView::InsertStatusLine(const std::string& text) {
  // Without this the status text would continue on the drawn progress line when both streams show
  // on one terminal.
  EndProgressLine();
  WriteLines(Out, text);
}

void TConsoleView::ShowSendProgress(const TSendProgress& progress) {
  if (!ProgressOnTerminal || progress.Total <= ProgressFloorBytes) return;
  // The carriage return goes back to the first column, and the escape sequence erases what a
  // longer earlier text left behind.
  std::fprintf(Err, "\r%s\x1b[K", progress.Text().c_str());
  std::fflush(Err);
  ProgressDrawn = true;
}

void TConsoleView::ShowSendPhase(TSendPhase phase) {
  if (phase == TSendPhase::spIdle) EndProgressLine();
}

// The drawn line stays on screen; what follows starts on the next line.
void TConsoleView::EndProgressLine() {
  if (!ProgressDrawn) return;
  std::fputs("\n", Err);
  std::fflush(Err);
  ProgressDrawn = false;
}

void TConsoleView::ClickStagingButton() { Form->BitBtn1Click(); }

void TConsoleView::SetMessageText(const std::string& title, const std::string& text) {
  MessageTitle = title;
  MessageText = text;
}

void TConsoleView::ShowMessageDialog() { WriteLines(Err, MessageTitle + ": " + MessageText); }

void TConsoleView::SetQuestionText(const std::string& title, const std::string& text) {
  QuestionTitle = title;
  QuestionText = text;
}

// "E" only for --yes, or for a yes typed on the terminal; without a terminal the answer is "H".
void TConsoleView::ShowQuestionDialog() {
  // The refusal is set first, so that each early return below leaves it standing.
  Form->ConfirmAnswer = "H";
  if (AnswerYes) {
    Form->ConfirmAnswer = "E";
    return;
  }
  if (!IsTerminal(In)) return;
  std::fprintf(Err, "%s: %s[E/H] ", TerminalText(QuestionTitle).c_str(), TerminalText(QuestionText).c_str());
  std::fflush(Err);
  char line[256];
  // End of input or a read error counts as a refusal. A line that was read still carries its line
  // break, which the exact comparisons below would not match.
  if (std::fgets(line, sizeof line, In) == nullptr) return;
  const std::string answer = TrimText(Utf8ToAnsi(line));
  if (answer == "E" || answer == "e" || answer == "Evet" || answer == "evet") Form->ConfirmAnswer = "E";
}
