// Controller and parameter numbers as text, shared by the controller pane's number list and the
// number picker: the formatted number (a plain integer for controllers, a parameter number
// plain or as MSB:LSB as the display option says) and the number a text stands for (a name of
// the instrument's list in any case, else the text's leading integer as the controller or
// parameter number property reads it, in the kind's range). User-interface thread.
#pragma once

#include <cstdint>

#include "foundation/containers/wcom_ptr.h"
#include "platform/system/cstring.h"

class CNameList;

CString FormatControllerNumber(int kind, std::int32_t number);
// -1 when the text is no name of the list and reads as no number of the kind's range (a word
// without digits reads as 0).
std::int32_t ParseControllerNumber(int kind, const CString& text, const CNameList* names);
// The instrument's name list of the kind (3 controllers, 4 RPN, 5 NRPN) for a port and channel
// (-1 all channels); empty for other kinds or without an instrument.
CWComPtr<CNameList> ControllerNameListFor(int kind, std::int32_t port, std::int32_t channel);
