// CTVHorizGradient: the one-line value bar of a track-view strip (a short label at the left, a
// coloured bar whose length or position shows the value, the value as text at the right), and
// its kinds: volume, MIDI volume, volume and velocity trims, track and send pans, send levels,
// surround LFE, generic MIDI controllers, bus input gain and pan. A bar keeps its position in
// 0..1; the text shows it over the active display range. Drags are relative: the pointer goes
// back to the press point after every step and is hidden for the gesture. The strips create
// the kinds and bind most of them through CTVControl's parameter connection; volume trim and
// velocity trim store their value in the track's strip settings themselves.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "ui/views/track/tv_control.h"

class CProperty;

class CTVHorizGradient : public CTVControl {
public:
    // Bar styles: grows from the left edge, a 4-pixel marker at the value, grows from the centre.
    enum BarStyle : int { kBarFromLeft = 0, kBarMarker = 1, kBarFromCentre = 2 };

    CTVHorizGradient(CNWControlSite* site, CTVStripBase* strip, int barStyle);
    ~CTVHorizGradient() override;

    // The value text of a position; also kept as the control's value text.
    virtual CString FormatValue(CString& out, double position);
    // The position change of a horizontal drag from the press point to `point`.
    virtual double GetDragDelta(POINT point);
    // Typed entry in place over the control; TRUE when a value was entered. Refused during a drag.
    virtual BOOL EditValue();
    // 0: the user cannot change the value (the mouse is ignored and the text is grey).
    virtual void SetEditState(int state);
    int GetEditState() { return GetField(kNWStateInput); }

    // Takes the kind's colours again (1: after an edit-state change).
    virtual void UpdateColors(int) {}
    void SetBarColors(COLORREF colour, double fraction);
    COLORREF GetBarColor() const { return m_barColour; }
    COLORREF GetDarkColor() const { return m_darkColour; }
    int GetBarStyle() const { return m_barStyle; }
    BOOL IsFramed() const { return m_framed; }
    const RECT& GetLabelRect() const { return m_labelRect; }
    const RECT& GetBarRect() const { return m_barRect; }
    // Whether this control has the pointer hidden for its gesture.
    BOOL HidesCursor() const { return m_cursorHidden; }
    double GetDefault(BOOL second) const { return second ? m_dAltDefault : m_dDefault; }

    // ---- CNWControl
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    void OnMouseMove(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;
    void OnRectChanged() override;
    // A gesture the site cancels shows the pointer again.
    void ClearPressState() override;

protected:
    // The shown value of the position over the active display range.
    double ShownValue(double position) const { return PositionToValue(position); }
    // Runs the strip's in-place editor on the property over the control; TRUE when the user
    // entered a text the property took.
    BOOL EditProperty(CProperty* property);
    // Keeps the text as the value text and answers it through `out`.
    CString KeepText(CString& out, const CString& text);
    // A tool tip of a prefix, a separator and the value text.
    void TipWithValue(const CString& prefix, const char16_t* separator, CString* text);
    // Typed entry of a fader-taper level in decibels from floorDb (its "-INF") to +6.
    BOOL EditFaderLevel(double floorDb);
    // Stores the position with notification and repaints.
    void ApplyEnteredPosition(double position);
    // The title text of a string id.
    void SetTitleId(std::uint32_t id);
    void SetSteps(double smallDiv, double largeDiv) {
        m_dSmallDiv = smallDiv;
        m_dLargeDiv = largeDiv;
    }
    void SetDefaults(double first, double second) {
        m_dDefault = first;
        m_dAltDefault = second;
    }
    // The grey of the same luminance, for kinds that grey out while the edit state is 0.
    static COLORREF GreyOf(COLORREF colour);

    RECT m_labelRect{};
    RECT m_barRect{};
    RECT m_gangRect{};
    COLORREF m_darkColour = 0;
    COLORREF m_barColour = 0;
    int m_barStyle;
    BOOL m_framed = TRUE;
    int m_param1 = 0;
    int m_param2 = 0;

private:
    // The pointer is hidden by the gesture that hid it and shown by that gesture's end (release
    // or cancel), so a cancelled or half-delivered gesture never leaves it hidden.
    void HideDragCursor();
    void ShowDragCursor();
    BOOL m_cursorHidden = FALSE;
};

// Audio volume on the fader taper (-144..+6 dB).
class CTVVolumeControl : public CTVHorizGradient {
public:
    CTVVolumeControl(CNWControlSite* site, CTVStripBase* strip);
    CString FormatValue(CString& out, double position) override;
    BOOL EditValue() override;
    void GetToolTipText(CString* text) override;
    void UpdateColors(int) override;
};

// MIDI volume 0..127.
class CTVMidiVolumeControl : public CTVHorizGradient {
public:
    CTVMidiVolumeControl(CNWControlSite* site, CTVStripBase* strip);
    CString FormatValue(CString& out, double position) override;
    void GetToolTipText(CString* text) override;
    void UpdateColors(int) override;
};

// An audio track's input trim, -18..+18 dB, kept in the track's strip settings.
class CTVVolumeTrimControl : public CTVHorizGradient {
public:
    CTVVolumeTrimControl(CNWControlSite* site, CTVStripBase* strip);
    CString FormatValue(CString& out, double position) override;
    BOOL EditValue() override;
    void GetToolTipText(CString* text) override;
    void UpdateColors(int) override;
    void SetValue(double value, BOOL notify) override;
    using CTVControl::SetValue;
};

// A MIDI track's velocity offset, -127..+127, kept in the track's strip settings.
class CTVVelocityTrimControl : public CTVHorizGradient {
public:
    CTVVelocityTrimControl(CNWControlSite* site, CTVStripBase* strip);
    CString FormatValue(CString& out, double position) override;
    double GetDragDelta(POINT point) override;
    void GetToolTipText(CString* text) override;
    void UpdateColors(int) override;
    void SetValue(double value, BOOL notify) override;
    using CTVControl::SetValue;
    // Reads the offset again and shows it without reporting.
    HRESULT Refresh() override;
};

// Pan, centre in the middle.
class CTVBasePanControl : public CTVHorizGradient {
public:
    CTVBasePanControl(CNWControlSite* site, CTVStripBase* strip, int barStyle);
    CString FormatValue(CString& out, double position) override;
    BOOL EditValue() override;
};

class CTVTrackPanControl : public CTVBasePanControl {
public:
    CTVTrackPanControl(CNWControlSite* site, CTVStripBase* strip);
    void GetToolTipText(CString* text) override;
    void UpdateColors(int) override;
};

// Where a send slider's colour and name come from: the send's target bus and its position
// among the buses of its list.
struct TVSendTarget {
    std::int32_t bus = -1;
    std::int32_t position = 0;
};
// Looks the target of a send up through the strip's project topology; FALSE without one or
// when the send or the bus is unknown (the position then counts as 0).
BOOL FindSendTarget(CTVStripBase* strip, std::int32_t sourceId, std::int32_t sendIndex, TVSendTarget* out);

// The pan of a send (source id, send index).
class CTVBusPanControl : public CTVBasePanControl {
public:
    CTVBusPanControl(CNWControlSite* site, CTVStripBase* strip, std::int32_t sourceId, std::int32_t sendIndex);
    void GetToolTipText(CString* text) override;
    void UpdateColors(int) override;
    void SetEditState(int state) override;
};

// The level of a send (source id, send index) on the fader taper.
class CTVBusControl : public CTVHorizGradient {
public:
    CTVBusControl(CNWControlSite* site, CTVStripBase* strip, std::int32_t sourceId, std::int32_t sendIndex);
    CString FormatValue(CString& out, double position) override;
    BOOL EditValue() override;
    void GetToolTipText(CString* text) override;
    void UpdateColors(int) override;
};

// The surround LFE level on the fader taper; typed entry down to -75.1 dB.
class CTVLfeControl : public CTVHorizGradient {
public:
    CTVLfeControl(CNWControlSite* site, CTVStripBase* strip);
    CString FormatValue(CString& out, double position) override;
    BOOL EditValue() override;
    void GetToolTipText(CString* text) override;
    void UpdateColors(int) override;
    void SetEditState(int state) override;
};

// A MIDI controller level 0..127 with a title string id and a colour index.
class CTVGenericMidiControl : public CTVHorizGradient {
public:
    CTVGenericMidiControl(CNWControlSite* site, CTVStripBase* strip, std::uint32_t titleId, int colourIndex);
    CString FormatValue(CString& out, double position) override;
    void GetToolTipText(CString* text) override;
    void UpdateColors(int) override;
};

class CTVBusInputGainControl : public CTVVolumeControl {
public:
    CTVBusInputGainControl(CNWControlSite* site, CTVStripBase* strip);
    void UpdateColors(int) override;
};

class CTVBusInputPanControl : public CTVTrackPanControl {
public:
    CTVBusInputPanControl(CNWControlSite* site, CTVStripBase* strip);
    void UpdateColors(int) override;
};
