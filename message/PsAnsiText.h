// Byte-text helpers that depend on the system code page: stepping over double-byte
// characters and case-insensitive comparison of names.
#pragma once

#include <string>

#include "PsCodePage.h"
#include "PsText.h"  // trimming, used together with these helpers

// A lead byte of the system's double-byte code page.
inline bool IsSystemLeadByte(char c) { return SystemLeadBytes().test(static_cast<unsigned char>(c)); }

// 1-based position of the first c in text, stepping over double-byte characters as
// units; 0 when there is none.
size_t CharPos(char c, const std::string& text);

// Compares two texts without regard to case (ASCII letters and the paired upper- and
// lower-case letters of the Windows code page).
bool SameText(const std::string& a, const std::string& b);
