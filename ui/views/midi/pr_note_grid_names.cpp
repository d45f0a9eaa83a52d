// The piano roll grid's note names: from the current track's instrument, or a list the user
// chose in the note-name dialog.
#include <string>

#include "interfaces/instrument_assignments.h"
#include "midi/instruments/instrument.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "ui/views/midi/note_name_list_dlg.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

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

BOOL CPianoRollView::RefreshNoteNames() {
    if (!m_useInstrumentNames)
        return FALSE;
    CTrack* track = GetCurrentTrack();
    IInstrument* instrument = PrnInstrumentOf(track);
    if (!instrument)
        return FALSE;
    const CStrip& strip = track->GetStrip();
    CWComPtr<CNameList> names = instrument->GetNoteNames(strip.bank, strip.patch);
    if (!names || (m_noteNames && names->IsSame(m_noteNames.Get())))
        return FALSE;
    m_noteNames = names;
    return TRUE;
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
    if (m_useInstrumentNames) {
        // The instrument's names again, or none (the plain keyboard) without an instrument.
        m_noteNames = nullptr;
        RefreshNoteNames();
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
        text = CString((std::string(kNames[p % 12]) + std::to_string(p / 12 - 1)).c_str());
    }
    return text;
}
