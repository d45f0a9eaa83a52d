// The mute, solo and record-arm buttons at the head of track and bus strips. The kind of a
// button says where its state lives and what a click changes:
//   0 track mute (bit 0 of the strip status), 1 the track's second mute (its own value, carried
//   by its parameter connection), 2 track solo, 3 track record arm, 4 bus mute (own value),
//   5 bus solo (the topology's set of soloed buses).
// CTVMuteButton is the kind of the two track mutes, whose picture and click follow the track's
// archive flag. User-interface thread only; values from other threads arrive through the
// control base's deferred path.
#pragma once

#include "ui/views/track/tv_control.h"

class CTrack;

class CTVMSRButton : public CTVButtonControl {
public:
    enum Kind : int {
        kTrackMute = 0,
        kTrackMixerMute = 1,
        kTrackSolo = 2,
        kTrackArm = 3,
        kBusMute = 4,
        kBusSolo = 5,
    };
    // Pictures.
    static constexpr UINT kMuteOff = 731;
    static constexpr UINT kMuteOn = 740;
    static constexpr UINT kMixerMuteOff = 2346;
    static constexpr UINT kMixerMuteOn = 2345;
    static constexpr UINT kSoloOff = 739;
    static constexpr UINT kSoloOn = 736;
    static constexpr UINT kArmOff = 717;
    static constexpr UINT kArmOn = 718;
    static constexpr UINT kArmImpossible = 124;
    static constexpr UINT kArchived = 743;

    CTVMSRButton(CNWControlSite* site, CTVStripBase* strip, int kind);

    int GetKind() const { return m_kind; }
    // The state in the model (kinds 1 and 4 always answer on).
    BOOL CurrentState();
    // The picture the button shows now.
    virtual UINT CurrentPicture();

    void OnClick() override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;
    void SetValue(double value, BOOL notify) override;
    void Update() override;
    void Draw(CDC* dc) override;
    void GetToolTipText(CString* text) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;

protected:
    CTrack* Track();
    // The toggle of a click, a double-click or the strip's key command.
    virtual void Toggle();
    // Whether a user change runs the follow-up over the related tracks: Ctrl is up and the
    // parameter is in no gang.
    BOOL FollowsRelated(BOOL fromUser);

    int m_kind;
    BOOL m_hover = FALSE;
};

class CTVMuteButton : public CTVMSRButton {
public:
    CTVMuteButton(CNWControlSite* site, CTVStripBase* strip, int kind);

    UINT CurrentPicture() override;
    void SetValue(double value, BOOL notify) override;
    void Update() override;
    void GetToolTipText(CString* text) override;

protected:
    void Toggle() override;
    BOOL IsArchived();
};
