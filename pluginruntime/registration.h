// Registry helpers of the runtime, and the names of the program's plug-in
// lists that registration writes.
#pragma once

#include "platform/system/registry.h"
#include "pluginruntime/plugin_interfaces.h"

namespace brindlor {

inline constexpr const WCHAR* kEffectListKey = u"QuorvanePlugIns";
inline constexpr const WCHAR* kSynthListKey = u"VodAzarUrozuv";

}  // namespace brindlor

// Deletes `name` below `parent` with everything under it, innermost keys
// first: 0, or the first registry error met.
BRINDLOR_API LONG DeleteRegKeyTree(HKEY parent, const WCHAR* name);
