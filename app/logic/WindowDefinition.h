// The one definition of the program's windows: the main window "MailerForm", the settings
// dialog "Ayarlar", the password prompt and the two message dialogs. For each window it
// gives the caption, client size, colour and font, and for each control its kind, name,
// caption, rectangle, font, colours, style and place in the keyboard order. Every view
// builds its windows from these tables and adds only what its toolkit needs; a new control
// is one more row (and, for a new kind, one more case in each view's mapping).
//
// Rectangles are pixels of a 96 DPI screen (TBounds::ScaledTo gives them for another);
// fonts are in points, so they follow the screen's DPI by themselves.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string_view>

#include "MailerText.h"
#include "MailerView.h"

// The DPI the rectangles of the definition are measured at.
inline constexpr int kDefinitionDpi = 96;

// A rectangle as left, top, width and height, in the client area of its parent.
struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;

  constexpr int Right() const { return Left + Width; }
  constexpr int Bottom() const { return Top + Height; }
  // The same rectangle moved by the parent's position within the window.
  constexpr TBounds Offset(const TBounds& parent) const { return {Left + parent.Left, Top + parent.Top, Width, Height}; }
  // The rectangle on a screen of dpi dots per inch, each edge rounded to the nearest pixel.
  constexpr TBounds ScaledTo(int dpi) const {
    const auto scale = [dpi](int value) {
      const int64_t product = static_cast<int64_t>(value) * dpi;
      const int64_t half = kDefinitionDpi / 2;
      return static_cast<int>((product >= 0 ? product + half : product - half) / kDefinitionDpi);
    };
    const int left = scale(Left);
    const int top = scale(Top);
    return {left, top, scale(Left + Width) - left, scale(Top + Height) - top};
  }
  bool operator==(const TBounds&) const = default;
};

struct TSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TSize&) const = default;
};

// A colour: a Windows colour value 0x00BBGGRR, one of the system's colours (which the
// user's colour scheme decides), or the control's own colour.
struct TColor {
  enum class TSource : uint8_t { Own, Value, TooltipBackground, TooltipText };
  TSource Source = TSource::Own;
  uint32_t Value = 0;  // with TSource::Value
  bool operator==(const TColor&) const = default;
};

constexpr TColor ColorValue(uint32_t windowsColor) { return {TColor::TSource::Value, windowsColor}; }

inline constexpr TColor clOwn{};
inline constexpr TColor clInfoBk{TColor::TSource::TooltipBackground};
inline constexpr TColor clInfoText{TColor::TSource::TooltipText};
inline constexpr TColor clBlack = ColorValue(0x000000);
inline constexpr TColor clPurple = ColorValue(0x800080);
inline constexpr TColor clMaroon = ColorValue(0x000080);
inline constexpr TColor clRed = ColorValue(0x0000FF);
inline constexpr TColor clBlue = ColorValue(0xFF0000);
inline constexpr TColor clYellow = ColorValue(0x00FFFF);
inline constexpr TColor kFormColor = ColorValue(14215660);
inline constexpr TColor kStatusTextColor = ColorValue(168);

// Verdana and Times New Roman; where missing, the toolkit's sans and serif faces.
enum class TFontFace : uint8_t { Verdana, TimesNewRoman };

// A font of the Turkish character set.
struct TFontSpec {
  TFontFace Face = TFontFace::Verdana;
  int Points = 8;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  auto operator<=>(const TFontSpec&) const = default;
};

enum class TControlKind : uint8_t {
  Panel,     // a frame with a lowered bevel; the controls naming it as parent lie inside it
  Label,     // a text
  Edit,      // a one-line edit box
  Memo,      // a multi-line edit box; Tab moves on to the next control
  Button,    // a push button
  ComboBox,  // a drop-down list of fixed choices
  Picture,   // the decorative picture: a letter with a red seal
  Notice,    // a raised panel with a centred text
  CheckBox,  // a box the user ticks, its caption to the right of it
  ProgressBar,  // a bar filled from the left, 0 to 1000 per mille
};

// How a control differs from its kind's plain form; several are or-ed together.
enum TControlStyle : uint32_t {
  csPlain = 0,
  csHidden = 1u << 0,         // created hidden
  csNoFocus = 1u << 1,        // never keeps the keyboard focus (and is no Tab stop)
  csOnTop = 1u << 2,          // lies over the controls it overlaps
  csCentred = 1u << 3,        // a label's text centred
  csWordWrap = 1u << 4,       // a label's text wrapped at word ends
  csEndEllipsis = 1u << 5,    // a label's text too long for it ends in an ellipsis
  csPassword = 1u << 6,       // an edit box that hides what is typed
  csPortNumber = 1u << 7,     // an edit box for a port number: digits only, at most 65535
  csVerticalScroll = 1u << 8, // a memo whose vertical scroll bar always shows
  csBothScroll = 1u << 9,     // a memo with both scroll bars always shown and lines not wrapped
  csHandCursor = 1u << 10,    // the mouse pointer is a hand over the control
  csReadOnly = 1u << 11,      // a memo the user reads and selects in but cannot change
};

// The picture a button shows beside its caption, where the toolkit has one.
enum class TButtonPicture : uint8_t { None, Send, Ok, Cancel, No };

// One of the fixed choices of a drop-down list, and the number it stands for.
struct TChoice {
  TMailerText Caption;
  int Value;
};

// No control: the window itself as parent, no buddy, no default or cancel button.
inline constexpr int kNoControl = 0;

struct TControlDefinition {
  int Id = kNoControl;  // the window's number of the control (never kNoControl)
  TControlKind Kind = TControlKind::Label;
  std::string_view Name = {};  // the control's name; empty for a caption that names a field
  TMailerText Caption = TMailerText::NoCaption;
  TBounds Bounds = {};      // in the client area of Parent
  int Parent = kNoControl;  // a panel of the same window
  TFontSpec Font = {};
  TColor Text = clOwn;
  TColor Background = clOwn;
  uint32_t Style = csPlain;
  int Buddy = kNoControl;  // a caption: the field it names
  TButtonPicture Picture = TButtonPicture::None;
  std::span<const TChoice> Choices = {};  // a drop-down list's choices, in order
  int ListHeight = 0;                // a drop-down list: the height of the opened list
};

// The frame of a window: the main window has a caption with the system menu and the close
// box only (no minimise or maximise box); a dialog has a caption and no title-bar buttons.
// Both have a fixed single border.
enum class TWindowFrame : uint8_t { Main, Dialog };

struct TWindowDefinition {
  std::string_view Name = {};  // the window's name ("MailerForm"; its class is "T" + Name)
  TMailerText Caption = TMailerText::NoCaption;
  TWindowFrame Frame = TWindowFrame::Dialog;
  TSize ClientSize = {};
  TColor Background = clOwn;
  TFontSpec Font = {};
  std::span<const TControlDefinition> Controls = {};  // a control after the panel it lies in
  std::span<const int> KeyboardOrder = {};            // every control Tab visits, in order
  int DefaultButton = kNoControl;                // the button Enter presses
  int CancelButton = kNoControl;                 // the button Escape presses; none: Escape does nothing

  // The control with the id; throws std::out_of_range when the window has none.
  const TControlDefinition& Control(int id) const;
  // Its rectangle in the window's client area (its panel's position added).
  TBounds BoundsInWindow(const TControlDefinition& control) const;
  bool InKeyboardOrder(int id) const;
};

// The controls of each window. A control's id is also its control number on Win32, so the
// buttons that end a dialog are 1 and 2 there.
enum TMailerControl : int {
  mcPnlTop = 100, mcPnlBottom, mcLedHost, mcLedFrom, mcLedTo, mcBtnSendMail, mcStatusMemo, mcMemo2,
  mcLedAttachment, mcBtnAttachment, mcBody, mcLedSubject, mcEdit2, mcBitBtn1, mcBtnSettings, mcLabel9, mcLabel11,
  mcImage1, mcLabel3, mcLabel4, mcLabel2, mcPanel4, mcHostCaption, mcFromCaption, mcToCaption, mcAttachmentCaption,
  mcSubjectCaption, mcProgressLine, mcProgressBar
};
enum TSettingsControl : int {
  scBtnOk = 1, scBtnCancel = 2, scEdtPort = 100, scCmbSecurity, scEdtUser, scEdtPassword, scEdtCAFile, scBtnCAFile,
  scPortCaption, scSecurityCaption, scUserCaption, scPasswordCaption, scCAFileCaption, scChkRememberPassword,
  scRememberNote
};
enum TPasswordControl : int { pcBtnOk = 1, pcBtnCancel = 2, pcLblPrompt = 100, pcEdtPassword };
enum TMessageControl : int { msBitBtn1 = 1, msBitBtn2 = 2, msLblMesaj = 100 };

// The decorative letter drawn in a square of Size pixels: the paper with the two edges of
// its flap meeting at the fold, and the round seal on the fold.
struct TLetterPicture {
  TBounds Paper;
  int FoldX = 0;
  int FoldY = 0;
  int SealRadius = 0;
  int LineWidth = 2;
  TColor Line = clMaroon;
  TColor PaperColor = ColorValue(0xEBFAFF);  // red 255, green 250, blue 235
  TColor Seal = clRed;
};
TLetterPicture LetterPicture(int size);

const TWindowDefinition& MailerWindowDefinition();
// The main window's control of a field the logic names.
int MailerControlOf(TMailerField field);
const TWindowDefinition& SettingsDialogDefinition();   // "Ayarlar"
const TWindowDefinition& PasswordDialogDefinition();   // "Parola"
const TWindowDefinition& MessageDialogDefinition();    // TFrmMesaj: the text and "Tamam"
const TWindowDefinition& QuestionDialogDefinition();   // TFrmMesajYN: the question, "Evet" and "Hayır"
