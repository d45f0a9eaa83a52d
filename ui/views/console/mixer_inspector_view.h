// CMixerInspectorView: the console pane that shows a single strip, of the current track, of a bus
// or of an output. Unless locked it follows the project's current track and the strip last
// activated in a console pane; the strip's name field opens a picker of every track, bus and
// output (and the lock), its meter module a menu of the four meter records the inspector keeps.
// The pane lives in the inspector frame, whose own layout manager addresses it as its track, bus
// and mains pane, so nothing here touches a console window's strips.
// UI thread only (the meter ticks: see CMixerBaseView).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/menu.h"
#include "ui/views/console/mixer_base_view.h"
#include "ui/views/console/mixer_manager.h"

class CTrack;
class IAudioBus;
class ITopologyManager;

class CMixerInspectorView : public CMixerBaseView {
public:
    static constexpr std::int32_t kStateVersion = 4;
    static constexpr int kScrollPage = 304, kScrollLine = 76;
    static constexpr UINT kCmdLock = 33864;
    static constexpr UINT kCmdResetPeaks = 33901;
    static constexpr UINT kPickerMenu = 1043, kMeterMenu = 709, kMeterSubMenu = 1;
    static constexpr UINT kIdsNoTracks = 17605, kIdsNoBuses = 17606, kIdsNoOutputs = 16782;
    static constexpr int kHintTracksChanged = 20, kHintBusesChanged = 21, kHintCurrentTrack = 23;

    CMixerInspectorView();
    ~CMixerInspectorView() override;

    // ---- pane operations
    HRESULT SetMeterOpts(const METEROPTS* opts) override;
    HRESULT GetMeterOpts(METEROPTS* opts) override;
    int SaveState(CFile* file, int flag) override;
    // Mode 0 takes the saved shown object, mode 2 keeps the present one, any other mode skips
    // the block. 1, or 0 when the block is cut or damaged: the inspector is then as it was and
    // the stream stands after the block (as far as it reached).
    virtual int LoadInspectorState(CFile* file, int mode);
    void RefreshLayout() override;
    HRESULT RebuildStrips() override;
    void UpdateScrollSizes() override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

    // ---- the inspector's own operations
    int ShowStripFor(std::int32_t id);
    HRESULT ChooseDefaultStrip();
    std::int32_t GetOutputsId();
    int GetStripPixelWidth();
    CMixerBaseStrip* CreateTrackStrip(CTrack* track);
    CMixerBaseStrip* CreateBusStrip(IAudioBus* bus);
    CMixerBaseStrip* CreateOutputStrip(std::int32_t index);
    // Shows the picker at a screen point; the chosen command (0: none).
    UINT TrackStripPicker(int x, int y);
    void InitMeterMenu(HMENU menu);
    void OnMeterMenuCommand(UINT id);
    // The strip's requests: the picker (lParam the screen point) and the meter menu.
    LRESULT OnStripPicker(WPARAM wParam, LPARAM lParam);
    LRESULT OnMeterMenu(WPARAM wParam, LPARAM lParam);

    // ---- read by the frame and by tests
    BOOL IsLocked() const { return m_bLocked; }
    std::int32_t GetShownId() const { return m_nShownId; }
    std::int32_t GetOutputIndex() const { return m_nOutputIndex; }
    std::int32_t GetStripWidthState() const { return m_nStripWidthState; }
    // The inspector's wide flag: its strip is in the wide width state.
    BOOL IsWide() const { return m_nStripWidthState == 2 ? TRUE : FALSE; }
    const std::vector<MIXMIDICTRL>& GetControllers() const { return m_controllers; }
    const METEROPTS& GetBusMeterOpts() const { return m_meterOptsBus; }
    const METEROPTS& GetMainsMeterOpts() const { return m_meterOptsMains; }
    SIZE GetScrollPage() const { return m_page; }
    SIZE GetScrollLine() const { return m_line; }

    static const CRuntimeClass& RuntimeClass();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

private:
    ITopologyManager* Topology() const;
    // The meter record of a menu group: 0 T (tracks), 1 S (track inputs), 2 B (buses), 3 O.
    METEROPTS ReadGroup(int group);
    BOOL OnArrowKey(UINT key);

    std::int32_t m_nStripWidthState = 1;
    std::vector<MIXMIDICTRL> m_controllers;
    std::int32_t m_nShownId = -1;
    BOOL m_bLocked = FALSE;
    METEROPTS m_meterOptsBus;
    METEROPTS m_meterOptsMains;
    std::int32_t m_nOutputIndex = 0;
    SIZE m_page{0, 0};
    SIZE m_line{0, 0};
};
