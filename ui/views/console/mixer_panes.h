// The console's two strip panes of its own: CMixerTrackView, one strip per project track in
// project order (an audio or a MIDI track strip), and CMixerMainsView, which holds the one output
// strip showing every output of the project. Both keep their strips while the objects they stand
// for exist, so reordering tracks moves strips without re-creating their windows.
// UI thread only (the meter ticks: see CMixerBaseView).
#pragma once

#include <vector>

#include "ui/views/console/mixer_base_view.h"
#include "ui/views/console/mixer_manager.h"

class CMixerTrackStrip;
class CMixerOutputStrip;
class CTrack;

class CMixerTrackView : public CMixerBaseView {
public:
    static constexpr UINT kPaneMenu = 340, kPaneSubMenu = 1;
    static constexpr UINT kCmdInsertAudio = 33445, kCmdInsertMidi = 33446, kCmdShowStrips = 33868;
    static constexpr int kHintTracksChanged = 20;
    // The id of the project's bus track, which never has a strip.
    static constexpr std::int32_t kBusTrackId = 2047;
    // The pane state: four spare words before the base's state.
    static constexpr std::uint32_t kPaneStateBytes = 16 + kStateBytes;

    CMixerTrackView();

    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    // 0, or E_UNEXPECTED when the document has a track position without a track (the strip list
    // is then as it was).
    HRESULT RebuildStrips() override;
    // A dropped strip moves its track to the place of the strip it was dropped on, as one undo
    // step.
    void MoveStrip(int from, int to) override;
    void MoveTrack(int from, int to);
    // The strip of a track, made in the pane and registered with the layout manager; null when
    // the track is null or the strip cannot be made.
    CMixerTrackStrip* CreateTrackStrip(CTrack* track);
    int SaveState(CFile* file, int flag) override;
    int LoadState(CFile* file) override;
    void ShowPaneMenu(POINT screen);

    const std::vector<MIXMIDICTRL>& GetDefaultMidiControls() const { return m_midiControls; }
    static const CRuntimeClass& RuntimeClass();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<MIXMIDICTRL> m_midiControls;
};

class CMixerMainsView : public CMixerBaseView {
public:
    static constexpr UINT kPaneMenu = 340, kPaneSubMenu = 3;
    static constexpr UINT kCmdShowStrips = 33868;

    CMixerMainsView();

    // The one output strip for the topology's first output; the topology's failure leaves the
    // pane as it was.
    HRESULT RebuildStrips() override;
    CMixerOutputStrip* CreateOutputStrip(std::int32_t outputId);
    void ShowPaneMenu(POINT screen);
    static const CRuntimeClass& RuntimeClass();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
