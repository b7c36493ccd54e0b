#include "WindowLook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

std::string ToUtf8(const QString& text) { return text.toStdString(); }

QString TextOf(TMailerText text) {
  const std::string_view utf8 = MailerTextUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString AllFilesFilter() {
  return TextOf(TMailerText::AllFilesFilter).replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
}

QColor WindowsColor(uint32_t value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

QColor ColorOf(const TColor& color, const QPalette& palette) {
  switch (color.Source) {
    case TColor::TSource::Value: return WindowsColor(color.Value);
    case TColor::TSource::TooltipBackground: return palette.color(QPalette::ToolTipBase);
    case TColor::TSource::TooltipText: return palette.color(QPalette::ToolTipText);
    case TColor::TSource::Own: break;
  }
  return {};
}

QFont FontOf(const TFontSpec& look) {
  const bool serif = look.Face == TFontFace::TimesNewRoman;
  QFont font(serif ? QStringLiteral("Times New Roman") : QStringLiteral("Verdana"), look.Points);
  font.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
  font.setBold(look.Bold);
  font.setItalic(look.Italic);
  font.setUnderline(look.Underline);
  return font;
}

QRect RectOf(const TBounds& bounds) { return {bounds.Left, bounds.Top, bounds.Width, bounds.Height}; }

QPixmap LetterPixmap(int size) {
  const TLetterPicture letter = LetterPicture(size);
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette none;
  const QRect paper = RectOf(letter.Paper);
  painter.setPen(QPen(ColorOf(letter.Line, none), letter.LineWidth));
  painter.setBrush(ColorOf(letter.PaperColor, none));
  painter.drawRect(paper);
  QPainterPath flap;
  flap.moveTo(paper.topLeft());
  flap.lineTo(letter.FoldX, letter.FoldY);
  flap.lineTo(paper.left() + paper.width(), paper.top());
  painter.drawPath(flap);
  painter.setBrush(ColorOf(letter.Seal, none));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(letter.FoldX, letter.FoldY), letter.SealRadius, letter.SealRadius);
  return picture;
}

namespace {

void SetTextColor(QWidget& widget, const TColor& color) {
  if (color.Source == TColor::TSource::Own) return;
  QPalette look = widget.palette();
  const QColor text = ColorOf(color, look);
  look.setColor(QPalette::WindowText, text);
  look.setColor(QPalette::Text, text);
  look.setColor(QPalette::ButtonText, text);
  widget.setPalette(look);
}

void SetBackground(QWidget& widget, const TColor& color) {
  if (color.Source == TColor::TSource::Own) return;
  QPalette look = widget.palette();
  look.setColor(QPalette::Window, ColorOf(color, look));
  widget.setPalette(look);
  widget.setAutoFillBackground(true);
}

QIcon PictureOf(const QWidget& widget, TButtonPicture picture) {
  switch (picture) {
    case TButtonPicture::Send: return widget.style()->standardIcon(QStyle::SP_ArrowForward);
    case TButtonPicture::Ok: return widget.style()->standardIcon(QStyle::SP_DialogOkButton);
    case TButtonPicture::Cancel: return widget.style()->standardIcon(QStyle::SP_DialogCancelButton);
    case TButtonPicture::No: return widget.style()->standardIcon(QStyle::SP_DialogNoButton);
    case TButtonPicture::None: break;
  }
  return {};
}

QWidget* Label(QWidget& parent, const TControlDefinition& control) {
  auto* label = new QLabel(TextOf(control.Caption), &parent);
  if ((control.Style & csCentred) != 0) label->setAlignment(Qt::AlignCenter);
  label->setWordWrap((control.Style & csWordWrap) != 0);
  return label;
}

QWidget* Edit(QWidget& parent, const TControlDefinition& control) {
  auto* edit = new QLineEdit(&parent);
  if ((control.Style & csPassword) != 0) edit->setEchoMode(QLineEdit::Password);
  if ((control.Style & csPortNumber) != 0) edit->setValidator(new QIntValidator(1, 65535, edit));
  return edit;
}

// Tab moves on from a memo, as from the Windows memo control.
QWidget* Memo(QWidget& parent, const TControlDefinition& control) {
  auto* memo = new QPlainTextEdit(&parent);
  memo->setTabChangesFocus(true);
  if ((control.Style & csBothScroll) != 0) {
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  if ((control.Style & (csBothScroll | csVerticalScroll)) != 0) memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (control.Caption != TMailerText::NoCaption) memo->setPlainText(TextOf(control.Caption) + QStringLiteral("\n"));
  if ((control.Style & csReadOnly) != 0) {
    memo->setReadOnly(true);
    memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  return memo;
}

QWidget* Button(QWidget& parent, const TControlDefinition& control) {
  auto* button = new QPushButton(PictureOf(parent, control.Picture), TextOf(control.Caption), &parent);
  if ((control.Style & csHandCursor) != 0) button->setCursor(Qt::PointingHandCursor);
  return button;
}

QWidget* CheckBox(QWidget& parent, const TControlDefinition& control) {
  return new QCheckBox(TextOf(control.Caption), &parent);
}

QWidget* ComboBox(QWidget& parent, const TControlDefinition& control) {
  auto* list = new QComboBox(&parent);
  for (const TChoice& choice : control.Choices) list->addItem(TextOf(choice.Caption), choice.Value);
  return list;
}

QWidget* Panel(QWidget& parent) {
  auto* panel = new QFrame(&parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  return panel;
}

QWidget* Picture(QWidget& parent, const TControlDefinition& control) {
  auto* picture = new QLabel(&parent);
  picture->setPixmap(LetterPixmap(control.Bounds.Width));
  return picture;
}

QWidget* Notice(QWidget& parent, const TControlDefinition& control) {
  auto* notice = new QLabel(TextOf(control.Caption), &parent);
  notice->setAlignment(Qt::AlignCenter);
  notice->setFrameStyle(QFrame::Panel | QFrame::Raised);
  return notice;
}

// Per mille, so the bar moves in steps finer than a pixel of its width; no text of its own.
QWidget* ProgressBar(QWidget& parent) {
  auto* bar = new QProgressBar(&parent);
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  return bar;
}

void SetWindowLook(QWidget& window, const TWindowDefinition& definition) {
  window.setObjectName(QString::fromUtf8(definition.Name.data(), static_cast<qsizetype>(definition.Name.size())));
  if (definition.Frame == TWindowFrame::Main) {
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
  } else {
    window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  }
  if (auto* dialog = qobject_cast<QDialog*>(&window)) dialog->setModal(true);
  window.setWindowTitle(TextOf(definition.Caption));
  window.setFixedSize(definition.ClientSize.Width, definition.ClientSize.Height);
  SetBackground(window, definition.Background);
  window.setFont(FontOf(definition.Font));
}

}  // namespace

TQtControls::TQtControls(QWidget& window, const TWindowDefinition& definition) {
  SetWindowLook(window, definition);
  for (const TControlDefinition& control : definition.Controls) {
    QWidget& parent = control.Parent == kNoControl ? window : *Widgets.at(control.Parent);
    QWidget* widget = Create(parent, control);
    Widgets[control.Id] = widget;
    if (!control.Name.empty())
      widget->setObjectName(QString::fromUtf8(control.Name.data(), static_cast<qsizetype>(control.Name.size())));
    widget->setGeometry(RectOf(control.Bounds));
    if (control.Kind != TControlKind::Panel && control.Kind != TControlKind::Picture) widget->setFont(FontOf(control.Font));
    SetTextColor(*widget, control.Text);
    SetBackground(*widget, control.Background);
    if ((control.Style & csNoFocus) != 0) widget->setFocusPolicy(Qt::NoFocus);
    if ((control.Style & csOnTop) != 0) widget->raise();
    if ((control.Style & csHidden) != 0) widget->hide();
  }
  for (const TControlDefinition& control : definition.Controls) {
    if (control.Buddy != kNoControl) Get<QLabel>(control.Id)->setBuddy(Widgets.at(control.Buddy));
  }
  SetKeyboardOrder(definition);
  if (definition.DefaultButton != kNoControl) Get<QPushButton>(definition.DefaultButton)->setDefault(true);
}

QWidget* TQtControls::Create(QWidget& parent, const TControlDefinition& control) {
  switch (control.Kind) {
    case TControlKind::Panel: return Panel(parent);
    case TControlKind::Label: return Label(parent, control);
    case TControlKind::Edit: return Edit(parent, control);
    case TControlKind::Memo: return Memo(parent, control);
    case TControlKind::Button: return Button(parent, control);
    case TControlKind::ComboBox: return ComboBox(parent, control);
    case TControlKind::Picture: return Picture(parent, control);
    case TControlKind::Notice: return Notice(parent, control);
    case TControlKind::CheckBox: return CheckBox(parent, control);
    case TControlKind::ProgressBar: return ProgressBar(parent);
  }
  throw std::logic_error("unknown control kind");
}

// Tab walks the order and from its last control back to the first; every control of the
// order takes the focus by Tab.
void TQtControls::SetKeyboardOrder(const TWindowDefinition& definition) {
  const std::span<const int> order = definition.KeyboardOrder;
  for (size_t i = 0; i < order.size(); ++i) {
    QWidget* control = Widgets.at(order[i]);
    if ((control->focusPolicy() & Qt::TabFocus) == 0) control->setFocusPolicy(Qt::StrongFocus);
    if (i + 1 < order.size()) QWidget::setTabOrder(control, Widgets.at(order[i + 1]));
  }
  if (order.size() > 1) QWidget::setTabOrder(Widgets.at(order.back()), Widgets.at(order.front()));
}
