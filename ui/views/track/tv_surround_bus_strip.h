// CTVSurroundBusStrip: the bus pane's strip of a surround bus. On top of the bus strip it shows
// the bus's volume and input gain; it has no pan, and its sends show their enable, pre/post and
// level controls. Its widgets follow the "Surround Widgets" settings (W0..W4, every key naming
// one of its five widgets; else the default order). User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/views/track/tv_bus_strip.h"

class CTVBusInputGainControl;
class CTVVolumeControl;

class CTVSurroundBusStrip : public CTVBusStrip {
public:
    static constexpr UINT kHeaderIcon = 2284;
    static const std::vector<TVWidgetId>& DefaultWidgetOrder();

    CTVSurroundBusStrip(std::int32_t busId, CTVBaseView* view, CQuorvaneDoc* document);
    ~CTVSurroundBusStrip() override;

    void LoadWidgetOrder() override;
    int RemoveRemoteControls() override;
    // The volume, the input gain and the send level, enable and pre/post kinds, bound to the
    // bus's parameters; null for another kind.
    CNWControl* CreateControl(const GUID* kind, CNWControlSite* site, int data) override;
    void RecalcLayout() override;
    std::vector<CNWControl*> WidgetControls(TVWidgetId id) override;

    CTVBusInputGainControl* GetInputGain() const { return m_inputGain; }
    CTVVolumeControl* GetVolume() const { return m_volume; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CTVBusInputGainControl* m_inputGain = nullptr;
    CTVVolumeControl* m_volume = nullptr;
};
