// The project document's quantize row: Edit > Process > Quantize makes the command and runs it on
// the document's selection, enabled while CanQuantizeSelection says so. User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdQuantize = 32865;
inline constexpr UINT kCmdGrooveQuantize = 32866;

void InstallQuantizeCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
