// The strip fields that show a value as text and change it by typed entry or by steps
// (CTVEditBox): the key offset and the time offset of a MIDI track (CTVKeyEditBox,
// CTVTimeEditBox). Enter, a double-click or a click on the arrow zone starts typed entry in the
// strip's in-place editor; the value keys step. Both boxes read and write the offset straight
// in the track's strip record and keep no value of their own. Also the track strip's input echo
// button (CTVInputEchoButton). User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/views/track/tv_control.h"

class CProperty;
class CTrack;

class CTVEditBox : public CTVControl {
public:
    CTVEditBox(CNWControlSite* site, CTVStripBase* strip, UINT labelString);

    // Starts typed entry; the base only clears the pressed state.
    virtual void EditValue() { ClearPressState(); }
    virtual CString GetValueText() = 0;
    virtual void Increment(BOOL large) = 0;
    virtual void Decrement(BOOL large) = 0;

    CTrack* Track();
    BOOL IsHovered() const { return m_hover; }

    BOOL BeginUserEdit() override { return 0; }
    BOOL EndUserEdit() override { return 0; }
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;

protected:
    // The in-place editor over the box grown 2 pixels up and down; TRUE when the user accepted
    // a value the property could read. The pressed state is cleared in every case.
    BOOL RunEditor(CProperty* property);
    // After a setter: the current track strip, a repaint, a modified document and the hint.
    void AfterSet();

    BOOL m_hover = FALSE;
};

class CTVKeyEditBox : public CTVEditBox {
public:
    CTVKeyEditBox(CNWControlSite* site, CTVStripBase* strip);
    void EditValue() override;
    CString GetValueText() override;
    void Increment(BOOL large) override;
    void Decrement(BOOL large) override;
    void GetToolTipText(CString* text) override;
    virtual void SetKeyOffset(std::int32_t offset);
};

class CTVTimeEditBox : public CTVEditBox {
public:
    CTVTimeEditBox(CNWControlSite* site, CTVStripBase* strip);
    void EditValue() override;
    CString GetValueText() override;
    void Increment(BOOL large) override;
    void Decrement(BOOL large) override;
    void GetToolTipText(CString* text) override;
    virtual void SetTimeOffset(std::int32_t offset);

private:
    // One project tick in internal ticks (960 per quarter note).
    std::int32_t Step();
    void StepTime(bool up, BOOL large);
};

// Switches the track's input echo. While the transport records it changes nothing.
class CTVInputEchoButton : public CTVButtonControl {
public:
    // The pictures: echo on, echo off, and off but echoed as the current MIDI track.
    static constexpr UINT kBitmapOn = 983;
    static constexpr UINT kBitmapOff = 984;
    static constexpr UINT kBitmapCurrent = 987;

    CTVInputEchoButton(CNWControlSite* site, CTVStripBase* strip);

    void OnClick() override;
    void SetValue(double value, BOOL notify) override;
    void Update() override;
    void Draw(CDC* dc) override;
    void GetToolTipText(CString* text) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    // The picture the button shows now.
    UINT CurrentPicture();

private:
    CTrack* Track();
    BOOL m_hover = FALSE;
};
