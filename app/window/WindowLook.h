// The window definition mapped to Qt: texts, colours, fonts, and the windows and controls
// built from their definitions.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <map>
#include <stdexcept>
#include <string>

#include "WindowDefinition.h"

class QWidget;

// Texts cross the view's boundary here: the logic's UTF-8 becomes Unicode and back.
QString FromUtf8(const std::string& text);
std::string ToUtf8(const QString& text);
// A text of the window's table as the toolkit shows it.
QString TextOf(TMailerText text);
// The pickers' "Tüm dosyalar (*.*)" filter; its pattern "*" here, since a file name on
// this system need not hold a dot.
QString AllFilesFilter();

// A Windows colour value 0x00BBGGRR.
QColor WindowsColor(uint32_t value);
// A colour of the definition; the system's colours are those of palette.
QColor ColorOf(const TColor& color, const QPalette& palette);
QFont FontOf(const TFontSpec& font);
QRect RectOf(const TBounds& bounds);
QPixmap LetterPixmap(int size);

// The controls of one window, built with the window's own look from its definition: each
// control as its kind's widget, named, placed, in its font and colours, and the keyboard
// order set. Each is a child of window or of its panel, and lives as long as the window.
class TQtControls {
public:
  TQtControls(QWidget& window, const TWindowDefinition& definition);

  // The control with the id as the widget class of its kind; throws std::logic_error when
  // the window has no such control.
  template <typename TWidget>
  TWidget* Get(int id) const {
    const auto found = Widgets.find(id);
    auto* widget = found != Widgets.end() ? qobject_cast<TWidget*>(found->second) : nullptr;
    if (widget == nullptr) throw std::logic_error("no such control: " + std::to_string(id));
    return widget;
  }

private:
  QWidget* Create(QWidget& parent, const TControlDefinition& control);
  void SetKeyboardOrder(const TWindowDefinition& definition);

  std::map<int, QWidget*> Widgets;
};
