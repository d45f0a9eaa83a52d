// The 8-bit texts of work files handed to the objects that keep them as
// UTF-16: the system's ANSI code page (Windows-1252) for names and texts.
// Null text counts as empty. User-interface thread, during a load.
#pragma once

#include "platform/system/cstring.h"

class CBaseSeqCont;
class CSysxBank;
class CSeqBag;

// The longest text the setters take, in characters; longer ones are cut.
inline constexpr std::size_t kMaxWorkFileText = 32767;

// A track's or stream's name (two groups of chunk readers share it).
void SetNameFromAnsi(CBaseSeqCont* container, const char* text);
void SetNameFromAnsiB(CBaseSeqCont* container, const char* text);
// The text of a record being read.
void SetTextFromAnsi(CString* holder, const char* text);
void SetSysxBankNameFromAnsi(CSysxBank* bank, const char* text);
// A bag keeps at most 31 characters.
void SetSeqBagNameFromAnsi(CSeqBag* bag, const char* text);
