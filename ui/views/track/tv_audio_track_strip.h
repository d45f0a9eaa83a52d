// CTVAudioTrackStrip: the track pane's strip of an audio track. On top of the track strip's
// header it shows volume, pan, input trim, phase and interleave buttons, the audio input
// chooser, the effects chain and the send groups, in the order of the "Audio Widgets" settings
// (W0..W7, every key naming one of the eight audio widgets; else the default order), laid out
// to the strip's size. Every control reaches the project through its parameter connection or
// the model operation of its kind. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/views/track/tv_track_strip.h"

class CTVLfeControl;
class CTVSurroundCtrl;
class CTVAudioBusOutputCtrl;
class CTVAudioSourceCtrl;
class CTVFXChainControl;
class CTVInterleaveButton;
class CTVPhaseButton;
class CTVTrackPanControl;
class CTVVolumeControl;
class CTVVolumeTrimControl;

class CTVAudioTrackStrip : public CTVTrackStrip {
public:
    // The parameters of the controls the factory makes.
    static constexpr GUID kVolumeParam = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
    static constexpr GUID kPanParam = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
    static constexpr GUID kSurroundPanParam = platform::com::guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2");
    static constexpr GUID kLfeParam = platform::com::guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D");
    // The freeze-state pictures of a stereo audio track: not frozen, frozen, frozen state 2;
    // of a track whose clips are mono; of a track whose device cannot be used.
    static constexpr UINT kUnfrozenPicture = 756;
    static constexpr UINT kFrozenPicture = 2368;
    static constexpr UINT kFrozen2Picture = 2369;
    static constexpr UINT kMonoUnfrozenPicture = 757;
    static constexpr UINT kMonoFrozenPicture = 2366;
    static constexpr UINT kMonoFrozen2Picture = 2367;
    static constexpr UINT kUnavailableUnfrozenPicture = 1046;
    static constexpr UINT kUnavailableFrozenPicture = 2372;
    static constexpr UINT kUnavailableFrozen2Picture = 2373;
    static constexpr GUID kTrimParam = platform::com::guidOf("54ED9816-EF8E-4A21-A138-768A2BC3FA9B");
    static constexpr GUID kPhaseParam = platform::com::guidOf("EBE055F2-439C-42C2-9A9F-32F00FE49A0C");
    static constexpr GUID kInterleaveParam = platform::com::guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB");
    // The tag of the audio record saved in front of the track strip's record, and its version.
    static constexpr GUID kAudioStateTag = platform::com::guidOf("04D97F37-FF80-4B25-9C24-1C3A620D275B");
    static constexpr std::uint32_t kAudioStateVersion = 4;
    // The default widget order.
    static const std::vector<TVWidgetId>& DefaultWidgetOrder();

    CTVAudioTrackStrip(std::int32_t trackId, CTVBaseView* view, CQuorvaneDoc* document);
    ~CTVAudioTrackStrip() override;

    // ---- CTVStripBase
    void OnViewHint(int hint) override;
    void LoadWidgetOrder() override;

    // The audio record (the input-meter settings), then the track strip's record. A record of
    // another tag is left in the file for the track strip's record; a cut one, or one whose
    // length passes the bytes left, fails and leaves the strip and the file position as they
    // were.
    BOOL LoadState(CFile* file) override;
    BOOL SaveState(CFile* file) override;
    BOOL HasInputMeterOption() override { return TRUE; }
    // While armed the input-meter settings decide: with the input meters off the meter area
    // is empty and both meters are hidden.
    int GetMeterWidth() override;
    void GetMeterRect(RECT* out) override;
    CNWMeterCtrl* GetHorizontalMeter() const { return m_meters[0]; }
    CNWMeterCtrl* GetVerticalMeter() const { return m_meters[1]; }
    BOOL AreInputMetersOn() override { return m_inputMetersShown; }
    // Gives both meters the level meter of the track at the tap point of the current mode (the
    // input tap point while armed), with the application's ballistics and peak hold; without a
    // graph, with the meters of the mode off, or when disconnecting, both meters lose their source.
    void MeterConnect(BOOL connect) override;
    // The meters take the settings of the current mode: the input settings while armed.
    void ApplyMeterSettings() override;
    // The meter refresh also runs for the input meters alone.
    void UpdateMeterValues() override;

    // The arm state also registers the strip with its track pane's count of armed strips.
    void SetRecordArmed(BOOL armed, BOOL moveButton) override;
    // The strip menu: 33457 checked while the input meters are shown, the add-send popup at
    // position 3 (the buses a new send of the track may feed), 34062 greyed without an audio
    // track to act on and checked while any of them is bypassed; then the track strip's items.
    void UpdateContextMenu(CMenu* menu) override;
    // 33457 switches the input meters and lets the track pane recompute its flag; an add-send
    // item adds a send to its bus on the current and selected audio tracks (one undo step) and
    // focuses the new send's level; 34062 switches the effects bypass of those tracks.
    BOOL OnContextCommand(UINT id) override;
    static constexpr int kAddSendPosition = 3;
    static constexpr UINT kCmdEffectsBypass = 34062;
    // A meter's menu sets the range of the meters of the current mode: the playback range, or the
    // input range while armed.
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    // The menu of the track's or a send's surround panner at its bottom-right corner: the
    // automation items of its four animated parts and its LFE level, one item per speaker and,
    // for a send's panner, the send-link item. A speaker item flips that speaker out of or into
    // the pan; the link item flips the send's link.
    void ShowPannerMenu(CTVSurroundCtrl* panner, CNWControl* lfe, BOOL send);
    // A double-click on a surround panner outside its circle opens the project's popup panner
    // on the panner's parameter instead of putting the panner's parts back.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The tap point the meters read now: the input tap point while armed, else the playback one.
    int GetActiveMeterTap() const { return m_recordArmed ? m_inputTap : m_meterTap; }

    // ---- the input-meter settings, used while the track is armed
    void SetInputMetersShown(BOOL shown, BOOL relayout);
    // The input settings are stored; while armed the meters show them at once.
    void SetInputMeterMode(int mode);
    void SetInputMeterFlags(int flags);
    void SetInputMeterRange(int index);
    // While armed a new tap point reconnects the meters.
    void SetInputMeterTap(int tap);
    int GetInputMeterMode() const { return m_inputMode; }
    int GetInputMeterFlags() const { return m_inputFlags; }
    int GetInputMeterRange() const { return m_inputRange; }
    int GetInputMeterTap() const { return m_inputTap; }
    int GetStoredValue() const { return m_storedValue; }

    // ---- CTVControlFactory: the control of a parameter, bound to it; null for another one.
    CNWControl* CreateControl(const GUID* parameter, CNWControlSite* site, int data) override;
    void DestroyControl(CNWControl* control) override;

    // ---- CNWControlSite
    void RecalcLayout() override;
    // The track strip's body, then a separator between the phase and interleave buttons and one
    // right of the surround panner (with its LFE level), then the send groups' frames.
    void FillBody(CDC* dc) override;
    // The track's freeze-state picture in the header icon area, while the top hit area is on.
    void PaintExtra(CDC* dc) override;
    UINT FreezePicture();

    // The stereo pan control exists while the output feeds a stereo bus; the surround panner
    // and the LFE level while it feeds a surround bus.
    HRESULT UpdatePanControls();
    // A send's own pan is shown unless the send is linked to the track's pan, taken before the
    // fader and sent to a destination of the same kind (stereo or surround) as the main output.
    BOOL UpdateSendControlStates() override;
    // Whether a send group's own pan gives way to the track's pan.
    bool SendPanFollowsTrack(const TVSendGroup& group);

    CTVVolumeControl* GetVolumeControl() const { return m_volume; }
    CTVVolumeTrimControl* GetTrimControl() const { return m_trim; }
    CTVTrackPanControl* GetPanControl() const { return m_pan; }
    CTVSurroundCtrl* GetSurroundPanner() const { return m_panner; }
    CTVLfeControl* GetLfeControl() const { return m_lfe; }
    CTVPhaseButton* GetPhaseButton() const { return m_phase; }
    CTVInterleaveButton* GetInterleaveButton() const { return m_interleave; }
    CTVAudioSourceCtrl* GetInputChooser() const { return m_input.get(); }
    // Where the track's output goes in the project's audio graph.
    CTVAudioBusOutputCtrl* GetOutputChooser() const { return m_output.get(); }
    // The controls a widget places (empty for a widget without controls here).
    std::vector<CNWControl*> WidgetControls(TVWidgetId id);

protected:
    int CreateWidgetControls() override;
    // The track's surround panner (send -1) or a send's, its five parts bound to the panner
    // parameters of the track or of that send.
    CTVSurroundCtrl* MakeSurroundPanner(int send);
    // Whether the track's main output feeds a stereo bus (or no bus at all).
    bool IsOutputStereo();
    // Shows the meter of the layout in the meter area, the other one hidden.
    void PlaceMeters();
    // Places the send groups from `pos` in the body: per group the name line, indented by the
    // enable button's width, above the line of the enable and pre/post buttons, the level and
    // the pan part, abutting; the next group 3 pixels to the right, or below when it does not
    // fit. Leaves `pos` at the start of a new line under the groups.
    void LayoutSendGroups(POINT* pos, RECT* body);

private:
    CTVVolumeControl* m_volume = nullptr;
    CTVVolumeTrimControl* m_trim = nullptr;
    CTVTrackPanControl* m_pan = nullptr;
    CTVSurroundCtrl* m_panner = nullptr;
    CTVLfeControl* m_lfe = nullptr;
    CTVPhaseButton* m_phase = nullptr;
    CTVInterleaveButton* m_interleave = nullptr;
    std::unique_ptr<CTVAudioSourceCtrl> m_input;
    std::unique_ptr<CTVAudioBusOutputCtrl> m_output;
    BOOL m_inputMetersShown = TRUE;
    BOOL m_registered = FALSE;
    int m_inputMode = 5;
    int m_storedValue = 1;
    int m_inputFlags = 2;
    int m_inputTap = 3;
    int m_inputRange = 2;
};
