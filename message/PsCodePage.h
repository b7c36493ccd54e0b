// Byte-text helpers that depend on the system code page: the lead-byte set of double-byte
// code pages and case-insensitive comparison of names.
#pragma once

#include <bitset>
#include <string>

#include "PsText.h"  // trimming, used together with these helpers

// The lead bytes of the system's double-byte code page (empty for single-byte pages).
const std::bitset<256>& SystemLeadBytes();

inline bool IsLeadByte(char c) { return SystemLeadBytes().test(static_cast<unsigned char>(c)); }

// 1-based position of the first c in text, stepping over double-byte characters as
// units; 0 when there is none.
size_t CharPos(char c, const std::string& text);

// Compares two texts without regard to case (ASCII letters and the paired upper- and
// lower-case letters of the Windows code page).
bool SameText(const std::string& a, const std::string& b);
