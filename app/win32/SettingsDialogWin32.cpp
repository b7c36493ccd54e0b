/*
 * Implements the settings dialog and the password prompt on a shared base for modal input.
 * ShowModal resets the result, runs the dialog and reports whether Tamam ended it; the controls
 * keep their contents while hidden, so values are filled in before that call and read after it.
 * Passwords travel apart from the other settings and are removed from their field when read. In
 * the settings dialog the chosen security mode also decides the port shown in grey while the port
 * field is empty.
 */
#include "SettingsDialogWin32.h"

#include "PsText.h"

namespace {

enum TControlId { idBitBtn1 = 1, idBitBtn2 = 2, idCaption = 100, idPort, idSecurity, idUser, idPassword, idCAFile,
                  idBtnCAFile };

// No close box and no system menu: a caption over a fixed single border.
constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_BORDER | WS_CLIPCHILDREN;

// The settings dialog's rows: captions on the left, fields from kFieldLeft on.
constexpr int kLabelLeft = 12;
constexpr int kFieldLeft = 150;
constexpr int kFieldWidth = 290;
constexpr int kRowHeight = 32;

// CaptionRow(1) is {12, 48, 132, 22}: the last two are width and height, and the 6 leaves a gap
// before the fields.
RECT CaptionRow(int row) { return RECT{kLabelLeft, 16 + row * kRowHeight, kFieldLeft - kLabelLeft - 6, 22}; }
RECT FieldRow(int row, int width = kFieldWidth) { return RECT{kFieldLeft, 16 + row * kRowHeight, width, 22}; }

// The first entry is the one preselected. The mode travels as item data, so the order of the rows
// doesn't have to match the enum.
const struct {
  const char* Caption;
  TPsSecurity Security;
} kSecurityItems[] = {{"Yok", seNone}, {"STARTTLS", seStartTls}, {"SSL/TLS", seTls}};

// The port field shows its placeholder (held in the field's user data) in grey while it is
// empty; the system's edit control of this program's kind draws none itself.
LRESULT CALLBACK PlaceholderProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // The edit control paints first, then the placeholder goes on top; drawn earlier, it would be
  // erased.
  const LRESULT result = CallOwnProcedure(edit, message, wParam, lParam);
  // Points at the dialog's Placeholder string itself, so a new text needs no new pointer, but the
  // string must stay at its address while the field exists.
  const auto* text = reinterpret_cast<const std::wstring*>(::GetWindowLongPtrW(edit, GWLP_USERDATA));
  if (message != WM_PAINT || text == nullptr || text->empty() || ::GetWindowTextLengthW(edit) != 0) return result;
  RECT area{};
  ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  // The control's own painting has already validated the window, so BeginPaint would give an empty
  // region here. The caret is hidden during the drawing, or the two would disturb each other.
  const HDC dc = ::GetDC(edit);
  const HGDIOBJ font = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
  ::HideCaret(edit);
  ::DrawTextW(dc, text->c_str(), static_cast<int>(text->size()), &area, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  ::ShowCaret(edit);
  ::SelectObject(dc, font);
  ::ReleaseDC(edit, dc);
  return result;
}

}  // namespace

std::optional<std::string> TakePasswordText(HWND field) {
  // The field is emptied whether or not anything was typed, so a second call gives no value. The
  // result is UTF-8, while the dialog's other texts become code page 1254 bytes.
  std::wstring typed = WindowText(field);
  ::SetWindowTextW(field, L"");
  if (typed.empty()) return std::nullopt;
  std::string password = WideToUtf8(typed);
  typed.assign(typed.size(), L'\0');
  return password;
}

TInputDialogBase::TInputDialogBase(const wchar_t* className, const std::wstring& caption, int clientWidth,
                                   int clientHeight) {
  CreateCentred(className, caption, DialogStyle, clientWidth, clientHeight, ::GetSysColorBrush(COLOR_INFOBK), nullptr);
}

HWND TInputDialogBase::Caption(const std::wstring& text, const RECT& bounds) {
  const HWND caption = CreateControl(Window, L"STATIC", text, WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, bounds,
                                     idCaption, CaptionFont.Get());
  // Marks the label for purple text in WM_CTLCOLORSTATIC. The id can't do this, since lblPrompt
  // shares it without being in the set.
  Captions.insert(caption);
  return caption;
}

HWND TInputDialogBase::Field(const RECT& bounds, int id, DWORD style) {
  return CreateControl(Window, L"EDIT", L"", WS_VISIBLE | WS_TABSTOP | style, bounds, id, FieldFont.Get(),
                       WS_EX_CLIENTEDGE);
}

// Callers centre the pair: with 110 and 246 the buttons span 110 to 346 in a width of 456, leaving
// 110 on both sides.
void TInputDialogBase::AddButtons(int okLeft, int cancelLeft, int top) {
  const DWORD style = WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
  BitBtn1 = CreateControl(Window, L"BUTTON", L"Tamam", style, RECT{okLeft, top, 100, 36}, idBitBtn1, ButtonFont.Get());
  BitBtn2 = CreateControl(Window, L"BUTTON", FromUtf8("İptal"), style, RECT{cancelLeft, top, 100, 36}, idBitBtn2,
                          ButtonFont.Get());
}

bool TInputDialogBase::ShowModal(HWND owner) {
  // Reset so that an earlier Tamam doesn't carry over: Alt+F4 leaves this false.
  Accepted = false;
  RunModal(owner, FirstFocus());
  return Accepted;
}

LRESULT TInputDialogBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, Captions.count(reinterpret_cast<HWND>(lParam)) != 0 ? clPurple : ::GetSysColor(COLOR_INFOTEXT));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_INFOBK));
    }
    case WM_DRAWITEM:
      DrawPushButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), clBlue);
      return TRUE;
    case WM_SETCURSOR: {
      const auto over = reinterpret_cast<HWND>(wParam);
      // Limited to the two large buttons; the fields and the file button keep their own cursors.
      if ((over == BitBtn1 || over == BitBtn2) && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
        return TRUE;
      }
      break;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == idBitBtn1 || LOWORD(wParam) == idBitBtn2) {
        if (HIWORD(wParam) != BN_CLICKED) return 0;
        Accepted = LOWORD(wParam) == idBitBtn1;
        EndModal();
      } else if (lParam != 0) {
        Notified(LOWORD(wParam), HIWORD(wParam));
      }
      return 0;
    case WM_CLOSE:  // Alt+F4: cancelled
      EndModal();
      return 0;
    default:
      break;
  }
  return DefaultHandling(message, wParam, lParam);
}

TFrmAyarlar::TFrmAyarlar() : TInputDialogBase(L"TFrmAyarlar", L"Ayarlar", 456, 232) {
  // Fields created in the keyboard order.
  edtPort = Field(FieldRow(0, 80), idPort, ES_AUTOHSCROLL | ES_NUMBER);
  ::SendMessageW(edtPort, EM_LIMITTEXT, 5, 0);
  ::SetWindowLongPtrW(edtPort, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Placeholder));
  Subclass(edtPort, PlaceholderProcedure);
  Caption(L"Port", CaptionRow(0));

  const RECT securityRow = FieldRow(1, 140);
  // For a drop-down list the height of 120 covers the opened list as well as the closed field.
  cmbSecurity = CreateControl(Window, L"COMBOBOX", L"", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                              RECT{securityRow.left, securityRow.top, securityRow.right, 120}, idSecurity,
                              FieldFont.Get());
  for (const auto& item : kSecurityItems) {
    const auto index = ::SendMessageW(cmbSecurity, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FromUtf8(item.Caption).c_str()));
    ::SendMessageW(cmbSecurity, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(item.Security));
  }
  ::SendMessageW(cmbSecurity, CB_SETCURSEL, 0, 0);
  Caption(FromUtf8("Güvenlik"), CaptionRow(1));

  edtUser = Field(FieldRow(2), idUser);
  Caption(FromUtf8("Kullanıcı Adı"), CaptionRow(2));
  edtPassword = Field(FieldRow(3), idPassword, ES_AUTOHSCROLL | ES_PASSWORD);
  Caption(L"Parola", CaptionRow(3));
  // The shortened field ends at 400 and the button starts at 406.
  edtCAFile = Field(FieldRow(4, kFieldWidth - 40), idCAFile);
  btnCAFile = CreateControl(Window, L"BUTTON", L". . .", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                            RECT{kFieldLeft + kFieldWidth - 34, 16 + 4 * kRowHeight - 1, 34, 24}, idBtnCAFile,
                            FieldFont.Get());
  Caption(FromUtf8("Sertifika Dosyası"), CaptionRow(4));
  AddButtons(110, 246, 182);
  // Comes last because it reads the mode from the filled combo box.
  ShowDefaultPort();
}

void TFrmAyarlar::Load(const TSmtpSettings& settings) {
  const auto count = ::SendMessageW(cmbSecurity, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (::SendMessageW(cmbSecurity, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == settings.Security)
      ::SendMessageW(cmbSecurity, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  }
  ::SetWindowTextW(edtPort, settings.Port != 0 ? std::to_wstring(settings.Port).c_str() : L"");
  ::SetWindowTextW(edtUser, FromAnsi(settings.User).c_str());
  ::SetWindowTextW(edtPassword, L"");
  ::SetWindowTextW(edtCAFile, FromAnsi(settings.CAFile).c_str());
  // Selecting by CB_SETCURSEL sends no CBN_SELCHANGE, so Notified isn't called and the placeholder
  // must be renewed here.
  ShowDefaultPort();
}

TSmtpSettings TFrmAyarlar::Settings() const {
  return {PortFromKeyText(ToAnsi(WindowText(edtPort))), ChosenSecurity(), TrimText(ToAnsi(WindowText(edtUser))),
          TrimText(ToAnsi(WindowText(edtCAFile)))};
}

std::optional<std::string> TFrmAyarlar::TakePassword() { return TakePasswordText(edtPassword); }

TPsSecurity TFrmAyarlar::ChosenSecurity() const {
  const auto index = ::SendMessageW(cmbSecurity, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return seNone;
  return static_cast<TPsSecurity>(::SendMessageW(cmbSecurity, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// An empty port field uses the mode's usual port, which it shows as its placeholder.
void TFrmAyarlar::ShowDefaultPort() {
  Placeholder = std::to_wstring(TPsSMTP::DefaultPort(ChosenSecurity()));
  ::InvalidateRect(edtPort, nullptr, TRUE);
}

void TFrmAyarlar::Notified(int id, int code) {
  if (id == idSecurity && code == CBN_SELCHANGE) ShowDefaultPort();
  if (id == idPort && code == EN_CHANGE) ::InvalidateRect(edtPort, nullptr, TRUE);  // placeholder on or off
  if (id == idBtnCAFile && code == BN_CLICKED) PickCAFile();
}

void TFrmAyarlar::PickCAFile() {
  // Pairs of description and pattern, with a null after each string; the wstring's own terminator
  // adds the final null that ends the list.
  const std::wstring filter = FromUtf8("Sertifikalar (*.pem *.crt *.cer)") + L'\0' + L"*.pem;*.crt;*.cer" + L'\0' +
                              FromUtf8("Tüm dosyalar (*)") + L'\0' + L"*" + L'\0';
  // OFN_NOCHANGEDIR keeps the program's current directory as it was; cancelling leaves the field
  // alone.
  if (const auto chosen = PickExistingFile(Window, filter, L"", OFN_NOCHANGEDIR))
    ::SetWindowTextW(edtCAFile, chosen->c_str());
}

TFrmParola::TFrmParola() : TInputDialogBase(L"TFrmParola", L"Parola", 360, 124) {
  // Made directly rather than with Caption, so it keeps the tooltip text colour; SS_ENDELLIPSIS
  // shortens a long user name.
  lblPrompt = CreateControl(Window, L"STATIC", L"", WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                            RECT{12, 12, 336, 18}, idCaption, FieldFont.Get());
  edtPassword = Field(RECT{12, 34, 336, 22}, idPassword, ES_AUTOHSCROLL | ES_PASSWORD);
  AddButtons(64, 196, 74);
}

std::optional<std::string> TFrmParola::Ask(HWND owner, const std::string& user) {
  ::SetWindowTextW(lblPrompt, (FromAnsi(user) + FromUtf8(" için parola:")).c_str());
  ::SetWindowTextW(edtPassword, L"");
  const bool accepted = ShowModal(owner);
  // Taken before the test, so a cancelled entry doesn't stay in the field either.
  std::optional<std::string> password = TakePasswordText(edtPassword);
  if (!accepted) return std::nullopt;
  // Tamam with an empty field gives an empty string, which the caller can tell from the missing
  // value of a cancel.
  return password ? password : std::string();
}
