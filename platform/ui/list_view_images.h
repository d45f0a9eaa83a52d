// List views with images: a list view holds a small image list (not owned: the caller destroys it
// after the list is gone) and each item names its image by index. The report view shows an
// item's image at the left of its first column; an item without an image, or an index the list
// does not have, shows none.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/message_loop.h"

// LVM_SETIMAGELIST (wParam which list, lParam the list) answers the list held before;
// LVM_GETIMAGELIST (wParam which list) the list held. Only the small list is kept.
inline constexpr UINT LVM_GETIMAGELIST = 0x1002, LVM_SETIMAGELIST = 0x1003;
inline constexpr WPARAM LVSIL_NORMAL = 0, LVSIL_SMALL = 1;
// The item's image index in LVITEMW::iImage (insert and get).
inline constexpr UINT LVIF_IMAGE = 0x2;

inline HIMAGELIST ListView_SetImageList(HWND list, HIMAGELIST images, WPARAM which) {
    return reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_SETIMAGELIST, which, reinterpret_cast<LPARAM>(images)));
}
inline HIMAGELIST ListView_GetImageList(HWND list, WPARAM which) {
    return reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, which, 0));
}
