// CMixerBusView: the console pane with one strip per bus of the project, in the order of the
// project's bus list: a CMixerBusStrip for a stereo bus, a CMixerSurroundBusStrip for a surround
// bus. It rebuilds its strips when buses are created, removed or reordered (hint 21), turns a strip
// drag into an undoable move of the bus and offers a small menu to create buses.
// UI thread only (the meter ticks: see CMixerBaseView).
#pragma once

#include "ui/views/console/mixer_base_view.h"

class CMixerBusStrip;

class CMixerBusView : public CMixerBaseView {
public:
    static constexpr UINT kPaneMenu = 340, kPaneSubMenu = 2;
    static constexpr UINT kCmdNewStereoBus = 33846, kCmdNewSurroundBus = 33905, kCmdShowStrips = 33868;
    static constexpr int kHintBusesChanged = 21;

    CMixerBusView();

    void MoveStrip(int from, int to) override;
    // S_OK, or the topology's failure with the strip list unchanged.
    HRESULT RebuildStrips() override;
    int StripIndexAtX(int x) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    // A strip for the bus as a child window of the pane; null when the bus is not an aux bus of
    // the topology or the strip cannot be made.
    CMixerBusStrip* CreateStripForBus(std::int32_t busId);
    // The pane's menu at a screen point ((-1, -1): the pane's top-left corner).
    void ShowPaneMenu(POINT screen);
    int GetBusCount() const { return m_nBusCount; }

    // The pane's class record: the console frame creates the pane by the name "CMixerBusView".
    static const CRuntimeClass& RuntimeClass();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int m_nBusCount = 0;
};
