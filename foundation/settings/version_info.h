// Version texts of a module ("FileVersion", "ProductName", ...). On this
// system a module's version block is text that the module hands over at
// start-up: one "<path>=<value>" line per entry, where the path is the
// block's query path such as "\StringFileInfo\040904b0\FileVersion".
// Any thread; registration normally happens once at start-up.
#pragma once

#include <string_view>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

namespace foundation {

// The program's "FileVersion": four numbers, written into every project it
// saves. Its major number keeps the program's own files current: projects of
// majors below 12 number their tracks by an older scheme, major-12 projects
// have their bus levels moved into the hardware output when they load, and
// projects below 13 take the user's default surround configuration.
inline constexpr const char16_t* kProgramFileVersion = u"13.0.0.1";

// The largest version block that is read.
inline constexpr size_t kMaxVersionBlockBytes = 65535;

// Stores the UTF-8 version block of `module` (null: the program), replacing
// an earlier one.
void SetModuleVersionBlock(const void* module, std::string_view block);

}  // namespace foundation

// Empties *out; looks up "\StringFileInfo\040904b0\" + key in the module's
// version block (the US-English Unicode table only). TRUE with the value
// when found; FALSE without a block, with a block larger than 65535 bytes or
// without the entry.
BOOL GetModuleVersionString(const void* module, const CString& key, CString* out);
