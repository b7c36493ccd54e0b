// Colours and fonts of the window definition, mapped to Qt.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>

#include "WindowColors.h"

// A Windows colour value 0x00BBGGRR.
inline QColor WindowsColor(uint32_t value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF), static_cast<int>((value >> 16) & 0xFF));
}


// Verdana or Times New Roman when installed, else the toolkit's sans or serif face.
inline QFont NamedFont(const QString& family, QFont::StyleHint fallback, int points, bool bold = false,
                       bool italic = false, bool underline = false) {
  QFont font(family, points);
  font.setStyleHint(fallback);
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  return font;
}

inline QFont VerdanaFont(int points, bool bold = false, bool italic = false, bool underline = false) {
  return NamedFont(QStringLiteral("Verdana"), QFont::SansSerif, points, bold, italic, underline);
}

inline QFont TimesFont(int points, bool bold = false) {
  return NamedFont(QStringLiteral("Times New Roman"), QFont::Serif, points, bold);
}
