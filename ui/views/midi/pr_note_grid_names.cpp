// The piano roll grid's note names: from the current track's instrument, or a list the user
// chose in the note-name dialog.
#include <string>

#include "interfaces/instrument_assignments.h"
#include "midi/instruments/instrument.h"
#include "model/seq/seq_services.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/track_event_iterator.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/note_name_list_dlg.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

// Picks the note-name list the grid labels its pitches with and turns a pitch into text. Automatic
// lookup goes from a track's output port and channel to an instrument, then from the bank and
// patch in force at a tick to that instrument's list. The result stays in m_noteNames, which the
// text method reads, while m_useInstrumentNames decides whether automatic lookup may replace it. A
// change of track forces a fresh patch search; the dialog sets the switch first and then either
// looks up again or keeps the chosen list.
IInstrument* PrnInstrumentOf(CTrack* track) {
    IInstrumentAssignments* assignments = GetInstrumentAssignments();
    CInstrumentArray* all = GetInstruments();
    if (!track || !assignments || !all)
        return nullptr;
    const CStrip& strip = track->GetStrip();
    const std::int32_t channel = strip.channel.load();
    const std::int32_t index =
        assignments->GetPortInstrumentIndex(strip.GetOutputPort(), channel < 0 ? 0 : channel);
    return index >= 0 && index < all->GetCount() ? all->GetAt(index) : nullptr;
}

}  // namespace

BOOL CPianoRollView::RefreshNoteNames(std::int32_t tick, bool forced) {
    CPianoRollViewFrame* frame = GetFrame();
    if (!m_useInstrumentNames || !frame || frame->GetTrackList().empty())
        return FALSE;
    // m_patchLookup outlives the call, so a forced refresh empties it before the search; otherwise
    // FindPatchAtTick would go on from its earlier position.
    if (forced)
        m_patchLookup.Init();
    CTrack* track = GetCurrentTrack();
    if (!track) {
        CQuorvaneDoc* doc = GetProjectDocument();
        track = doc ? doc->GetTrackById(doc->GetCurrentTrack()) : nullptr;
    }
    IInstrument* instrument = PrnInstrumentOf(track);
    if (!instrument)
        return FALSE;
    // The strip's bank and patch until a patch change of the track's own events replaces them.
    const CStrip& strip = track->GetStrip();
    const std::int32_t defaults[2] = {strip.bank, strip.patch};
    const CTrackEventIterator::TrackMap tracks{{0, track}};
    CTrackEventIterator events(tracks);
    events.Build();
    std::int32_t bankPatch[2] = {defaults[0], defaults[1]};
    FindPatchAtTick(&m_patchLookup, defaults, &events, tick, bankPatch);
    CWComPtr<CNameList> names = instrument->GetNoteNames(bankPatch[0], bankPatch[1]);
    // An equal list counts as no change, so the caller's TRUE branch, a full repaint, runs just
    // when the names differ.
    if (!names || (m_noteNames && names->IsSame(m_noteNames.Get())))
        return FALSE;
    m_noteNames = names;
    return TRUE;
}

void CPianoRollView::OnFocusTrackChanged() {
    // Forced, because the cached patch position was found in the events of the track that was
    // current before.
    if (RefreshNoteNames(m_nowTick, true) && m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    SetDrawLength(960);
}

BOOL CPianoRollView::ChooseNoteNames() {
    CTrack* track = GetCurrentTrack();
    if (!track)
        return FALSE;
    CNoteNameListDlg dialog(track->GetStrip().GetOutputPort(), track->GetStrip().channel.load(), this);
    VARIANT mode;
    vexil_props::PutI4(&mode, m_useInstrumentNames ? CNoteNameListDlg::kInstrumentNames
                                                   : CNoteNameListDlg::kNamedList);
    dialog.m_mode.SetValue(mode);
    dialog.m_chosen = m_noteNames;
    if (dialog.DoModal() != IDOK)
        return FALSE;
    m_useInstrumentNames = dialog.m_mode.Get() == CNoteNameListDlg::kInstrumentNames;
    // Clearing the list first means a failed lookup leaves plain key names, not the named list
    // chosen earlier.
    if (m_useInstrumentNames) {
        // The instrument's names again, or none (the plain keyboard) without an instrument.
        m_noteNames = nullptr;
        CQuorvaneDoc* doc = GetProjectDocument();
        // Sequencer time has 16 fraction bits; adding half a tick rounds to the nearest, so
        // 0x18000 (1.5 ticks) gives 2.
        const std::int32_t now = doc && doc->GetSeq()
                                     ? static_cast<std::int32_t>((doc->GetSeq()->GetNowTicks() + 0x8000) >> 16)
                                     : m_nowTick;
        RefreshNoteNames(now, false);
    }
    else
        m_noteNames = dialog.m_chosen;
    return TRUE;
}

CString CPianoRollView::GetNoteName(int pitch) const {
    CString text;
    if (m_noteNames) {
        text = CString(m_noteNames->GetName(pitch));
        text += CString((" (" + std::to_string(pitch) + ")").c_str());
    } else {
        // The keyboard's own naming: the pitch class and its octave, 60 being C4.
        static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F",
                                               "F#", "G", "G#", "A", "A#", "B"};
        const int p = pitch < 0 ? 0 : pitch > 127 ? 127 : pitch;
        // Pitch 61 gives 61 % 12 = 1 and 61 / 12 - 1 = 4, so "C#4"; the ends of the range are
        // "C-1" and "G9".
        text = CString((std::string(kNames[p % 12]) + std::to_string(p / 12 - 1)).c_str());
    }
    return text;
}
