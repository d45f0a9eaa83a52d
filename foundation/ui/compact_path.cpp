#include "foundation/ui/compact_path.h"

foundation::TextWidthFn foundation::DcTextWidth(HDC dc) {
    return [dc](const WCHAR* text, int length, int* width) {
        SIZE size{0, 0};
        if (!GetTextExtentPoint32W(dc, text, length, &size)) return false;
        *width = size.cx;
        return true;
    };
}

BOOL CompactPathToWidth(HDC dc, WCHAR* path, int width) {
    return CompactPathToWidth(foundation::DcTextWidth(dc), path, width);
}

int CompactPath(HDC dc, CString* path, int width) { return CompactPath(foundation::DcTextWidth(dc), path, width); }
