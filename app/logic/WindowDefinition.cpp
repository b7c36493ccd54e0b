/*
 * Holds the layouts of the main window and its four dialogs as constant tables and answers lookups
 * on them. A definition joins a control table, a keyboard order and, for the dialogs, a default
 * button. These refer to one another by control id, so an id used as a Parent, a Buddy or an entry
 * of the order must also stand in the same definition's table. Callers take a definition from one
 * of the functions near the end, find a control with Control, and turn offsets inside a panel into
 * window positions with BoundsInWindow.
 */
#include "WindowDefinition.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "PsSMTP.h"

namespace {

using K = TControlKind;
using T = TMailerText;

// Serves single controls and also, as the window font, all five definitions below, so a change
// here reaches beyond the edit boxes.
constexpr TFontSpec kFormFont{TFontFace::Verdana, 8};
constexpr TFontSpec kBoldFont{TFontFace::Verdana, 8, true};
// The captions of the edit boxes: bold and underlined.
constexpr TFontSpec kCaptionFont{TFontFace::Verdana, 8, true, false, true};
constexpr TFontSpec kNoteFont{TFontFace::Verdana, 7, true, true};
// Bold as well as italic: it differs from kBoldFont only in the fourth value and from kNoteFont
// only in size.
constexpr TFontSpec kItalicFont{TFontFace::Verdana, 8, true, true};
constexpr TFontSpec kSmallFont{TFontFace::Verdana, 7};
constexpr TFontSpec kBusyFont{TFontFace::Verdana, 10, true};
constexpr TFontSpec kMessageFont{TFontFace::Verdana, 12, true};
// The buttons of the dialogs: bold blue Times New Roman 12 point with the hand cursor.
constexpr TFontSpec kDialogButtonFont{TFontFace::TimesNewRoman, 12, true};
constexpr uint32_t kDialogButtonStyle = csHandCursor;

// The main window: two columns, each a panel; the controls lie at offsets inside them.
constexpr TControlDefinition kMailerControls[] = {
    {.Id = mcPnlTop, .Kind = K::Panel, .Name = "pnlTop", .Bounds = {8, 8, 193, 614}},
    {.Id = mcPnlBottom, .Kind = K::Panel, .Name = "pnlBottom", .Bounds = {209, 8, 531, 614}},
    // Left column, top to bottom. The host's caption ends left of the settings button.
    {.Id = mcLedHost, .Kind = K::Edit, .Name = "ledHost", .Bounds = {8, 22, 177, 22}, .Parent = mcPnlTop,
     .Font = kFormFont},
    {.Id = mcHostCaption, .Kind = K::Label, .Caption = T::HostCaption, .Bounds = {8, 6, 122, 16},
     .Parent = mcPnlTop, .Font = kCaptionFont, .Text = clPurple, .Buddy = mcLedHost},
    // Beside the host's caption, outside the Tab order: the settings dialog (Alt+A).
    {.Id = mcBtnSettings, .Kind = K::Button, .Name = "btnSettings", .Caption = T::SettingsButton,
     .Bounds = {133, 3, 52, 19}, .Parent = mcPnlTop, .Font = kSmallFont, .Style = csNoFocus},
    {.Id = mcLedFrom, .Kind = K::Edit, .Name = "ledFrom", .Bounds = {8, 66, 177, 22}, .Parent = mcPnlTop,
     .Font = kFormFont},
    {.Id = mcFromCaption, .Kind = K::Label, .Caption = T::FromCaption, .Bounds = {8, 50, 177, 16},
     .Parent = mcPnlTop, .Font = kCaptionFont, .Text = clPurple, .Buddy = mcLedFrom},
    {.Id = mcLedTo, .Kind = K::Edit, .Name = "ledTo", .Bounds = {8, 110, 177, 22}, .Parent = mcPnlTop,
     .Font = kFormFont},
    {.Id = mcToCaption, .Kind = K::Label, .Caption = T::ToCaption, .Bounds = {8, 94, 177, 16}, .Parent = mcPnlTop,
     .Font = kCaptionFont, .Text = clPurple, .Buddy = mcLedTo},
    {.Id = mcLabel9, .Kind = K::Label, .Name = "Label9", .Caption = T::BlindCopyHeading, .Bounds = {8, 140, 177, 16},
     .Parent = mcPnlTop, .Font = kBoldFont, .Text = clPurple},
    {.Id = mcMemo2, .Kind = K::Memo, .Name = "Memo2", .Bounds = {8, 158, 177, 118}, .Parent = mcPnlTop,
     .Font = kFormFont, .Style = csBothScroll},
    {.Id = mcLabel11, .Kind = K::Label, .Name = "Label11", .Caption = T::BlindCopyNote, .Bounds = {8, 278, 177, 14},
     .Parent = mcPnlTop, .Font = kNoteFont, .Text = clRed},
    {.Id = mcBtnSendMail, .Kind = K::Button, .Name = "btnSendMail", .Caption = T::SendButton,
     .Bounds = {8, 298, 177, 32}, .Parent = mcPnlTop, .Font = kBoldFont, .Picture = TButtonPicture::Send},
    // The status box's caption is its first line, with an empty line after it.
    {.Id = mcStatusMemo, .Kind = K::Memo, .Name = "StatusMemo", .Caption = T::StatusStart,
     .Bounds = {8, 338, 177, 268}, .Parent = mcPnlTop, .Font = kBoldFont, .Text = kStatusTextColor,
     .Style = csVerticalScroll | csReadOnly},
    // Right column, top to bottom.
    {.Id = mcBitBtn1, .Kind = K::Button, .Name = "BitBtn1", .Caption = T::StagingButton, .Bounds = {8, 8, 180, 25},
     .Parent = mcPnlBottom, .Font = kFormFont, .Style = csHidden},
    {.Id = mcLedAttachment, .Kind = K::Edit, .Name = "ledAttachment", .Bounds = {8, 22, 380, 22},
     .Parent = mcPnlBottom, .Font = kFormFont},
    {.Id = mcAttachmentCaption, .Kind = K::Label, .Caption = T::AttachmentCaption, .Bounds = {8, 6, 380, 16},
     .Parent = mcPnlBottom, .Font = kCaptionFont, .Text = clPurple, .Buddy = mcLedAttachment},
    {.Id = mcBtnAttachment, .Kind = K::Button, .Name = "btnAttachment", .Caption = T::PickerButton,
     .Bounds = {394, 21, 34, 24}, .Parent = mcPnlBottom, .Font = kFormFont},
    {.Id = mcImage1, .Kind = K::Picture, .Name = "Image1", .Bounds = {440, 6, 84, 84}, .Parent = mcPnlBottom},
    {.Id = mcLabel3, .Kind = K::Label, .Name = "Label3", .Caption = T::NewNameHeading, .Bounds = {8, 52, 420, 16},
     .Parent = mcPnlBottom, .Font = kCaptionFont, .Text = clMaroon},
    {.Id = mcEdit2, .Kind = K::Edit, .Name = "Edit2", .Bounds = {8, 68, 420, 22}, .Parent = mcPnlBottom,
     .Font = kFormFont},
    {.Id = mcLabel4, .Kind = K::Label, .Name = "Label4", .Caption = T::NewNameNote, .Bounds = {8, 92, 420, 16},
     .Parent = mcPnlBottom, .Font = kItalicFont, .Text = clMaroon},
    {.Id = mcLedSubject, .Kind = K::Edit, .Name = "ledSubject", .Bounds = {8, 132, 515, 22}, .Parent = mcPnlBottom,
     .Font = kBoldFont},
    {.Id = mcSubjectCaption, .Kind = K::Label, .Caption = T::SubjectCaption, .Bounds = {8, 116, 515, 16},
     .Parent = mcPnlBottom, .Font = kCaptionFont, .Text = clPurple, .Buddy = mcLedSubject},
    {.Id = mcLabel2, .Kind = K::Label, .Name = "Label2", .Caption = T::BodyHeading, .Bounds = {8, 162, 515, 16},
     .Parent = mcPnlBottom, .Font = kCaptionFont, .Text = clPurple},
    {.Id = mcBody, .Kind = K::Memo, .Name = "Body", .Bounds = {8, 180, 515, 426}, .Parent = mcPnlBottom,
     .Font = kFormFont},
    // The busy notice lies over the upper part of the body box.
    {.Id = mcPanel4, .Kind = K::Notice, .Name = "Panel4", .Caption = T::BusyNotice, .Bounds = {24, 200, 483, 64},
     .Parent = mcPnlBottom, .Font = kBusyFont, .Text = clBlack, .Background = clYellow,
     .Style = csHidden | csOnTop | csCentred},
    // The upload's progress, over the busy notice: the line and the bar below it.
    {.Id = mcProgressLine, .Kind = K::Label, .Name = "ProgressLine", .Bounds = {32, 204, 467, 22},
     .Parent = mcPnlBottom, .Font = kBoldFont, .Text = clBlack, .Background = clYellow,
     .Style = csHidden | csOnTop | csCentred},
    {.Id = mcProgressBar, .Kind = K::ProgressBar, .Name = "ProgressBar", .Bounds = {32, 232, 467, 22},
     .Parent = mcPnlBottom, .Style = csHidden | csOnTop},
};

// The keyboard order is independent of both the table's order and the layout: the send button and
// the status box come before Memo2, and Edit2 comes last. The settings button and the hidden
// BitBtn1 are left out on purpose of the table's styles, so InKeyboardOrder is false for them. A
// new control that should be reached by keyboard needs an entry here besides its definition.
constexpr int kMailerOrder[] = {mcLedHost,       mcLedFrom,       mcLedTo, mcBtnSendMail, mcStatusMemo, mcMemo2,
                                mcLedAttachment, mcBtnAttachment, mcBody,  mcLedSubject,  mcEdit2};

// The settings dialog's rows: captions on the left, fields from kFieldLeft on.
constexpr int kCaptionLeft = 12;
// Captions end 6 short of this edge: they start at 12 and are 150 - 12 - 6 = 132 wide, so they end
// at 144.
constexpr int kFieldLeft = 150;
// A full-width field ends at 150 + 290 = 440, which leaves 16 to the right edge of the dialog's
// client width of 456.
constexpr int kFieldWidth = 290;
constexpr int kRowTop = 16;
// The distance from one row's top to the next, not a control's height: rows are 22 high, which
// leaves 10 between them.
constexpr int kRowHeight = 32;

// Rows count from 0. Row 4, for example, starts at 16 + 4 * 32 = 144, and FieldRow computes the
// same top, so a caption and its field line up when both are given the same row.
constexpr TBounds CaptionRow(int row) { return {kCaptionLeft, kRowTop + row * kRowHeight, kFieldLeft - kCaptionLeft - 6, 22}; }
// The width can be narrowed for short values or to leave room for a button beside the field, as
// the port and the certificate file do.
constexpr TBounds FieldRow(int row, int width = kFieldWidth) { return {kFieldLeft, kRowTop + row * kRowHeight, width, 22}; }

// Pairs each text of the list with the security value it stands for; a new mode needs an entry
// here as well as in the key texts of the settings file.
constexpr TChoice kSecurityChoices[] = {
    {T::SecurityNone, seNone}, {T::SecurityStartTls, seStartTls}, {T::SecurityTls, seTls}};

// Builds the caption for one row and links it to its field through Buddy. The row has to be the
// one the field uses, since nothing derives it from the field.
constexpr TControlDefinition SettingsCaption(int id, TMailerText caption, int row, int field) {
  return {.Id = id, .Kind = K::Label, .Caption = caption, .Bounds = CaptionRow(row), .Font = kCaptionFont,
          .Text = clPurple, .Buddy = field};
}

// Gives the buttons of the four dialogs one font, colour and cursor; only the id, name, caption,
// place and picture differ. The certificate picker's button is defined without it, as it keeps the
// form font.
constexpr TControlDefinition DialogButton(int id, std::string_view name, TMailerText caption, TBounds bounds,
                                          TButtonPicture picture) {
  return {.Id = id, .Kind = K::Button, .Name = name, .Caption = caption, .Bounds = bounds, .Font = kDialogButtonFont,
          .Text = clBlue, .Style = kDialogButtonStyle, .Picture = picture};
}

// The rows come from the grid, but the buttons have fixed places. The certificate field is 40
// narrower and ends at 400; its button runs from 406 to 440, flush with the full-width fields, and
// is 1 taller at top and bottom. The note below row 5 covers 202 to 234 and the buttons start at
// 248. Another row would start at 16 + 6 * 32 = 208, inside the note, so adding one means moving
// the note and the buttons and enlarging the client height.
constexpr TControlDefinition kSettingsControls[] = {
    {.Id = scEdtPort, .Kind = K::Edit, .Name = "edtPort", .Bounds = FieldRow(0, 80), .Font = kFormFont,
     .Style = csPortNumber},
    SettingsCaption(scPortCaption, T::PortCaption, 0, scEdtPort),
    {.Id = scCmbSecurity, .Kind = K::ComboBox, .Name = "cmbSecurity", .Bounds = FieldRow(1, 140), .Font = kFormFont,
     .Choices = kSecurityChoices, .ListHeight = 120},
    SettingsCaption(scSecurityCaption, T::SecurityCaption, 1, scCmbSecurity),
    {.Id = scEdtUser, .Kind = K::Edit, .Name = "edtUser", .Bounds = FieldRow(2), .Font = kFormFont},
    SettingsCaption(scUserCaption, T::UserCaption, 2, scEdtUser),
    {.Id = scEdtPassword, .Kind = K::Edit, .Name = "edtPassword", .Bounds = FieldRow(3), .Font = kFormFont,
     .Style = csPassword},
    SettingsCaption(scPasswordCaption, T::PasswordCaption, 3, scEdtPassword),
    {.Id = scEdtCAFile, .Kind = K::Edit, .Name = "edtCAFile", .Bounds = FieldRow(4, kFieldWidth - 40),
     .Font = kFormFont},
    {.Id = scBtnCAFile, .Kind = K::Button, .Name = "btnCAFile", .Caption = T::PickerButton,
     .Bounds = {kFieldLeft + kFieldWidth - 34, kRowTop + 4 * kRowHeight - 1, 34, 24}, .Font = kFormFont},
    SettingsCaption(scCAFileCaption, T::CAFileCaption, 4, scEdtCAFile),
    {.Id = scChkRememberPassword, .Kind = K::CheckBox, .Name = "chkRememberPassword", .Caption = T::RememberPassword,
     .Bounds = FieldRow(5), .Font = kFormFont, .Text = clInfoText},
    // Why the box is disabled, shown only when the system's password store cannot be used.
    {.Id = scRememberNote, .Kind = K::Label, .Name = "lblRememberNote",
     .Bounds = {kCaptionLeft, kRowTop + 5 * kRowHeight + 26, kFieldLeft + kFieldWidth - kCaptionLeft, 32},
     .Font = kFormFont, .Text = clInfoText, .Style = csHidden | csWordWrap},
    DialogButton(scBtnOk, "btnOk", T::OkButton, {110, 248, 100, 36}, TButtonPicture::Ok),
    DialogButton(scBtnCancel, "btnCancel", T::CancelButton, {246, 248, 100, 36}, TButtonPicture::Cancel),
};

// Follows the rows from top to bottom, with the picker button right after its field. Captions and
// the note are not listed.
constexpr int kSettingsOrder[] = {scEdtPort,   scCmbSecurity, scEdtUser,             scEdtPassword,
                                  scEdtCAFile, scBtnCAFile,   scChkRememberPassword, scBtnOk,
                                  scBtnCancel};

// The prompt has no caption here because it depends on the user's name. Its width of 336 leaves a
// margin of 12 on both sides of the 360 wide client area, and the buttons, from 64 to 164 and from
// 196 to 296, lie evenly about the middle at 180.
constexpr TControlDefinition kPasswordControls[] = {
    // "<user> için parola:"
    {.Id = pcLblPrompt, .Kind = K::Label, .Name = "lblPrompt", .Bounds = {12, 12, 336, 18}, .Font = kFormFont,
     .Text = clInfoText, .Style = csEndEllipsis},
    {.Id = pcEdtPassword, .Kind = K::Edit, .Name = "edtPassword", .Bounds = {12, 34, 336, 22}, .Font = kFormFont,
     .Style = csPassword},
    DialogButton(pcBtnOk, "btnOk", T::OkButton, {64, 74, 100, 36}, TButtonPicture::Ok),
    DialogButton(pcBtnCancel, "btnCancel", T::CancelButton, {196, 74, 100, 36}, TButtonPicture::Cancel),
};

// Begins with the password field, so typing comes before the two buttons.
constexpr int kPasswordOrder[] = {pcEdtPassword, pcBtnOk, pcBtnCancel};

// The text of a message dialog across the window, centred and wrapped; its placeholder
// stands until the dialog is prepared.
constexpr TControlDefinition MessageLabel(int width) {
  // Both message dialogs share this id, so the same code can find the text in either. The text
  // ends at 24 + 73 = 97; the buttons below start at 114 in one dialog and at 106 in the other,
  // which bounds how far the label can grow.
  return {.Id = msLblMesaj, .Kind = K::Label, .Name = "Lbl_Mesaj", .Caption = T::MessagePlaceholder,
          .Bounds = {0, 24, width, 73}, .Font = kMessageFont, .Text = clInfoText, .Style = csCentred | csWordWrap};
}

constexpr TControlDefinition kMessageControls[] = {
    MessageLabel(577),
    DialogButton(msBitBtn1, "BitBtn1", T::OkButton, {239, 114, 94, 33}, TButtonPicture::Ok),
};

constexpr int kMessageOrder[] = {msBitBtn1};

// The yes button reuses the id of the message dialog's OK button. That does not clash, because
// Control searches only the table of its own definition; within one table the ids must differ.
constexpr TControlDefinition kQuestionControls[] = {
    MessageLabel(465),
    DialogButton(msBitBtn1, "BitBtn1", T::YesButton, {61, 106, 94, 39}, TButtonPicture::Ok),
    DialogButton(msBitBtn2, "BitBtn2", T::NoButton, {312, 106, 94, 39}, TButtonPicture::No),
};

constexpr int kQuestionOrder[] = {msBitBtn1, msBitBtn2};

}  // namespace

const TControlDefinition& TWindowDefinition::Control(int id) const {
  // The first match wins, so a second entry with the same id would never be found.
  const auto found = std::find_if(Controls.begin(), Controls.end(), [id](const auto& c) { return c.Id == id; });
  // An unknown id is reported by exception rather than by a null result, so callers may use the
  // returned reference without a check. The message names the window, since the same id can mean
  // different controls in different definitions.
  if (found == Controls.end()) throw std::out_of_range(std::string(Name) + " has no control " + std::to_string(id));
  return *found;
}

TBounds TWindowDefinition::BoundsInWindow(const TControlDefinition& control) const {
  // Ends the recursion: a control without a parent already has window coordinates.
  if (control.Parent == kNoControl) return control.Bounds;
  // Adds the parent's own window position, however deep the nesting. ledHost at 8, 22 inside
  // pnlTop at 8, 8 comes to 16, 30. A parent missing from the table makes Control throw, and a
  // control must not be its own ancestor, or the recursion would not end.
  return control.Bounds.Offset(BoundsInWindow(Control(control.Parent)));
}

bool TWindowDefinition::InKeyboardOrder(int id) const {
  // Tells only whether the id is listed; an id that is not in the window at all also gives false.
  return std::find(KeyboardOrder.begin(), KeyboardOrder.end(), id) != KeyboardOrder.end();
}

// Derives the drawing from the side of a square, in whole numbers. For 84, the size of Image1, the
// paper starts at 4, 18 and is 76 wide and 47 high, the fold meets at 42, 43 and the seal's radius
// is 5.
TLetterPicture LetterPicture(int size) {
  TLetterPicture picture;
  // Multiplying before dividing matters: 22 / 100 alone would be 0 in integers. The side margins
  // stay 4 whatever the size, so the size must be above 8 for the paper to have any width.
  picture.Paper = {4, size * 22 / 100, size - 8, size * 56 / 100};
  picture.FoldX = picture.Paper.Left + picture.Paper.Width / 2;
  // Measured from the paper's top, not the picture's: 18 + 47 * 55 / 100 = 18 + 25 = 43.
  picture.FoldY = picture.Paper.Top + picture.Paper.Height * 55 / 100;
  picture.SealRadius = size * 7 / 100;
  return picture;
}

const TWindowDefinition& MailerWindowDefinition() {
  // The client size follows from the panels: the right one ends at 209 + 531 = 740 across and 8 +
  // 614 = 622 down, which leaves 9 and 8 at the edges. Changing a panel's size means changing this
  // too. Being static, the definition outlives the call, so the returned reference stays valid.
  // Unlike the dialogs, it names no default button.
  static constexpr TWindowDefinition definition{.Name = "MailerForm", .Caption = T::MainTitle, .Frame = TWindowFrame::Main, .ClientSize = {749, 630}, .Background = kFormColor, .Font = kFormFont, .Controls = kMailerControls, .KeyboardOrder = kMailerOrder};
  return definition;
}

// Links the logic's fields to the view's control ids, so the two numberings can change
// independently. A new field needs a case here.
int MailerControlOf(TMailerField field) {
  switch (field) {
    case TMailerField::ledHost: return mcLedHost;
    case TMailerField::ledFrom: return mcLedFrom;
    case TMailerField::ledTo: return mcLedTo;
    case TMailerField::ledSubject: return mcLedSubject;
    case TMailerField::ledAttachment: return mcLedAttachment;
    case TMailerField::Edit2: return mcEdit2;
    case TMailerField::Body: return mcBody;
    case TMailerField::Memo2: return mcMemo2;
    case TMailerField::StatusMemo: return mcStatusMemo;
  }
  // Reached only by a value that has no case above, such as a number cast to the enum.
  throw std::out_of_range("no such field");
}

const TWindowDefinition& SettingsDialogDefinition() {
  // The buttons end at 248 + 36 = 284, which leaves 14 below them in the height of 298. Together
  // they span 110 to 346, centred on 228, half the width.
  static constexpr TWindowDefinition definition{.Name = "FrmAyarlar", .Caption = T::SettingsTitle, .Frame = TWindowFrame::Dialog, .ClientSize = {456, 298}, .Background = clInfoBk, .Font = kFormFont, .Controls = kSettingsControls, .KeyboardOrder = kSettingsOrder, .DefaultButton = scBtnOk, .CancelButton = scBtnCancel};
  return definition;
}

const TWindowDefinition& PasswordDialogDefinition() {
  // Both button ids must be in kPasswordControls, since the definition names them only by number.
  static constexpr TWindowDefinition definition{.Name = "FrmParola", .Caption = T::PasswordTitle, .Frame = TWindowFrame::Dialog, .ClientSize = {360, 124}, .Background = clInfoBk, .Font = kFormFont, .Controls = kPasswordControls, .KeyboardOrder = kPasswordOrder, .DefaultButton = pcBtnOk, .CancelButton = pcBtnCancel};
  return definition;
}

const TWindowDefinition& MessageDialogDefinition() {
  // The only button is also the default one.
  static constexpr TWindowDefinition definition{.Name = "FrmMesaj", .Caption = T::MessageTitle, .Frame = TWindowFrame::Dialog, .ClientSize = {581, 160}, .Background = clInfoBk, .Font = kFormFont, .Controls = kMessageControls, .KeyboardOrder = kMessageOrder, .DefaultButton = msBitBtn1};
  return definition;
}

// Neither message dialog has a cancel button: Escape does nothing in them.
const TWindowDefinition& QuestionDialogDefinition() {
  // The default button is the yes button, so a question should be worded with yes as the expected
  // answer.
  static constexpr TWindowDefinition definition{.Name = "FrmMesajYN", .Caption = T::MessageTitle, .Frame = TWindowFrame::Dialog, .ClientSize = {463, 160}, .Background = clInfoBk, .Font = kFormFont, .Controls = kQuestionControls, .KeyboardOrder = kQuestionOrder, .DefaultButton = msBitBtn1};
  return definition;
}
