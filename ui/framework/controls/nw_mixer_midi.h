// Console strip controls of MIDI tracks and effects bins. CNWMixerBankCtrl and
// CNWMixerPatchCtrl show the bank and patch of the strip's track by the names of its output
// instrument (computed at every draw, so they follow the track without notification) and open
// the patch browser on a right-button release. CNWFxControl is one entry of an effects bin: the
// effect's name, an optional bypass box, and the select, open, bypass, delete and drag gestures
// passed to the bin. UI thread only.
#pragma once

#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"

class IInstrument;
class CStrip;

// Texts of the captions.
inline constexpr UINT kIdsNoBank = 17314;
inline constexpr UINT kIdsNoPatch = 17315;
inline constexpr UINT kIdsSynthPort = 18389;

// The instrument a strip's port and channel use: its assigned definition, else the default one.
IInstrument* StripOutputInstrument(const CStrip& strip);

class CNWMixerMidiCtrl : public CNWBitmapDropDownCtrl {
public:
    // strip: the console strip that owns the control; only a MIDI track strip
    // (IMixerMidiTrackStrip) gives the control a caption and a browser.
    CNWMixerMidiCtrl(CNWControlSite* site, CNWControlSite* strip, UINT normalId, UINT openId, UINT thirdId,
                     int stretchBorder);

    void Draw(CDC* dc) override;
    // Runs the patch browser; the press field is cleared in every case.
    void OnRButtonUp(UINT flags, POINT* point) override;

    CTrack* GetTrack();

protected:
    // The caption for the track's strip; FALSE keeps the previous one.
    virtual BOOL ComputeCaption(CTrack* track, CString* caption) = 0;
    virtual void OnPatchChosen(IMixerMidiTrackStrip*) {}
    IMixerMidiTrackStrip* MidiStrip() const;

    CNWControlSite* m_pStrip;
};

class CNWMixerBankCtrl : public CNWMixerMidiCtrl {
public:
    using CNWMixerMidiCtrl::CNWMixerMidiCtrl;

protected:
    BOOL ComputeCaption(CTrack* track, CString* caption) override;
};

class CNWMixerPatchCtrl : public CNWMixerMidiCtrl {
public:
    using CNWMixerMidiCtrl::CNWMixerMidiCtrl;

protected:
    BOOL ComputeCaption(CTrack* track, CString* caption) override;
    // Also tells the strip that its track's patch changed.
    void OnPatchChosen(IMixerMidiTrackStrip* strip) override;
};

class CNWFxControl : public CNWToggleControl {
public:
    CNWFxControl(CNWControlSite* site, IFxBinControlSite* bin, BOOL hasBypass);
    ~CNWFxControl() override;

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    // 7 (Enter, F2) opens the effect, 10 (Delete) deletes it.
    BOOL StepValue(int command) override;
    void OnRectChanged() override;

    void SetHighlight(BOOL on);
    BOOL GetHighlight() const { return m_bHighlight; }
    const RECT& GetBypassRect() const { return m_rcBypass; }
    IFxBinControlSite* GetBin() const { return m_pBin; }

private:
    BOOL InBypass(const POINT* point) const;

    RECT m_rcBypass{};
    IFxBinControlSite* m_pBin;
    BOOL m_bHasBypass;
    BOOL m_bHighlight = FALSE;
    // Left edge of the text.
    int m_nTextLeft = 0;
};
