/*
 * Builds the mail form's window and acts as the view that TMailerForm works through. The
 * constructor creates the window, its controls and labels, then the form, whose handlers are
 * reached from button clicks, the first showing and closing. In the other direction the view
 * methods read and write the controls, converting text between UTF-16 and code page 1254 bytes.
 * The message and question dialogs are lent later through SetDialogs; calls on them before that do
 * nothing. Sending blocks the event loop, so the status and busy displays repaint at once.
 */
#include "MailerWindowWin32.h"

#include <utility>
#include <vector>

#include "MailerForm.h"
#include "MailerText.h"
#include "MesajDialogsWin32.h"

namespace {

enum TControlId {
  idLedHost = 101, idLedFrom, idLedTo, idBtnSendMail, idStatusMemo, idMemo2, idLedAttachment, idBtnAttachment,
  idBody, idLedSubject, idEdit2, idBitBtn1, idLabel, idPanel4, idBtnSettings
};

// Only the system menu: no minimise or maximise box, a fixed border.
constexpr DWORD MainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

// The two columns, each a panel with a lowered bevel; controls lie at offsets inside them.
constexpr RECT LeftPanel{8, 8, 193, 614};
// The last two numbers are a width and a height, not a right and bottom edge: this panel runs from
// x 209 to 740. Layout rectangles keep this form until Bounds converts them for drawing.
constexpr RECT RightPanel{209, 8, 531, 614};

// Shifts an offset inside a panel to window coordinates and leaves the size alone: In(LeftPanel,
// 8, 22, 177, 22) gives {16, 30, 177, 22}.
RECT In(const RECT& panel, int left, int top, int width, int height) {
  return RECT{panel.left + left, panel.top + top, width, height};
}

RECT Bounds(const RECT& r) { return RECT{r.left, r.top, r.left + r.right, r.top + r.bottom}; }

// The decorative picture: a letter with a red seal.
void DrawLetter(HDC dc, const RECT& area) {
  // The width alone sets the scale, so the area is taken as square. With 84 the letter runs from
  // 18 to 65 pixels below the area's top, the fold meets at 43 and the seal's radius is 5; integer
  // division rounds down.
  const int size = area.right;
  const RECT letter{area.left + 4, area.top + size * 22 / 100, area.left + size - 4, area.top + size * 78 / 100};
  const HPEN pen = ::CreatePen(PS_SOLID, 2, clMaroon);
  const HBRUSH paper = ::CreateSolidBrush(RGB(255, 250, 235));
  // The previous pen and brush are kept because GDI objects must be out of the device context
  // before DeleteObject can free them; they are selected back before the deletions.
  const HGDIOBJ oldPen = ::SelectObject(dc, pen);
  const HGDIOBJ oldBrush = ::SelectObject(dc, paper);
  ::Rectangle(dc, letter.left, letter.top, letter.right, letter.bottom);
  const int foldY = letter.top + (letter.bottom - letter.top) * 55 / 100;
  const int middle = (letter.left + letter.right) / 2;
  ::MoveToEx(dc, letter.left, letter.top, nullptr);
  ::LineTo(dc, middle, foldY);
  ::LineTo(dc, letter.right, letter.top);
  const HBRUSH seal = ::CreateSolidBrush(clRed);
  ::SelectObject(dc, seal);
  ::SelectObject(dc, ::GetStockObject(NULL_PEN));
  const int r = size * 7 / 100;
  ::Ellipse(dc, middle - r, foldY - r, middle + r, foldY + r);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(seal);
  ::DeleteObject(paper);
  ::DeleteObject(pen);
}

// The settings button never keeps the focus: it hands it straight back to the control that
// had it, so a click or Alt+A leaves the keyboard where it was.
LRESULT CALLBACK NoFocusProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<HWND>(wParam);
  // For WM_SETFOCUS wParam is the window that lost the focus. It is null when the focus came from
  // another program's window; the button then takes the message normally, since there is nothing
  // to hand back to.
  if (message == WM_SETFOCUS && previous != nullptr && ::IsWindow(previous)) {
    ::SetFocus(previous);
    return 0;
  }
  return CallOwnProcedure(button, message, wParam, lParam);
}

}  // namespace

TMailerWindow::TMailerWindow(TPlatformFiles& files) {
  // The order matters: controls need the window as their parent, and FormCreate may use the view,
  // so the controls must exist by then.
  CreateCentred(L"TMailerForm", FromUtf8("         E - Mail Gönderme Programı"), MainStyle, 749, 630,
                FormBrush.Get(), nullptr);
  CreateControls();
  CreateLabels();
  MailerForm = std::make_unique<TMailerForm>(*this, files);
  MailerForm->FormCreate();
}

TMailerWindow::~TMailerWindow() = default;

HWND TMailerWindow::Edit(const RECT& bounds, int id, DWORD style, HFONT font) {
  // A passed style replaces the header's default ES_AUTOHSCROLL rather than adding to it, so a
  // multiline box without that flag wraps its lines.
  return CreateControl(Window, L"EDIT", L"", WS_VISIBLE | WS_TABSTOP | style, bounds, id,
                       font != nullptr ? font : FormFont.Get(), WS_EX_CLIENTEDGE);
}

HWND TMailerWindow::Label(const std::wstring& caption, const RECT& bounds, COLORREF color, HFONT font) {
  const HWND label = CreateControl(Window, L"STATIC", caption, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, bounds, idLabel, font);
  LabelColors[label] = color;
  return label;
}

// Created in the keyboard order: ledHost, ledFrom, ledTo, btnSendMail, StatusMemo, Memo2,
// ledAttachment, btnAttachment, Body, ledSubject, Edit2.
void TMailerWindow::CreateControls() {
  const RECT& l = LeftPanel;
  const RECT& r = RightPanel;
  ledHost = Edit(In(l, 8, 22, 177, 22), idLedHost);
  ledFrom = Edit(In(l, 8, 66, 177, 22), idLedFrom);
  ledTo = Edit(In(l, 8, 110, 177, 22), idLedTo);
  btnSendMail = CreateControl(Window, L"BUTTON", FromUtf8("Mail Gönder"), WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                              In(l, 8, 298, 177, 32), idBtnSendMail, BoldFont.Get());
  StatusMemo = Edit(In(l, 8, 338, 177, 268), idStatusMemo, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | ES_AUTOVSCROLL,
                    BoldFont.Get());
  ::SetWindowTextW(StatusMemo, (FromAnsi(MailerText(TMailerText::StatusStart)) + L"\r\n").c_str());
  Memo2 = Edit(In(l, 8, 158, 177, 118), idMemo2,
               ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL);
  ledAttachment = Edit(In(r, 8, 22, 380, 22), idLedAttachment);
  btnAttachment = CreateControl(Window, L"BUTTON", L". . .", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                In(r, 394, 21, 34, 24), idBtnAttachment, FormFont.Get());
  Body = Edit(In(r, 8, 180, 515, 426), idBody, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | ES_AUTOVSCROLL);
  ledSubject = Edit(In(r, 8, 132, 515, 22), idLedSubject, ES_AUTOHSCROLL, BoldFont.Get());
  Edit2 = Edit(In(r, 8, 68, 420, 22), idEdit2);
  BitBtn1 = CreateControl(Window, L"BUTTON", FromUtf8("BANKA DİSKETİ HAZIRLA"), BS_PUSHBUTTON,
                          In(r, 8, 8, 180, 25), idBitBtn1, FormFont.Get());
  btnSettings = CreateControl(Window, L"BUTTON", L"&Ayarlar", WS_VISIBLE | BS_PUSHBUTTON, In(l, 133, 3, 52, 19),
                              idBtnSettings, SmallFont.Get());
  Subclass(btnSettings, NoFocusProcedure);
  // The busy notice lies over the upper part of the body box.
  Panel4 = CreateControl(Window, L"STATIC", FromAnsi(MailerText(TMailerText::BusyNotice)),
                         SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, In(r, 24, 200, 483, 64), idPanel4, BusyFont.Get(),
                         WS_EX_DLGMODALFRAME);
  ::SetWindowPos(Panel4, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TMailerWindow::CreateLabels() {
  const RECT& l = LeftPanel;
  const RECT& r = RightPanel;
  Label(L"Host (SMTP server)", In(l, 8, 6, 122, 16), clPurple, LabelFont.Get());  // left of btnSettings
  Label(L"Kimden", In(l, 8, 50, 177, 16), clPurple, LabelFont.Get());
  Label(FromUtf8("Kime Gönderilecek"), In(l, 8, 94, 177, 16), clPurple, LabelFont.Get());
  Label9 = Label(FromUtf8("Mailin Gönd. Adres ( BCC ) :"), In(l, 8, 140, 177, 16), clPurple, BoldFont.Get());
  Label11 = Label(FromUtf8("(E-Mail adreslerini alt alta yazınız.)"), In(l, 8, 278, 177, 14), clRed,
                  NoteFont.Get());
  Label(FromUtf8("Gönderilecek Dosyayı Ekleyiniz"), In(r, 8, 6, 380, 16), clPurple, LabelFont.Get());
  Label3 = Label(FromUtf8("Dosya nın Yeni Adı (Değiştirmek isterseniz) "), In(r, 8, 52, 420, 16),
                 clMaroon, LabelFont.Get());
  Label4 = Label(FromUtf8("( Dosya Adı Değiştirilecekse Yeni Adını Yazınız.)"),
                 In(r, 8, 92, 420, 16), clMaroon, ItalicFont.Get());
  Label(L"Konu", In(r, 8, 116, 515, 16), clPurple, LabelFont.Get());
  Label2 = Label(L"Not , Mesaj ekleyebilirsiniz.", In(r, 8, 162, 515, 16), clPurple, LabelFont.Get());
}

void TMailerWindow::Paint() {
  PAINTSTRUCT paint{};
  // BeginPaint also marks the window as painted; without it WM_PAINT would keep coming.
  // WS_CLIPCHILDREN in MainStyle keeps this drawing off the controls.
  const HDC dc = ::BeginPaint(Window, &paint);
  for (const RECT& panel : {LeftPanel, RightPanel}) {
    RECT edge = Bounds(panel);
    ::DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
  }
  DrawLetter(dc, In(RightPanel, 440, 6, 84, 84));
  ::EndPaint(Window, &paint);
}

LRESULT TMailerWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      const auto control = reinterpret_cast<HWND>(lParam);
      // The notice needs its own background brush and black text. Windows uses the returned brush
      // without taking ownership, so the brushes are members that live as long as the window
      // object.
      if (control == Panel4) {
        ::SetBkColor(dc, clYellow);
        ::SetTextColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(BusyBrush.Get());
      }
      const auto color = LabelColors.find(control);
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, color != LabelColors.end() ? color->second : RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(FormBrush.Get());
    }
    case WM_CTLCOLOREDIT:
      if (reinterpret_cast<HWND>(lParam) == StatusMemo) ::SetTextColor(reinterpret_cast<HDC>(wParam), kStatusTextColor);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    case WM_ACTIVATE:
      // When the focus was put back, the message ends here: Windows' default handling of
      // activation would move the focus to the window itself.
      if (Activated(LOWORD(wParam) != WA_INACTIVE)) return 0;
      break;
    case WM_SHOWWINDOW:
      if (wParam != FALSE && !Shown) FirstShow();
      break;
    case WM_COMMAND:
      // Menu and accelerator commands carry a zero lParam, controls their handle.
      // ClickStagingButton therefore passes BitBtn1's handle to get through this test.
      if (lParam != 0 && HIWORD(wParam) == BN_CLICKED) Command(LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefaultHandling(message, wParam, lParam);
}

void TMailerWindow::Command(int id) {
  switch (id) {
    case idBtnSendMail: return RunReporting([this] { MailerForm->btnSendMailClick(); });
    case idBtnAttachment: return RunReporting([this] { MailerForm->btnAttachmentClick(); });
    case idBtnSettings: return RunReporting([this] { OpenSettings(); });
    case idBitBtn1:
      // The staging routine runs inside the send command: its failure is carried past the
      // click and thrown again in ClickStagingButton.
      try {
        // An exception must not unwind through SendMessageW and the window procedure, so it is
        // parked as an exception_ptr, which keeps its type.
        MailerForm->BitBtn1Click();
      } catch (...) {
        StagingFailure = std::current_exception();
      }
      return;
    default: return;
  }
}

// Leaving the window remembers its focused control and coming back gives it the focus again,
// as dialogs do: after a dialog closes the keyboard is where it was.
bool TMailerWindow::Activated(bool active) {
  if (!active) {
    const HWND focused = ::GetFocus();
    LastFocus = ::IsChild(Window, focused) ? focused : nullptr;
    return false;
  }
  if (LastFocus == nullptr || !::IsWindow(LastFocus)) return false;
  ::SetFocus(LastFocus);
  return true;
}

void TMailerWindow::FirstShow() {
  // Set before FormShow runs, so that neither a failure there nor a further WM_SHOWWINDOW makes it
  // run again.
  Shown = true;
  ::SetFocus(ledHost);
  RunReporting([this] { MailerForm->FormShow(); });
}

// A settings file that cannot be written is reported by the error report. The window stays
// open the first time, so nothing typed is lost and the user can retry; a second failed
// attempt closes it anyway, so the user is never locked in.
void TMailerWindow::Close() {
  // saved turns true only if FormClose returns without throwing. First failure: saved and
  // SaveFailed are both false, the window stays and SaveFailed becomes true. Second failure:
  // SaveFailed is true and the window goes.
  bool saved = false;
  RunReporting([&] {
    MailerForm->FormClose();
    saved = true;
  });
  if (saved || SaveFailed) ::DestroyWindow(Window);
  // Runs after DestroyWindow has already delivered WM_DESTROY, so this object must not be deleted
  // from that message.
  SaveFailed = !saved;
}

void TMailerWindow::SetDialogs(TFrmMesaj& message, TFrmMesajYN& question) {
  FrmMesaj = &message;
  FrmMesajYN = &question;
}

// Answers null for the three memos, which makes FieldText return an empty string and SetFieldText
// do nothing for them; they have their own methods.
HWND TMailerWindow::LineEditOf(TMailerField field) {
  switch (field) {
    case TMailerField::ledHost: return ledHost;
    case TMailerField::ledFrom: return ledFrom;
    case TMailerField::ledTo: return ledTo;
    case TMailerField::ledSubject: return ledSubject;
    case TMailerField::ledAttachment: return ledAttachment;
    case TMailerField::Edit2: return Edit2;
    case TMailerField::Body:
    case TMailerField::Memo2:
    case TMailerField::StatusMemo: return nullptr;
  }
  return nullptr;
}

HWND TMailerWindow::ControlOf(TMailerField field) {
  switch (field) {
    case TMailerField::Body: return Body;
    case TMailerField::Memo2: return Memo2;
    case TMailerField::StatusMemo: return StatusMemo;
    default: return LineEditOf(field);
  }
}

std::string TMailerWindow::FieldText(TMailerField field) {
  const HWND edit = LineEditOf(field);
  return edit != nullptr ? ToAnsi(WindowText(edit)) : std::string();
}

void TMailerWindow::SetFieldText(TMailerField field, const std::string& text) {
  if (const HWND edit = LineEditOf(field)) ::SetWindowTextW(edit, FromAnsi(text).c_str());
}

std::vector<std::string> TMailerWindow::LinesOf(HWND memo) { return SplitLines(ToAnsi(WindowText(memo))); }

std::string TMailerWindow::BodyText() { return JoinLines(LinesOf(Body), "\r\n"); }

void TMailerWindow::ClearBody() { ::SetWindowTextW(Body, L""); }

// The memo is read and split afresh on each call, so an index from an earlier count holds only
// while the text is unchanged.
int32_t TMailerWindow::BlindCopyLineCount() { return static_cast<int32_t>(LinesOf(Memo2).size()); }

std::string TMailerWindow::BlindCopyLine(int32_t index) {
  const std::vector<std::string> lines = LinesOf(Memo2);
  // With three lines the indexes 0 to 2 give text; -1 and 3 give an empty string.
  return index >= 0 && static_cast<size_t>(index) < lines.size() ? lines[static_cast<size_t>(index)] : std::string();
}

void TMailerWindow::ClearBlindCopies() { ::SetWindowTextW(Memo2, L""); }

void TMailerWindow::ClearStatus() {
  ::SetWindowTextW(StatusMemo, L"");
  ::UpdateWindow(StatusMemo);
}

// The line goes on top, with CR LF inside it kept as line breaks; shown at once, since the
// send blocks the event loop.
void TMailerWindow::InsertStatusLine(const std::string& text) {
  // Inserting "A" and then "B" leaves "B" above "A". The whole text is rewritten, so the caret is
  // then set to the start and scrolled into view to show the newest line.
  const std::wstring shown = FromAnsi(text) + L"\r\n" + WindowText(StatusMemo);
  ::SetWindowTextW(StatusMemo, shown.c_str());
  ::SendMessageW(StatusMemo, EM_SETSEL, 0, 0);
  ::SendMessageW(StatusMemo, EM_SCROLLCARET, 0, 0);
  ::UpdateWindow(StatusMemo);
}

void TMailerWindow::SetBusyPanelVisible(bool visible) {
  ::ShowWindow(Panel4, visible ? SW_SHOW : SW_HIDE);
  if (visible) ::UpdateWindow(Panel4);
  else ::UpdateWindow(Body);
}

void TMailerWindow::FocusField(TMailerField field) {
  if (const HWND control = ControlOf(field)) ::SetFocus(control);
}

void TMailerWindow::ClickStagingButton() {
  // Cleared first, so a failure left by an earlier click isn't taken for this one.
  StagingFailure = nullptr;
  ::SendMessageW(Window, WM_COMMAND, MAKEWPARAM(idBitBtn1, BN_CLICKED), reinterpret_cast<LPARAM>(BitBtn1));
  // SendMessageW returns after the click has been handled, so the outcome is known here. exchange
  // empties the member before the throw, so the failure is delivered once.
  if (StagingFailure) std::rethrow_exception(std::exchange(StagingFailure, nullptr));
}

// The preset is the staging folder and the pattern ("C:\dokumler\*.txt"): the picker opens
// on the folder listing the text files. The filter has that one pattern, no description.
std::optional<std::string> TMailerWindow::RunFilePicker(const std::string& initialFileName) {
  const std::wstring preset = FromAnsi(initialFileName);
  // The part after the last backslash: "*.txt" in the example. Without a backslash find_last_of
  // gives npos, and npos + 1 wraps to 0, so the whole string is the pattern.
  const std::wstring pattern = preset.substr(preset.find_last_of(L'\\') + 1);
  const std::optional<std::wstring> chosen = PickExistingFile(Window, pattern + L'\0' + pattern + L'\0', preset);
  if (!chosen) return std::nullopt;
  return ToAnsi(*chosen);
}

void TMailerWindow::SetMessageText(const std::string& title, const std::string& text) {
  if (FrmMesaj) FrmMesaj->SetText(title, text);
}

void TMailerWindow::ShowMessageDialog() {
  if (FrmMesaj) FrmMesaj->ShowModal(Window);
}

void TMailerWindow::SetQuestionText(const std::string& title, const std::string& text) {
  if (FrmMesajYN) FrmMesajYN->SetText(title, text);
}

void TMailerWindow::ShowQuestionDialog() {
  if (FrmMesajYN) FrmMesajYN->ShowModal(Window);
}

void TMailerWindow::OpenSettings() {
  FrmAyarlar.Load(MailerForm->SmtpSettings());
  // The hidden dialog's controls still hold the entries after it closes. TakePassword gives no
  // value when the field was left empty, so the form can tell no entry from a new password.
  if (FrmAyarlar.ShowModal(Window)) MailerForm->SetSmtpSettings(FrmAyarlar.Settings(), FrmAyarlar.TakePassword());
  else FrmAyarlar.TakePassword();  // nothing typed stays in the hidden dialog
}

std::optional<std::string> TMailerWindow::AskPassword(const std::string& user) { return FrmParola.Ask(Window, user); }
