// The two position sliders of the transport displays, both over the platform trackbar with
// its custom-draw stages: CSliderCtrlBT (the transport bar's: a thin line for a channel and a
// picture for a thumb) and CCDSliderCtrl (the now-time toolbar's: a sunken channel and a
// stretched picture with a transparent corner colour). Each loads its thumb picture when it
// is created, fixes the thumb length to the picture's height and frees the picture with its
// window. UI thread only.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/wnd.h"

struct NMCUSTOMDRAW;

// The trackbar calls the sliders need.
class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void GetRange(int& minimum, int& maximum) const;
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int pos);
    int GetPos() const;
    int SetLineSize(int size);
    int SetPageSize(int size);
    int GetLineSize() const;
    int GetPageSize() const;
    void SetThumbLength(int length);
    int GetThumbLength() const;
    void GetThumbRect(RECT* rect) const;
    void GetChannelRect(RECT* rect) const;

protected:
    // Called once the window exists (the sliders load their pictures here).
    virtual BOOL OnCreated() { return TRUE; }
};

class CSliderCtrlBT : public CSliderCtrl {
public:
    static constexpr UINT kThumbBitmap = 1198;
    CSliderCtrlBT();

protected:
    BOOL OnCreated() override;

private:
    BOOL onCustomDraw(NMCUSTOMDRAW* draw, LRESULT* result);
    CBitmap m_thumb;
    SIZE m_thumbSize{};
};

class CCDSliderCtrl : public CSliderCtrl {
public:
    static constexpr UINT kThumbBitmap = 1086;
    CCDSliderCtrl();

protected:
    BOOL OnCreated() override;

private:
    BOOL onCustomDraw(NMCUSTOMDRAW* draw, LRESULT* result);
    HBITMAP m_thumb = nullptr;
    int m_thumbWidth = 0;
    int m_thumbHeight = 0;
};
