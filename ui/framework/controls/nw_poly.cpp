#include "ui/framework/controls/nw_poly.h"

#include "platform/ui/gdi.h"
#include "ui/framework/controls/nw_bitmap_draw.h"
#include "ui/framework/controls/nw_buttons.h"

// ---- CNWPolyControl

CNWPolyControl::CNWPolyControl(CNWControlSite* site, int partCount) : CNWControl(site) {
    m_look.style &= ~(3u << kNWStyleInteractive);
    for (int key = 0; key < partCount; ++key) m_parts[key] = std::make_unique<CNWOwnedControl>(site, this);
}

CNWPolyControl::~CNWPolyControl() { RemoveAllParts(); }

CNWOwnedControl* CNWPolyControl::FindPart(std::int32_t key) {
    auto it = m_parts.find(key);
    return it == m_parts.end() ? nullptr : it->second.get();
}

CNWOwnedControl* CNWPolyControl::AddPart(std::int32_t key) {
    if (m_parts.count(key)) return nullptr;
    auto& slot = m_parts[key];
    slot = std::make_unique<CNWOwnedControl>(m_pSite, this);
    return slot.get();
}

BOOL CNWPolyControl::RemovePart(std::int32_t key) { return m_parts.erase(key) != 0; }

int CNWPolyControl::RemoveAllParts() {
    const int n = static_cast<int>(m_parts.size());
    m_parts.clear();
    return n;
}

HRESULT CNWPolyControl::GetPartKeys(std::vector<std::int32_t>* keys) {
    if (!keys) return E_POINTER;
    for (const auto& [key, part] : m_parts) keys->push_back(key);
    return S_OK;
}

void CNWPolyControl::OnLButtonDown(UINT flags, POINT* point) {
    if (!IsInputEnabled()) return;
    CNWControl::OnLButtonDown(flags, point);
    for (auto& [key, part] : m_parts) part->OnLButtonDown(flags, point);
}

void CNWPolyControl::OnLButtonUp(UINT flags, POINT* point) {
    if (!IsInputEnabled()) return;
    CNWControl::OnLButtonUp(flags, point);
    for (auto& [key, part] : m_parts) part->OnLButtonUp(flags, point);
}

void CNWPolyControl::OnLButtonDblClk(UINT flags, POINT* point) {
    if (!IsInputEnabled()) return;
    CNWControl::OnLButtonDblClk(flags, point);
    for (auto& [key, part] : m_parts) part->OnLButtonDblClk(flags, point);
}

void CNWPolyControl::SetPosition(const POINT* point, BOOL redraw) {
    CNWControl::SetPosition(point, redraw);
    for (auto& [key, part] : m_parts) part->SetPosition(point, FALSE);
}

void CNWPolyControl::SetOutline(int state) {
    if (state == 0) {
        for (auto& [key, part] : m_parts) {
            if (part->GetOutline() != 0) {
                state = 1;
                break;
            }
        }
    }
    CNWControl::SetOutline(state);
}

// ---- CNWOwnedControl

CNWOwnedControl::CNWOwnedControl(CNWControlSite* site, CNWPolyControl* owner) : CNWControl(site), m_pOwner(owner) {
    SetField(kNWStateVisible, 0);
}

void CNWOwnedControl::SetValue(double value, BOOL notify) {
    if (value == m_dValue || !m_pOwner) return;
    CNWControl::SetValue(value, notify);
    m_pOwner->InvalidateSelf();
}

void CNWOwnedControl::ShowIndicator(int on) {
    if (m_pOwner && GetField(kNWStateIndicator) != ((on << 30) >> 30)) m_pOwner->InvalidateSelf();
    CNWControl::ShowIndicator(on);
}

void CNWOwnedControl::SetIndicatorColor(COLORREF colour) {
    if (m_pOwner && colour != m_crIndicator) m_pOwner->InvalidateSelf();
    CNWControl::SetIndicatorColor(colour);
}

void CNWOwnedControl::SetOutline(int on) {
    CNWControl::SetOutline(on);
    if (m_pOwner) m_pOwner->SetOutline(on);
}

void CNWOwnedControl::SetThickOutline(int on) {
    CNWControl::SetThickOutline(on);
    if (m_pOwner) m_pOwner->SetThickOutline(on);
}

// ---- CNWPolyToggleControl

CNWPolyToggleControl::CNWPolyToggleControl(CNWControlSite* site, BOOL toggleOnRelease)
    : CNWPolyControl(site, 0), m_bToggleOnRelease(toggleOnRelease) {
    m_dValue = 0.0;
}

void CNWPolyToggleControl::OnLButtonDown(UINT flags, POINT* point) {
    nwtoggle::BeforeButtonDown(this, m_bToggleOnRelease, flags);
    CNWPolyControl::OnLButtonDown(flags, point);
}

void CNWPolyToggleControl::OnLButtonUp(UINT flags, POINT* point) {
    nwtoggle::BeforeButtonUp(this, m_bToggleOnRelease, flags, point);
    CNWPolyControl::OnLButtonUp(flags, point);
}

void CNWPolyToggleControl::OnRButtonUp(UINT flags, POINT* point) {
    CNWControl::OnRButtonUp(flags, point);
    nwtoggle::ContextMenu(this, flags);
}

BOOL CNWPolyToggleControl::StepValue(int command) {
    const int r = nwtoggle::StepToggle(this, command, m_dMin, m_dMax);
    return r >= 0 ? r : CNWControl::StepValue(command);
}

void CNWPolyToggleControl::SetCaption(const CString& caption) {
    m_strValueText = caption;
    m_pSite->InvalidateControl(this);
}

void CNWPolyToggleControl::SetCheck(BOOL check, BOOL notify) { nwtoggle::SetCheck(this, check, notify); }

// ---- CNWPolyBitmapButton

CNWPolyBitmapButton::CNWPolyBitmapButton(CNWControlSite* site, UINT normalId, UINT checkedId, UINT mixedId,
                                         UINT disabledId, BOOL toggleOnRelease, int stretchBorder)
    : CNWPolyToggleControl(site, toggleOnRelease),
      m_nNormal(normalId),
      m_nChecked(checkedId),
      m_nMixed(mixedId),
      m_nDisabled(disabledId),
      m_nBorder(stretchBorder) {
    m_look.nAlign = 1;
    for (UINT id : {normalId, checkedId, mixedId, disabledId}) nwdraw::LoadRef(id);
    const SIZE size = nwdraw::BitmapSize(normalId);
    m_nBitmapWidth = size.cx;
    m_nBitmapHeight = size.cy;
    m_nTileWidth = size.cx - 2 * stretchBorder;
    m_rect = RECT{0, 0, size.cx, size.cy};
}

CNWPolyBitmapButton::~CNWPolyBitmapButton() {
    for (UINT id : {m_nNormal, m_nChecked, m_nMixed, m_nDisabled}) nwdraw::ReleaseRef(id);
}

void CNWPolyBitmapButton::SetBitmaps(UINT normalId, UINT checkedId, UINT mixedId, UINT disabledId) {
    for (auto [slot, id] : {std::pair<UINT*, UINT>{&m_nNormal, normalId}, std::pair<UINT*, UINT>{&m_nChecked, checkedId},
                            std::pair<UINT*, UINT>{&m_nMixed, mixedId}, std::pair<UINT*, UINT>{&m_nDisabled, disabledId}}) {
        if (*slot == id) continue;
        nwdraw::ReleaseRef(*slot);
        *slot = id;
        nwdraw::LoadRef(id);
    }
    const SIZE size = nwdraw::BitmapSize(m_nNormal);
    SetSize(&size, TRUE);
}

void CNWPolyBitmapButton::SetAllParts(double value) {
    SetFlag(kFrozen, TRUE);
    for (auto& [key, part] : m_parts) part->SetValue(value, TRUE);
    SetFlag(kFrozen, FALSE);
    SetFlag(kAllChecked, value >= 0.5);
}

void CNWPolyBitmapButton::UpdateFromParts() {
    if (GetFlag(kFrozen)) return;
    bool allChecked = true;
    double v = 0.0;
    bool seenChecked = false;
    for (auto& [key, part] : m_parts) {
        if (part->GetValue() >= 0.5) {
            v = part->GetValue();
            seenChecked = true;
            if (!allChecked) break;
        } else {
            allChecked = false;
            if (seenChecked) break;
        }
    }
    SetFlag(kAllChecked, allChecked);
    SetValue(v, FALSE);
    InvalidateSelf();
}

UINT CNWPolyBitmapButton::CurrentBitmap() {
    if (!IsInputEnabled() && m_nDisabled) return m_nDisabled;
    if ((GetValue() >= 0.5 && (m_nChecked || m_nMixed)) || (GetFlag(kPressedLook) && GetDragState() != 0))
        return GetFlag(kAllChecked) ? m_nChecked : m_nMixed;
    return m_nNormal;
}

void CNWPolyBitmapButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const UINT id = CurrentBitmap();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    if (LookHas(kNWStyleTransparent)) {
        if (m_nBorder == 0) nwdraw::Transparent(dc, id, m_rect.left, m_rect.top, w, h, 0, 0, w, h, RGB(255, 0, 255));
    } else {
        nwdraw::ThreeSlice(dc, id, m_rect, m_nBorder, m_nBitmapWidth, m_nBitmapHeight, m_nTileWidth);
    }
    if (LookHas(kNWStyleShowName) || LookHas(kNWStyleShowValue)) {
        HGDIOBJ oldFont = dc->SelectObject(TextFont());
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        const COLORREF oldColour = dc->SetTextColor(TextColour());
        DrawLookText(dc, LookHas(kNWStyleShowName) ? m_strName : GetCaption(), m_rect);
        dc->SetTextColor(oldColour);
        dc->SetBkMode(oldMode);
        dc->SelectObject(oldFont);
    }
    if (GetDragState() != 0 && GetFlag(kSunken))
        dc->Draw3dRect(&m_rect, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawDecorations(dc);
}
