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
    static constexpr GUID kTrimParam = platform::com::guidOf("54ED9816-EF8E-4A21-A138-768A2BC3FA9B");
    static constexpr GUID kPhaseParam = platform::com::guidOf("EBE055F2-439C-42C2-9A9F-32F00FE49A0C");
    static constexpr GUID kInterleaveParam = platform::com::guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB");
    // The default widget order.
    static const std::vector<TVWidgetId>& DefaultWidgetOrder();

    CTVAudioTrackStrip(std::int32_t trackId, CTVBaseView* view, CQuorvaneDoc* document);
    ~CTVAudioTrackStrip() override;

    // ---- CTVStripBase
    void OnViewHint(int hint) override;
    void LoadWidgetOrder() override;

    // ---- CTVControlFactory: the control of a parameter, bound to it; null for another one.
    CNWControl* CreateControl(const GUID* parameter, CNWControlSite* site, int data) override;
    void DestroyControl(CNWControl* control) override;

    // ---- CNWControlSite
    void RecalcLayout() override;

    // The stereo pan control exists while the output feeds a stereo bus.
    HRESULT UpdatePanControls();

    CTVVolumeControl* GetVolumeControl() const { return m_volume; }
    CTVVolumeTrimControl* GetTrimControl() const { return m_trim; }
    CTVTrackPanControl* GetPanControl() const { return m_pan; }
    CTVPhaseButton* GetPhaseButton() const { return m_phase; }
    CTVInterleaveButton* GetInterleaveButton() const { return m_interleave; }
    CTVAudioSourceCtrl* GetInputChooser() const { return m_input.get(); }
    // The controls a widget places (empty for a widget without controls here).
    std::vector<CNWControl*> WidgetControls(TVWidgetId id);

protected:
    int CreateWidgetControls() override;

private:
    CTVVolumeControl* m_volume = nullptr;
    CTVVolumeTrimControl* m_trim = nullptr;
    CTVTrackPanControl* m_pan = nullptr;
    CTVPhaseButton* m_phase = nullptr;
    CTVInterleaveButton* m_interleave = nullptr;
    std::unique_ptr<CTVAudioSourceCtrl> m_input;
};
