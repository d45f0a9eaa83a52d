// CTVAudioBusStrip: the bus pane's strip of a stereo bus. On top of the bus strip it shows the
// bus's input gain, input pan, volume, pan (the stereo pan while the bus feeds a stereo bus, the
// LFE control while it feeds a surround bus), interleave, output, effects and sends, in the order
// of the "Bus Widgets" settings (W0..W7, every key naming one of the eight bus widgets; else the
// default order). It saves an empty record of its own ahead of the strip base's record.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/views/track/tv_bus_strip.h"

class CTVAudioBusInterleaveCtrl;
class CTVBusInputGainControl;
class CTVBusInputPanControl;
class CTVLfeControl;
class CTVSurroundCtrl;
class CTVTrackPanControl;
class CTVVolumeControl;

class CTVAudioBusStrip : public CTVBusStrip {
public:
    static constexpr GUID kInputGainKind = platform::com::guidOf("F2E61C62-284F-11D4-8550-009027DC745A");
    static constexpr GUID kInputPanKind = platform::com::guidOf("F70B12D4-284F-11D4-8550-009027DC745A");
    static constexpr GUID kVolumeKind = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
    static constexpr GUID kPanKind = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
    static constexpr GUID kLfeKind = platform::com::guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D");
    static constexpr GUID kSurroundPannerKind = platform::com::guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2");
    static constexpr GUID kInterleaveKind = platform::com::guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB");
    static constexpr GUID kContinuousConnection = platform::com::guidOf("B7BDD956-001C-11D4-8544-009027DC745A");
    // The tag of the strip's own record and its version.
    static constexpr GUID kBusStateTag = platform::com::guidOf("04D97F37-FF80-4B25-9C24-1C3A620D275B");
    static constexpr std::uint32_t kBusStateVersion = 3;
    // The header icon of a stereo bus.
    static constexpr UINT kHeaderIcon = 753;
    static const std::vector<TVWidgetId>& DefaultWidgetOrder();

    CTVAudioBusStrip(std::int32_t busId, CTVBaseView* view, CQuorvaneDoc* document);
    ~CTVAudioBusStrip() override;

    // ---- CTVStripBase
    void OnViewHint(int hint) override;
    void LoadWidgetOrder() override;
    // The strip's own record (skipped by its length, which may not pass the bytes left), then
    // the base's. A file without the record loads the base's from where it stands; a record that
    // claims more bytes than are left fails and leaves the file where it was.
    BOOL LoadState(CFile* file) override;
    BOOL SaveState(CFile* file) override;
    int RemoveRemoteControls() override;
    // A send's own pan takes input unless the send is linked to the bus's pan, taken before the
    // fader and sent to a destination of the same kind (stereo or surround) as the main output.
    BOOL UpdateSendControlStates() override;

    // ---- CTVControlFactory: the control of a kind bound to the bus's parameter (send kinds
    // with the send identifier in data); null for another kind.
    CNWControl* CreateControl(const GUID* kind, CNWControlSite* site, int data) override;

    // ---- CNWControlSite
    void RecalcLayout() override;

    // The stereo pan while the bus's main output feeds a stereo bus, else the LFE control.
    virtual HRESULT UpdatePanControls();
    // Whether the bus's main output feeds a bus that is not surround (TRUE when unconnected).
    BOOL IsOutputStereo();

    CTVBusInputGainControl* GetInputGain() const { return m_inputGain; }
    CTVBusInputPanControl* GetInputPan() const { return m_inputPan; }
    CTVVolumeControl* GetVolume() const { return m_volume; }
    CTVTrackPanControl* GetPan() const { return m_pan; }
    CTVLfeControl* GetLfe() const { return m_lfe; }
    CTVSurroundCtrl* GetSurroundPanner() const { return m_panner; }
    CTVAudioBusInterleaveCtrl* GetInterleave() const { return m_interleave; }
    // The controls a widget places (empty for a widget without controls here).
    std::vector<CNWControl*> WidgetControls(TVWidgetId id) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // A double click outside the field of the bus's surround panner, or of a send's, points the
    // popup panner at that panner's target (the bus, and the send or -1 for the bus's own
    // output); TRUE when it was such a double click.
    BOOL OpenPopupPannerAt(POINT point);
    HRESULT AttachControl(CTVControl* control, const GUID& kind, const GUID& type, double value,
                          std::uint32_t index);
    void DeleteOwnControl(CNWControl* control);
    // The bus's surround panner (send -1) or a send's, its five parts bound to the panner
    // parameters of the bus or of that send.
    CTVSurroundCtrl* MakeSurroundPanner(int send);

    CTVBusInputGainControl* m_inputGain = nullptr;
    CTVBusInputPanControl* m_inputPan = nullptr;
    CTVVolumeControl* m_volume = nullptr;
    CTVTrackPanControl* m_pan = nullptr;
    CTVLfeControl* m_lfe = nullptr;
    CTVSurroundCtrl* m_panner = nullptr;
    CTVAudioBusInterleaveCtrl* m_interleave = nullptr;
};
