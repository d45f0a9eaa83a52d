// Two passive windowless controls: CNWBitmap shows a fixed bitmap of the bitmap cache with an
// optional caption and takes no input; CNWTooltipArea draws nothing and gives a region of its
// host a tooltip and a context menu. UI thread only.
#pragma once

#include "ui/framework/controls/nw_control.h"

// Shortens a text that ends in "*" so that it fits the area's width and still ends in "...*".
// Other texts, and texts that fit, are left alone.
void FitTextWithStar(CString* text, CDC* dc, const RECT* area);

class CNWBitmap : public CNWControl {
public:
    CNWBitmap(CNWControlSite* site, UINT bitmapId);
    ~CNWBitmap() override;

    void Draw(CDC* dc) override;
    // The bitmap fixes the size.
    void SetSize(const SIZE*, BOOL) override {}

    UINT GetBitmapId() const { return m_nBitmapId; }

private:
    UINT m_nBitmapId;
};

class CNWTooltipArea : public CNWControl {
public:
    explicit CNWTooltipArea(CNWControlSite* site);

    void Draw(CDC*) override {}
    // Asks the host to fill and track a context menu.
    void OnRButtonUp(UINT flags, POINT* point) override;
};
