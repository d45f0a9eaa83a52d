/*
 * Lets one visible control stand for a set of keyed, invisible parts, each with its own value,
 * indicator and outline. Mouse input and position go from the owner down to its parts, while
 * changes in a part come back up as repaints or outline updates of the owner. The bitmap button
 * adds a summary of the parts' values and picks its normal, checked or mixed face from it.
 */
#include "ui/framework/controls/nw_poly.h"

#include "platform/ui/gdi.h"
#include "ui/framework/controls/nw_bitmap_draw.h"

// ---- CNWPolyControl

CNWPolyControl::CNWPolyControl(CNWControlSite* site, int partCount) : CNWControl(site) {
    // Clears both bits of the interactive style field. The initial parts get the keys 0 to
    // partCount - 1.
    m_look.style &= ~(3u << kNWStyleInteractive);
    for (int key = 0; key < partCount; ++key) m_parts[key] = std::make_unique<CNWOwnedControl>(site, this);
}

// Parts keep a raw pointer to this owner, so they are destroyed here while it still exists.
CNWPolyControl::~CNWPolyControl() { RemoveAllParts(); }

CNWOwnedControl* CNWPolyControl::FindPart(std::int32_t key) {
    auto it = m_parts.find(key);
    return it == m_parts.end() ? nullptr : it->second.get();
}

// Returns null for a key already in use and leaves that part alone. The map owns the new part, so
// the returned pointer is valid only until the part is removed.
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

// Appends to the caller's vector without clearing it.
HRESULT CNWPolyControl::GetPartKeys(std::vector<std::int32_t>* keys) {
    if (!keys) return E_POINTER;
    for (const auto& [key, part] : m_parts) keys->push_back(key);
    return S_OK;
}

// The owner handles the press first, then each part gets the same point without a hit test.
// Disabled input stops both.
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
    // Parts move without redrawing, leaving the redraw request to the owner's own call above.
    for (auto& [key, part] : m_parts) part->SetPosition(point, FALSE);
}

// The owner stays outlined while any part is. If parts 0 and 1 are outlined and part 0 is switched
// off, the scan finds part 1 and turns the 0 back into 1; this needs the part to update its own
// state before calling here.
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
    // A part isn't drawn itself; its changes show through the owner.
    SetField(kNWStateVisible, 0);
}

void CNWOwnedControl::SetValue(double value, BOOL notify) {
    // An unchanged value returns before the base class, so it causes neither a notification nor a
    // repaint.
    if (value == m_dValue || !m_pOwner) return;
    CNWControl::SetValue(value, notify);
    m_pOwner->InvalidateSelf();
}

void CNWOwnedControl::ShowIndicator(int on) {
    // The shifts sign-extend the low two bits to match the signed two-bit field: 1 stays 1, while
    // 3 becomes -1. The test precedes the base call because it needs the old state.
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

// ---- CNWPolyBitmapButton

CNWPolyBitmapButton::CNWPolyBitmapButton(CNWControlSite* site, UINT normalId, UINT checkedId, UINT mixedId,
                                         UINT disabledId, BOOL toggleOnRelease, int stretchBorder)
    : CNWPolyToggleControl(site, toggleOnRelease),
      m_nNormal(normalId),
      m_nChecked(checkedId),
      m_nMixed(mixedId),
      m_nDisabled(disabledId) {
    m_look.nAlign = 1;
    // Takes one reference per bitmap id, matched by the releases in the destructor.
    for (UINT id : {normalId, checkedId, mixedId, disabledId}) nwdraw::LoadRef(id);
    m_metrics = NWStretchMetrics::Of(normalId, stretchBorder);
    m_rect = RECT{0, 0, m_metrics.width, m_metrics.height};
}

CNWPolyBitmapButton::~CNWPolyBitmapButton() {
    for (UINT id : {m_nNormal, m_nChecked, m_nMixed, m_nDisabled}) nwdraw::ReleaseRef(id);
}

void CNWPolyBitmapButton::SetBitmaps(UINT normalId, UINT checkedId, UINT mixedId, UINT disabledId) {
    nwdraw::Replace(&m_nNormal, normalId);
    nwdraw::Replace(&m_nChecked, checkedId);
    nwdraw::Replace(&m_nMixed, mixedId);
    nwdraw::Replace(&m_nDisabled, disabledId);
    const SIZE size = nwdraw::BitmapSize(m_nNormal);
    SetSize(&size, TRUE);
}

void CNWPolyBitmapButton::SetAllParts(double value) {
    // While frozen, UpdateFromParts returns at once, so notifications from half-updated parts
    // can't produce a passing mixed state.
    SetFlag(kFrozen, TRUE);
    for (auto& [key, part] : m_parts) part->SetValue(value, TRUE);
    SetFlag(kFrozen, FALSE);
    SetFlag(kAllChecked, value >= 0.5);
}

// Stops once both a checked and an unchecked part are seen. Values 0 and 1 give value 1 without
// kAllChecked, the mixed face; 1 and 1 give value 1 with it. With no parts the flag is set but the
// value is 0, so the value doesn't select the checked face.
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
    // Passes FALSE because this value only mirrors the parts and isn't a user change.
    SetValue(v, FALSE);
    InvalidateSelf();
}

// A zero disabled id falls through to the other faces. While a press is held with kPressedLook
// set, the checked or mixed face shows even if the value is below 0.5.
UINT CNWPolyBitmapButton::CurrentBitmap() {
    if (!IsInputEnabled() && m_nDisabled) return m_nDisabled;
    if ((GetValue() >= 0.5 && (m_nChecked || m_nMixed)) || (GetFlag(kPressedLook) && GetDragState() != 0))
        return GetFlag(kAllChecked) ? m_nChecked : m_nMixed;
    return m_nNormal;
}

void CNWPolyBitmapButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawBitmapFace(dc, CurrentBitmap(), m_metrics, GetFlag(kSunken));
}
