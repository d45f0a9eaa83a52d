/*
 * Lets the user pick a track and generation settings, then assigns strings to the selected notes
 * of that track. RunInteractive offers the selected tracks of the view, runs the dialog, sets up
 * m_generator from its values and the track's tuning, and calls Do. DoIt first feeds the generator
 * the notes just before the selection, then walks the selected events, and Visit places them one
 * by one. The dialog edits one track's settings at a time and writes them into that track's layout
 * when another track is picked and on OK. Channels count from 1 in the dialog and from 0 in the
 * layout and the generator.
 */
#include "ui/views/notation/tablature/generate_tab.h"

#include <algorithm>

#include "foundation/containers/warray.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/views/notation/track_layouts.h"

namespace {

// The method entries' texts, in method order 1..3, and the name of a track without one.
constexpr UINT kIdsMethodText[3] = {16441, 16442, 16480};
constexpr UINT kIdsUnnamedTrack = 16627;

// Null when the project is missing, the id is unknown or the track's layout is not a CTabLayout;
// loading and storing then leave the settings alone.
CTabLayout* LayoutOf(CSeq* project, std::int32_t id) {
    CTrack* track = nullptr;
    if (!project || FAILED(project->GetTrackById(id, &track)) || !track) return nullptr;
    return dynamic_cast<CTabLayout*>(track->GetTabLayout());
}

// The field is read as unsigned, so an empty field or a minus sign yields the fallback. Callers
// pass -1 to recognise a number they cannot use.
std::int32_t DlgInt(HWND dialog, int id, std::int32_t fallback) {
    BOOL ok = FALSE;
    const UINT value = ::GetDlgItemInt(dialog, id, &ok, FALSE);
    return ok ? static_cast<std::int32_t>(value) : fallback;
}

}  // namespace

// ---- the dialog

CGenerateTabDlg::Remembered& CGenerateTabDlg::Memory() {
    // One instance for the whole run of the program, so a new dialog starts from the values last
    // confirmed with OK.
    static Remembered remembered;
    return remembered;
}

CGenerateTabDlg::CGenerateTabDlg(const std::vector<std::int32_t>& trackIds, CSeq* project, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_ids(trackIds), m_project(project) {
    // These values are only a start: OnInitDialog calls LoadTrack, which replaces all but the
    // index with the track's own settings if it has a tablature layout.
    const Remembered& memory = Memory();
    m_span = CPropInt(memory.span, 2, 21);
    m_lowest = CPropInt(memory.lowest, 0, 21);
    m_channel = CPropInt(memory.channel, 1, 16);
    m_skip = CPropBool(memory.skip);
    m_method = memory.method;
    m_index = memory.index;
    // The dialog keeps the addresses of these members. Later code assigns new values into the same
    // objects, so the bindings stay valid.
    BindProperty(kSpan, &m_span);
    BindProperty(kLowestFret, &m_lowest);
    BindProperty(kChannel, &m_channel);
    BindProperty(kSkipChannel10, &m_skip);
}

BOOL CGenerateTabDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    const HWND list = ::GetDlgItem(m_hWnd, kTrackList);
    // A list position is used directly as an index into m_ids, so the list box must keep the order
    // of insertion.
    for (const std::int32_t id : m_ids) {
        CTrack* track = nullptr;
        CString name;
        if (m_project && SUCCEEDED(m_project->GetTrackById(id, &track)) && track) name = track->GetName(TRUE);
        if (name.IsEmpty()) {
            const std::u16string format = resources::loadString(kIdsUnnamedTrack);
            name.Format(format.c_str(), (m_project ? m_project->GetTrackIndex(id) : id) + 1);
        }
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
    // The remembered index may come from a run that offered more tracks.
    if (m_index < 0 || m_index >= static_cast<std::int32_t>(m_ids.size())) m_index = 0;
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(m_index), 0);
    const HWND combo = ::GetDlgItem(m_hWnd, kMethod);
    for (std::int32_t method = 1; method <= 3; ++method) {
        const std::u16string text = resources::loadString(kIdsMethodText[method - 1]);
        // The method number travels as item data, so nothing depends on the entry's position in
        // the combo box.
        const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), method);
    }
    m_fretBox->Create(this, kFretBox);
    LoadTrack(m_index);
    return result;
}

// A track without a tablature layout leaves the values shown before in place. Clamping comes
// before showing, so that the fields and the neck picture get values that fit the neck.
void CGenerateTabDlg::LoadTrack(std::int32_t index) {
    m_index = index;
    if (index >= 0 && index < static_cast<std::int32_t>(m_ids.size()))
        if (const CTabLayout* layout = LayoutOf(m_project, m_ids[static_cast<std::size_t>(index)])) {
            m_method = layout->m_method;
            m_highest = layout->m_highestFret;
            m_span = CPropInt(layout->m_fretSpan, 2, 21);
            m_lowest = CPropInt(layout->m_lowestFret, 0, 21);
            m_channel = CPropInt(std::clamp(layout->m_firstChannel + 1, 1, 16), 1, 16);
            m_skip = CPropBool(layout->m_skipChannel10);
        }
    ClampRanges();
    ShowValues();
    EnableForMethod();
}

// Keeps lowest + span within the highest fret, giving way first on the lowest fret. With highest
// 21, span 4 and lowest 19 the sum is 23, so lowest becomes 17; the ranges are then 2-4 for the
// span and 0-17 for the lowest fret. Cutting the span to the highest fret beforehand keeps the
// lowest fret from going negative.
void CGenerateTabDlg::ClampRanges() {
    std::int32_t span = m_span.Get(), lowest = m_lowest.Get();
    if (m_highest < span) span = m_highest;
    if (lowest + span > m_highest) lowest = m_highest - span;
    m_span = CPropInt(span, 2, std::max(2, m_highest - lowest));
    m_lowest = CPropInt(lowest, 0, std::max(0, m_highest - span));
}

void CGenerateTabDlg::ShowValues() {
    if (!m_hWnd) return;
    UpdateData(FALSE);
    ::SetDlgItemInt(m_hWnd, kHighestFret, static_cast<UINT>(m_highest), TRUE);
    m_fretBox->SetWindow(m_span.Get(), m_lowest.Get());
    const HWND combo = ::GetDlgItem(m_hWnd, kMethod);
    const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == m_method)
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

// Method 1 searches the hand window and method 3 goes by channel; method 2 uses the whole neck and
// needs neither group of fields.
void CGenerateTabDlg::EnableForMethod() {
    const bool window = m_method == 1, channel = m_method == 3;
    for (const int id : {kSpan, kLowestFret}) ::EnableWindow(::GetDlgItem(m_hWnd, id), window);
    m_fretBox->SetActive(window);
    for (const int id : {kChannel, kSkipChannel10}) ::EnableWindow(::GetDlgItem(m_hWnd, id), channel);
}

void CGenerateTabDlg::StoreIntoTrack(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(m_ids.size())) return;
    if (CTabLayout* layout = LayoutOf(m_project, m_ids[static_cast<std::size_t>(index)]))
        layout->SetGenerationSettings(m_method, m_span.Get(), m_lowest.Get(), m_channel.Get() - 1, m_skip.Get(),
                                      m_highest);
}

BOOL CGenerateTabDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == kMethod && code == CBN_SELCHANGE) {
        const HWND combo = ::GetDlgItem(m_hWnd, kMethod);
        const LRESULT at = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (at >= 0) m_method = static_cast<std::int32_t>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        EnableForMethod();
        return TRUE;
    }
    if (id == kTrackList && code == LBN_SELCHANGE) {
        const LRESULT at = ::SendMessageW(::GetDlgItem(m_hWnd, kTrackList), LB_GETCURSEL, 0, 0);
        if (at >= 0 && at != m_index) {
            // What is shown belongs to the track shown so far.
            if (UpdateData(TRUE)) StoreIntoTrack(m_index);
            // The new track is loaded even if UpdateData refused the fields; the old track's
            // layout then stays as it was.
            LoadTrack(static_cast<std::int32_t>(at));
        }
        return TRUE;
    }
    if (id == kSkipChannel10 && code == BN_CLICKED) {
        // The base class handles the click first, so the box and the channel field are read
        // afterwards.
        const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
        // Channel 10 is passed over: a first channel of 10 moves to 11.
        if (::IsDlgButtonChecked(m_hWnd, kSkipChannel10) == BST_CHECKED && DlgInt(m_hWnd, kChannel, 0) == 10)
            ::SetDlgItemInt(m_hWnd, kChannel, 11, FALSE);
        return handled;
    }
    if (id == kChannel && code == EN_KILLFOCUS) {
        // m_channel still holds the last value taken from the field, which tells the direction:
        // going from 11 to 10 lands on 9, while coming from 5 to 10 lands on 11.
        if (::IsDlgButtonChecked(m_hWnd, kSkipChannel10) == BST_CHECKED && DlgInt(m_hWnd, kChannel, 0) == 10)
            ::SetDlgItemInt(m_hWnd, kChannel, m_channel.Get() == 11 ? 9 : 11, FALSE);
    }
    // While a number is typed the picture shows it.
    if ((id == kSpan || id == kLowestFret) && code == EN_CHANGE) {
        const std::int32_t typed = DlgInt(m_hWnd, id, -1);
        if (typed >= 0) m_fretBox->SetWindow(id == kSpan ? typed : m_span.Get(), id == kLowestFret ? typed : m_lowest.Get());
    }
    if ((id == kSpan || id == kLowestFret) && code == EN_KILLFOCUS) {
        const std::int32_t span = DlgInt(m_hWnd, kSpan, -1), lowest = DlgInt(m_hWnd, kLowestFret, -1);
        if (span >= 2 && lowest >= 0 && span <= m_highest) {
            // ClampRanges has narrowed each range to fit the other value, so both are opened fully
            // before it runs again. With highest 21, a span of 10 and a lowest fret of 15 end as
            // 10 and 11.
            m_span = CPropInt(span, 2, 21);
            m_lowest = CPropInt(lowest, 0, 21);
            ClampRanges();
        }
        // A number that does not fit goes back to the last good one.
        ShowValues();
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CGenerateTabDlg::OnOK() {
    // Fields that fail the transfer keep the dialog open, with nothing remembered or stored.
    if (!UpdateData(TRUE)) return;
    Remembered& memory = Memory();
    memory.span = m_span.Get();
    memory.lowest = m_lowest.Get();
    memory.method = m_method;
    memory.channel = m_channel.Get();
    memory.skip = m_skip.Get();
    memory.index = m_index;
    StoreIntoTrack(m_index);
    EndDialog(IDOK);
}

// ---- the command

CCmdGenerateTab::CCmdGenerateTab(const notation::TrackSet* tracks) : m_tracks(tracks) {}

// Searches only the tracks of the view, so the result is null if the chosen track is not among
// them.
CTrack* CCmdGenerateTab::ChosenInView() const {
    if (!m_tracks) return nullptr;
    for (const auto& [position, track] : *m_tracks)
        if (track && track->GetTrackId() == m_trackId) return track;
    return nullptr;
}

BOOL CCmdGenerateTab::RunInteractive(CSelection* selection) {
    if (!selection || !m_tracks) return FALSE;
    std::vector<std::int32_t> ids;
    for (const auto& [position, track] : *m_tracks)
        if (track) ids.push_back(track->GetTrackId());
    // Tracks are offered in order of id, not of position in the view. The dialog's index refers to
    // this same order in offered.
    std::sort(ids.begin(), ids.end());
    std::vector<std::int32_t> offered;
    for (const std::int32_t id : ids)
        if (selection->CheckTrackSelected(id, FALSE)) offered.push_back(id);
    if (offered.empty()) return FALSE;
    m_project = selection->GetSeq();
    CGenerateTabDlg dialog(offered, m_project, nullptr);
    if (dialog.DoModal() != IDOK) return FALSE;
    const std::int32_t index = dialog.ChosenIndex();
    if (index < 0 || index >= static_cast<std::int32_t>(offered.size())) return FALSE;
    CTrack* track = nullptr;
    if (!m_project || FAILED(m_project->GetTrackById(offered[static_cast<std::size_t>(index)], &track)) || !track)
        return FALSE;
    const auto* layout = dynamic_cast<const CTabLayout*>(track->GetTabLayout());
    if (!layout) return FALSE;
    m_trackId = track->GetTrackId();
    CWPtrArray tuning;
    layout->GetTuning(&tuning);
    std::vector<std::int32_t> pitches;
    for (int i = 0; i < tuning.GetCount(); ++i) pitches.push_back(static_cast<std::int32_t>(tuning[i]));
    // The tuning goes first because SetParams builds the channel map from the string count it
    // finds.
    m_generator.SetTuning(pitches);
    m_generator.SetParams(dialog.Method(), dialog.Span(), dialog.LowestFret(), dialog.Channel() - 1,
                          dialog.SkipChannel10() != FALSE, dialog.HighestFret());
    m_generator.SetSeq(m_project);
    return Do(selection);
}

BOOL CCmdGenerateTab::DoIt(CSelection* working) {
    if (!working) return FALSE;
    // With a selection starting at tick 0 there are no earlier notes to feed in.
    m_selectionStart = working->GetFrom().GetTick();
    if (m_selectionStart > 0) {
        CTrack* track = ChosenInView();
        if (!track) return FALSE;
        // Notes from the start of the measure before the selection's start keep their strings, so
        // that those still sounding hold them and the first notes placed lie near them.
        std::int32_t seedStart = 0;
        // Without a meter map seedStart stays 0, and the notes from the very beginning up to the
        // selection are taken.
        if (CMeterMap* meters = m_project ? m_project->GetMeterMap() : nullptr)
            meters->PrevMeasureStart(&seedStart, m_selectionStart);
        for (std::int32_t c = 0; c < track->GetStreamCount(); ++c) {
            CStream* stream = track->GetStreamAt(c);
            if (!stream || stream->GetStreamClass() != CStream::kClassMidi) continue;
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                const CEvent* event = stream->GetEventAndTick(i, &tick);
                if (!event || tick < seedStart) continue;
                // Leaving the loop here relies on the stream's events being in time order.
                if (tick >= m_selectionStart) break;
                if (event->GetKind() != CEvent::NOTE) continue;
                CEvent copy;
                stream->GetEventAbs(&copy, i);
                // The copy is not written back: these notes only fill the generator's records, and
                // being marked as kept they are not moved when later notes need room.
                m_generator.RecordKeptNote(copy, stream, i);
            }
        }
    }
    return working->ForEachSelectedEvent(this, FALSE, FALSE, 0);
}

// Returns kNext for events of other tracks and for other kinds too, so the walk goes on to the end
// of the selection. Strings the notes already have are disregarded, as regenerate is true. Placing
// one note can also rewrite notes placed before it.
int CCmdGenerateTab::Visit(CSelection*, CStream* stream, std::int32_t index) {
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
    if (!track || track->GetTrackId() != m_trackId) return IForEachEvent::kNext;
    const CEvent* stored = stream->ReadEvent(index);
    if (!stored || stored->GetKind() != CEvent::NOTE) return IForEachEvent::kNext;
    CEvent copy;
    stream->GetEventAbs(&copy, index);
    if (m_generator.PlaceNote(copy, stream, index, nullptr, nullptr, true) == 1) stream->ReplaceEvent(index, copy);
    return IForEachEvent::kNext;
}
