// The device-context forms of the path shortening helpers: text widths come from the DC's
// selected font. UI thread only.
#pragma once

#include "foundation/text/path_utils.h"
#include "platform/ui/gdi.h"

// See the measuring form in foundation/text/path_utils.h.
BOOL CompactPathToWidth(HDC dc, WCHAR* path, int width);
int CompactPath(HDC dc, CString* path, int width);

namespace foundation {
// Measures with the DC's font; false when the DC is stale.
TextWidthFn DcTextWidth(HDC dc);
}  // namespace foundation
