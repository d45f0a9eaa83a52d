// Composite windowless controls: CNWPolyControl stands for several values at once through
// invisible parts (CNWOwnedControl), one per value, kept under integer keys; the host binds each
// part to a parameter like any other control while the composite draws them together and takes
// the mouse. CNWPolyToggleControl and CNWPolyBitmapButton make it a toggle over several switch
// values, with a mixed state when they disagree. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/com/hresult.h"
#include "ui/framework/controls/nw_control.h"
#include "ui/framework/controls/nw_toggle_of.h"

class CNWOwnedControl;

class CNWPolyControl : public CNWControl {
public:
    // Creates partCount parts under keys 0 .. partCount - 1 (not added to the site).
    CNWPolyControl(CNWControlSite* site, int partCount);
    ~CNWPolyControl() override;

    // Parts call it when they change.
    virtual void InvalidateSelf() { m_pSite->InvalidateControl(this); }

    CNWOwnedControl* FindPart(std::int32_t key);
    // A new part under a key not yet present; null (and nothing created) for a present key.
    CNWOwnedControl* AddPart(std::int32_t key);
    BOOL RemovePart(std::int32_t key);
    // Deletes every part; returns how many there were.
    int RemoveAllParts();
    // Appends the keys in ascending order; E_POINTER for null.
    HRESULT GetPartKeys(std::vector<std::int32_t>* keys);

    // While input is enabled: the base handler, then the same message to every part in key order.
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    // Moves the parts along, without redraw.
    void SetPosition(const POINT* point, BOOL redraw) override;
    // 0 follows the parts: set when any part has its outline set.
    void SetOutline(int state) override;

protected:
    std::map<std::int32_t, std::unique_ptr<CNWOwnedControl>> m_parts;
};

class CNWOwnedControl : public CNWControl {
public:
    // Invisible, with an empty rectangle; owner may be null.
    CNWOwnedControl(CNWControlSite* site, CNWPolyControl* owner);

    void Draw(CDC*) override {}
    void SetSize(const SIZE*, BOOL) override {}
    // Only a different value, and only with an owner, which is then repainted.
    void SetValue(double value, BOOL notify) override;
    void ShowIndicator(int on) override;
    void SetIndicatorColor(COLORREF colour) override;
    void SetOutline(int on) override;
    void SetThickOutline(int on) override;

    CNWPolyControl* GetOwner() const { return m_pOwner; }
    COLORREF GetIndicatorColor() const { return m_crIndicator; }

private:
    CNWPolyControl* m_pOwner;
};

class CNWPolyToggleControl : public CNWToggleOf<CNWPolyControl> {
public:
    // Created without parts; toggles exactly as CNWToggleControl.
    CNWPolyToggleControl(CNWControlSite* site, BOOL toggleOnRelease)
        : CNWToggleOf<CNWPolyControl>(toggleOnRelease, site, 0) {}
};

class CNWPolyBitmapButton : public CNWPolyToggleControl {
public:
    CNWPolyBitmapButton(CNWControlSite* site, UINT normalId, UINT checkedId, UINT mixedId, UINT disabledId,
                        BOOL toggleOnRelease, int stretchBorder);
    ~CNWPolyBitmapButton() override;

    void Draw(CDC* dc) override;
    // Recomputes value and look from the parts: checked when all are, mixed when some are.
    virtual void UpdateFromParts();
    void SetBitmaps(UINT normalId, UINT checkedId, UINT mixedId, UINT disabledId);
    // Sets every part (notifying) while frozen, then the all-checked state from the value.
    void SetAllParts(double value);

    void SetFrozen(BOOL on) { SetFlag(kFrozen, on); }
    BOOL IsFrozen() const { return GetFlag(kFrozen); }
    BOOL IsAllChecked() const { return GetFlag(kAllChecked); }
    void SetPressedLook(BOOL on) { SetFlag(kPressedLook, on); }
    // The bitmap the current state shows.
    UINT CurrentBitmap();

private:
    enum FlagField : int { kPressedLook = 0, kSunken = 2, kFrozen = 4, kAllChecked = 6 };
    BOOL GetFlag(int bit) const { return ((m_nFlags >> bit) & 3) != 0; }
    void SetFlag(int bit, BOOL on) {
        m_nFlags = static_cast<std::uint8_t>((m_nFlags & ~(3u << bit)) | ((on ? 1u : 0u) << bit));
    }

    UINT m_nNormal;
    UINT m_nChecked;
    UINT m_nMixed;
    UINT m_nDisabled;
    std::uint8_t m_nFlags = 0x4;  // sunken when pressed
    NWStretchMetrics m_metrics;
};
