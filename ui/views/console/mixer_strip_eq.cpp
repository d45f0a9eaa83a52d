// The channel-EQ band selector of a console strip: which of the four bands the strip shows is
// kept per strip by the layout manager (the strip's page); the selector's menu picks a band, its
// up and down steps move by one, and its text names the band shown.
#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_manager.h"

namespace {

constexpr UINT kStrEqBandFormat = 17628;
constexpr std::int32_t kEqBandCount = 4;

CString EqBandText(std::int32_t band) {
    CString text;
    text.Format(LoadResString(kStrEqBandFormat), static_cast<int>(band + 1));
    return text;
}

}  // namespace

std::int32_t CMixerBaseStrip::GetShownEqBand() const {
    std::int32_t band = 0;
    if (CMixerManager* manager = GetManager())
        manager->GetStripPage(static_cast<std::int32_t>(m_nId), &band);
    return std::clamp(band, 0, kEqBandCount - 1);
}

void CMixerBaseStrip::ShowEqBand(std::int32_t band) {
    CMixerManager* manager = GetManager();
    if (!manager || band == GetShownEqBand())
        return;
    manager->SetStripPage(static_cast<std::int32_t>(m_nId), band);
    UpdateEqBandSelText();
    LayoutEq();
    Invalidate(TRUE);
}

void CMixerBaseStrip::UpdateEqBandSelText() {
    if (!m_pEqBandSel)
        return;
    m_pEqBandSel->SetName(EqBandText(GetShownEqBand()));
    InvalidateControl(m_pEqBandSel);
}

BOOL CMixerBaseStrip::OnEqBandSelMenu(CNWControl* control, HMENU given) {
    if (!control || control != m_pEqBandSel)
        return FALSE;
    CMenu menu;
    if (given)
        menu.Attach(given);
    else
        menu.CreatePopupMenu();
    const std::int32_t shown = GetShownEqBand();
    for (std::int32_t band = 0; band < kEqBandCount; ++band)
        menu.AppendMenu(MF_STRING | (band == shown ? MF_CHECKED : 0u), static_cast<UINT_PTR>(band + 1),
                        EqBandText(band).GetString());
    const UINT id = TrackControlMenu(control, menu);
    if (given)
        menu.Detach();
    if (id >= 1 && id <= static_cast<UINT>(kEqBandCount))
        ShowEqBand(static_cast<std::int32_t>(id) - 1);
    return TRUE;
}

BOOL CMixerBaseStrip::OnEqBandSelChanged(CNWControl* control) {
    if (!control || control != m_pEqBandSel)
        return FALSE;
    const std::int32_t shown = GetShownEqBand();
    const std::int32_t next = std::clamp(control->GetValue() >= 0.5 ? shown + 1 : shown - 1, 0, kEqBandCount - 1);
    if (next != shown)
        ShowEqBand(next);
    return TRUE;
}
