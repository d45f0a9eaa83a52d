// The project document's quantize rows: Edit > Process > Quantize and Groove Quantize make their
// command and run it on the document's selection, enabled while CanQuantizeSelection says so.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdQuantize = 32865;
inline constexpr UINT kCmdGrooveQuantize = 32866;

void InstallQuantizeCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
