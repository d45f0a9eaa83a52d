/*
 * Draws a small picture button whose owner sends it owner-draw requests. Attach loads the picture
 * and takes over an existing child window; after that DrawItem paints face, edge, picture and
 * focus rectangle in that order, each over the last.
 */
#include "audio/plugins/ui/preset_button.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace {
// The colour of a picture's pixels that let the face show through.
constexpr COLORREF kSeeThrough = RGB(255, 0, 255);
}  // namespace

BOOL CPresetButton::Attach(HWND owner, int id, UINT bitmap) {
    const HWND button = ::GetDlgItem(owner, id);
    // The picture is loaded before the window is subclassed, so a failure leaves the child
    // untouched.
    if (!button || !LoadBitmaps(bitmap)) return FALSE;
    return SubclassWindow(button);
}

void CPresetButton::DrawItem(DRAWITEMSTRUCT* item) {
    RECT face = item->rcItem;
    ::FillRect(item->hDC, &face, GetSysColorBrush(COLOR_BTNFACE));
    ::DrawEdge(item->hDC, &face, (item->itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    if (HBITMAP picture = BitmapForState(item->itemState)) {
        BITMAP size{};
        ::GetObjectW(picture, sizeof size, &size);
        // A pressed button shifts its picture one pixel right and down. On a face from 0 to 24 a
        // picture 16 wide starts at 4, and at 5 while pressed.
        const int pressed = (item->itemState & ODS_SELECTED) ? 1 : 0;
        const int x = (face.left + face.right - size.bmWidth) / 2 + pressed;
        const int y = (face.top + face.bottom - size.bmHeight) / 2 + pressed;
        HDC memory = ::CreateCompatibleDC(item->hDC);
        // The old bitmap is selected back before the context is deleted, because a bitmap can be
        // in only one device context at a time.
        HGDIOBJ old = ::SelectObject(memory, picture);
        ::TransparentBlt(item->hDC, x, y, size.bmWidth, size.bmHeight, memory, 0, 0, size.bmWidth, size.bmHeight,
                         kSeeThrough);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    }
    if (item->itemState & ODS_FOCUS) {
        // One pixel in from the two-pixel edge.
        RECT inside = item->rcItem;
        ::InflateRect(&inside, -3, -3);
        ::DrawFocusRect(item->hDC, &inside);
    }
}
