// CMixerTrackStrip: the part of a console track strip that does not depend on the kind of track.
// It adds the mute, solo, record-arm and input-echo buttons (module 3) and the input selector
// (module 8) to the strip base, binds the buttons to the track's parameters, lays out the output,
// volume, pan and button modules, swaps the button pictures by width mode, keeps the record-arm
// button disabled while the transport runs, and carries the mute-mode and strip menus. The audio
// and MIDI strips make the volume, pan, trim and name controls and choose the mute parameter.
// UI thread only.
#pragma once

#include "ui/views/console/mixer_base_strip.h"

class CNWBitmapButton;

namespace track_strip {

// The strip kind of every track strip; the container its parameters are bound under.
inline constexpr GUID kStripClass = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
inline constexpr GUID kTrackMute = platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
inline constexpr GUID kSolo = platform::com::guidOf("B7BDD952-001C-11D4-8544-009027DC745A");
inline constexpr GUID kRecordArm = platform::com::guidOf("0220D78D-8256-4502-8366-91734E75FC3F");
inline constexpr GUID kInputEcho = platform::com::guidOf("2C55C121-7653-42F6-8609-890F2F9EF8BF");
inline constexpr GUID kInputId = platform::com::guidOf("345475E8-5506-46D2-B426-5AB69C7FAAEB");

}  // namespace track_strip

class CMixerTrackStrip : public CMixerBaseStrip {
public:
    // Commands of the mute button's menu and of the strip menu.
    static constexpr UINT kCmdMuteModeToTrack = 17723, kCmdMuteModeToAlternate = 17725;
    static constexpr UINT kCmdProperties = 32778, kCmdInsertAudio = 33445, kCmdInsertMidi = 33446,
                          kCmdFlipMuteMode = 34000, kStripMenu = 10008, kStripSubMenu = 1;
    static constexpr int kHintRenamed = 5, kHintMuteSolo = 6, kHintRouted = 9;

    CMixerTrackStrip(IMixerStripPane* pane, CQuorvaneDoc* doc, UINT trackId);
    ~CMixerTrackStrip() override;

    HRESULT GetStripClassId(GUID* id) override;
    int GetStripWidth(int state) override { return state == 0 ? 55 : state == 2 ? 92 : 76; }
    void OnMixerHint(int code) override;
    // Activating a strip makes its track the document's current track.
    void SetActive(BOOL active, BOOL notify) override;
    void RefreshLooks() override;
    HRESULT ApplyLooks() override;
    void OnPlaybackStarted(int) override;
    void OnTransportStopped(int) override;
    void OnRecordingStarted(int) override;
    void OnRecordingStopped(int) override;
    void CreateControls() override;
    void OnBackgroundDoubleClick(UINT, POINT) override { RunTrackPropertiesDialog(); }
    HMENU LoadContextMenu(HMENU* holder) override;
    void PrepareContextMenu(HMENU menu, const POINT* point) override;
    void OnContextCommand(UINT command) override;

    // The track's effects chain (its settings record's output device) and whether the track is
    // an audio track: E_POINTER without both out arguments, E_FAIL without a track or chain.
    virtual HRESULT GetEffectsChain(void** chain, BOOL* audioTrack);
    virtual void LayoutPanModule();
    // Binds the mute button to the parameter the track's mute mode asks for: 1 when it already
    // is, 0 after rebinding, else the failure.
    virtual HRESULT RebindMuteButton() = 0;

    void RecalcLayout() override;
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    void OnControlClicked(CNWControl* control, UINT flags) override;
    void UpdateAll() override;
    // An archived track's mute button (disabled) still tells why: string 16708.
    BOOL OnToolTipText(NMHDR* header) override;
    // The input-echo button's picture: the "follows" picture while input echo follows the
    // current track and this strip's track is the one that receives it.
    void UpdateEchoPicture();

    // TRUE when the mute button is bound to a parameter other than the track mute.
    BOOL IsMuteAlternate();
    void UpdateMuteBitmaps();
    void RunTrackPropertiesDialog();
    // The track's place in the project's order; -1 when the document does not know it.
    int GetTrackPosition();

    CNWBitmapButton* GetMute() const;
    CNWBitmapButton* m_pSolo = nullptr;
    CNWBitmapButton* m_pArm = nullptr;
    CNWBitmapButton* m_pEcho = nullptr;
    CNWControl* m_pInput = nullptr;
    CNWControl* m_pVolume = nullptr;
    CNWControl* m_pVolumeValue = nullptr;
    CNWControl* m_pPan = nullptr;
    CNWControl* m_pTrim = nullptr;
    HRESULT GetCreateResult() const { return m_hrCreate; }
    BOOL AreControlsCreated() const { return m_bControlsCreated; }

protected:
    // Binds a button of the track with the strip's container and category.
    HRESULT BindButton(CNWControl* control, const GUID& param, double value, BOOL settingKind);
    void Hint(int hint, std::intptr_t argument);
    int WidthState();
    void LayoutVolumeModule();
    void LayoutButtonModule();
    void FlipMuteMode(std::intptr_t hintArgument);
    // The kinds' mute rebinding: the track mute while the track's mute mode is clear, else the
    // kind's automation mute; 1 when the binding already matches, 0 after rebinding.
    HRESULT RebindMuteTo(const GUID& automationMute);
    HRESULT m_hrCreate = S_OK;
    HMENU m_hMenuHolder = nullptr;
};
