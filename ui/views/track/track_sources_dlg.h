// CTrackSourcesPropPage: the inputs of many tracks at once. A list of the project's tracks with
// their inputs; the audio input chosen in the combo box goes to every selected audio track, the
// MIDI input chosen from button 2196's menu to every selected MIDI track. The MIDI changes reach
// the tracks' filters at once; Cancel puts the saved filters back. RunTrackSourcesDialog applies
// the audio inputs at OK. User-interface thread only; the track count must not change while the
// dialog is open.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "model/seq/midi_input_filter.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CQuorvaneDoc;
class CSeq;
class CTrack;

class CTrackSourcesPropPage : public CGenDialog {
public:
    static constexpr UINT kTemplate = 485;
    static constexpr int kAudioInputs = 1333;
    static constexpr int kTracks = 1620;
    static constexpr int kMidiButton = 2196;

    CTrackSourcesPropPage(CQuorvaneDoc* doc, CWnd* parent);

    // One entry per track position.
    std::vector<std::int32_t> m_inputs;
    std::vector<CMidiInputFilter> m_filters;
    std::vector<CMidiInputFilter> m_saved;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    const std::set<int>& GetSelection() const { return m_selection; }

private:
    CTrack* TrackAt(int position) const;
    CString DescribeInput(int position);
    void SetItemInput(int position);
    void RefreshControls();
    void OnAudioInputChosen();
    void OnMidiButton();

    CSeq* m_seq;
    std::set<int> m_selection;
};

// Document command 33028: runs the dialog over the document's tracks; on OK every track takes
// its input index and filter, and the views hear hints 6 and 9.
void RunTrackSourcesDialog(CQuorvaneDoc* doc, CWnd* parent);
