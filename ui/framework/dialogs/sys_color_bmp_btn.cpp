#include "ui/framework/dialogs/sys_color_bmp_btn.h"

#include "platform/ui/gdi.h"

namespace {

// Deletes what the bitmap holds; loads `id` unless it is 0. FALSE only when a load fails.
bool loadMapped(CBitmap& bitmap, UINT id) {
    bitmap.DeleteObject();
    if (id == 0) return true;
    HBITMAP loaded = CreateMappedBitmap(nullptr, static_cast<std::intptr_t>(id), 0, nullptr, 0);
    return loaded && bitmap.Attach(loaded);
}

}  // namespace

void CSysColorBitmapButton::SetBitmapIds(UINT normal, UINT selected, UINT focused, UINT disabled) {
    m_nNormal = normal;
    m_nSelected = selected;
    m_nFocused = focused;
    m_nDisabled = disabled;
    LoadSysColorBitmaps();
}

BOOL CSysColorBitmapButton::LoadSysColorBitmaps() {
    // Every slot is reloaded even after a failure, so no stale bitmap of an earlier set stays.
    bool ok = loadMapped(m_bitmap, m_nNormal) && m_nNormal != 0;
    ok = loadMapped(m_bitmapSel, m_nSelected) && ok;
    ok = loadMapped(m_bitmapFocus, m_nFocused) && ok;
    ok = loadMapped(m_bitmapDisabled, m_nDisabled) && ok;
    return ok ? TRUE : FALSE;
}
