// CTVMidiTrackStrip: the track pane's strip of a MIDI track. On top of the track strip's header
// it shows volume, pan, velocity trim, the MIDI input, the output port, channel, bank, patch,
// key and time offsets, chorus, reverb and the effects chain, in the order of the "Midi
// Widgets" settings (W0..W12, every key naming a widget; else the default order). Volume, pan,
// chorus and reverb are bound to the track's controllers 7, 10, 93 and 91, the velocity trim to
// its velocity offset. A MIDI strip has no meters. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/views/track/tv_track_strip.h"

class CTVFXChainControl;
class CTVMidiPortCtrl;
class CTVMidiSourceCtrl;
class CTVControl;

class CTVMidiTrackStrip : public CTVTrackStrip {
public:
    static constexpr GUID kMidiControllerParam = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
    static constexpr GUID kVelocityOffsetParam = platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");
    static constexpr GUID kKeyOffsetParam = platform::com::guidOf("27C8CB60-388A-11D4-9CD2-0050DAC9CAC1");
    static constexpr GUID kTimeOffsetParam = platform::com::guidOf("27C8CB6C-388A-11D4-9CD2-0050DAC9CAC1");
    static constexpr GUID kBankParam = platform::com::guidOf("27C8CB61-388A-11D4-9CD2-0050DAC9CAC1");
    static constexpr GUID kPatchParam = platform::com::guidOf("27C8CB67-388A-11D4-9CD2-0050DAC9CAC1");
    static constexpr GUID kChannelParam = platform::com::guidOf("27C8CB6D-388A-11D4-9CD2-0050DAC9CAC1");
    // The freeze-state pictures: frozen, frozen state 2, any other state.
    static constexpr UINT kFrozenPicture = 2370;
    static constexpr UINT kFrozen2Picture = 2371;
    static constexpr UINT kUnfrozenPicture = 754;
    static const std::vector<TVWidgetId>& DefaultWidgetOrder();

    CTVMidiTrackStrip(std::int32_t trackId, CTVBaseView* view, CQuorvaneDoc* document);
    ~CTVMidiTrackStrip() override;

    // ---- CTVStripBase
    void OnViewHint(int hint) override;
    void LoadWidgetOrder() override;
    int GetMeterWidth() override { return 0; }
    void UpdateContextMenu(CMenu* menu) override;
    // The freeze picture in the header icon area while the top hit area is on.
    void PaintExtra(CDC* dc) override;

    // ---- CTVControlFactory
    CNWControl* CreateControl(const GUID* kind, CNWControlSite* site, int index) override;
    void DestroyControl(CNWControl* control) override;

    // ---- CNWControlSite
    void RecalcLayout() override;

    // The picture of the track's freeze state.
    UINT FreezePicture();
    // The control of a widget, or null.
    CNWControl* WidgetControl(TVWidgetId id);

protected:
    BOOL HasNoMeters() override { return TRUE; }
    int CreateWidgetControls() override;

private:
    CTVControl* m_volume = nullptr;
    CTVControl* m_velocity = nullptr;
    CTVControl* m_pan = nullptr;
    CTVControl* m_chorus = nullptr;
    CTVControl* m_reverb = nullptr;
    CTVControl* m_key = nullptr;
    CTVControl* m_time = nullptr;
    CTVControl* m_channel = nullptr;
    CTVControl* m_bank = nullptr;
    CTVControl* m_patch = nullptr;
    std::unique_ptr<CTVMidiSourceCtrl> m_input;
    std::unique_ptr<CTVMidiPortCtrl> m_output;
};
