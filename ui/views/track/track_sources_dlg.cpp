/*
 * Changes the inputs of several tracks together by working on copies kept per track position.
 * RunTrackSourcesDialog fills the page's vectors from the tracks before DoModal, because
 * OnInitDialog already reads them to write the list. List row, track position and vector index are
 * the same number, and the set of selected rows decides which tracks a choice reaches. An audio
 * choice stays in the page's copy until OK, while a MIDI choice goes into the tracks' strips at
 * once and is undone from the saved filters when the dialog ends any other way.
 */
#include "ui/views/track/track_sources_dlg.h"

#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {

constexpr UINT kNoInputString = 16749;
constexpr UINT kTrackNumberString = 16683;
constexpr UINT kTrackColumnString = 17714;
constexpr UINT kInputColumnString = 16794;
constexpr UINT kVariousString = 18449;
constexpr int kHintInputs = 6;
constexpr int kHintSettings = 9;

CString SourcesString(UINT id) { return CString(resources::loadString(id).c_str()); }

}  // namespace

CTrackSourcesPropPage::CTrackSourcesPropPage(CQuorvaneDoc* doc, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_seq(doc ? doc->GetSeq() : nullptr) {
    // Without a document or sequence the count is 0 and the three vectors stay empty, so the list
    // gets no rows.
    const std::int32_t count = m_seq ? m_seq->GetTrackCount(FALSE) : 0;
    m_inputs.assign(static_cast<std::size_t>(count), -1);
    m_filters.resize(static_cast<std::size_t>(count));
    m_saved.resize(static_cast<std::size_t>(count));
}

CTrack* CTrackSourcesPropPage::TrackAt(int position) const {
    CTrack* track = nullptr;
    if (m_seq && FAILED(m_seq->GetTrack(position, &track)))
        return nullptr;
    return track;
}

// Reads the page's copies and not the track, so the text shows a choice that OK has not applied
// yet. The track is looked up first: a position without one gives an empty text before a vector is
// indexed.
CString CTrackSourcesPropPage::DescribeInput(int position) {
    CTrack* track = TrackAt(position);
    if (!track)
        return CString();
    if (track->IsAudioTrack())
        return track_inputs::AudioInputText(m_seq, m_inputs[static_cast<std::size_t>(position)]);
    return track_inputs::MidiFilterText(m_filters[static_cast<std::size_t>(position)]);
}

void CTrackSourcesPropPage::SetItemInput(int position) {
    CString text = DescribeInput(position);
    // LVM_SETITEMTEXTW takes the row from wParam and only the column and text from the item. The
    // text has to live until the send returns, hence the named local.
    LVITEMW item{};
    item.iSubItem = 1;
    item.pszText = const_cast<LPWSTR>(text.GetString());
    ::SendMessageW(::GetDlgItem(m_hWnd, kTracks), LVM_SETITEMTEXTW, static_cast<WPARAM>(position),
                   reinterpret_cast<LPARAM>(&item));
}

BOOL CTrackSourcesPropPage::OnInitDialog() {
    CGenDialog::OnInitDialog();
    HWND combo = ::GetDlgItem(m_hWnd, kAudioInputs);
    // The "no input" entry goes in first and takes entry 0, so port slot n sits at entry n + 1.
    // RefreshControls and OnAudioInputChosen both count on this shift.
    const CString none = SourcesString(kNoInputString);
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.GetString()));
    const CInPortEnum inputs(m_seq);
    for (std::int32_t slot = 0; slot < inputs.GetCount(); ++slot) {
        const std::u16string name = inputs.GetName(inputs.InPortSlotToIndex(slot));
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    HWND list = ::GetDlgItem(m_hWnd, kTracks);
    RECT client{};
    ::GetClientRect(list, &client);
    // With a client width of 500 and a scroll bar of 17, the track column gets 500 * 3 / 5 - 17 =
    // 283 and the input column the remaining 217.
    const int first = (client.right - client.left) * 3 / 5 - ::GetSystemMetrics(SM_CXVSCROLL);
    const CString titles[2] = {SourcesString(kTrackColumnString), SourcesString(kInputColumnString)};
    for (int c = 0; c < 2; ++c) {
        LVCOLUMNW column{};
        column.cx = c == 0 ? first : client.right - client.left - first;
        column.pszText = const_cast<LPWSTR>(titles[c].GetString());
        ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    for (int i = 0; i < static_cast<int>(m_inputs.size()); ++i) {
        CTrack* track = TrackAt(i);
        CString text;
        // A position whose track can't be fetched still gets a row with its number, so that later
        // rows keep matching their positions.
        text.Format(SourcesString(kTrackNumberString), i + 1);
        if (track)
            text += track->GetName(FALSE);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(text.GetString());
        ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        SetItemInput(i);
    }
    RefreshControls();
    return TRUE;
}

void CTrackSourcesPropPage::RefreshControls() {
    bool audio = false, midi = false, sameInput = true, sameText = true;
    std::int32_t input = -2;
    CString text;
    bool firstMidi = true;
    // Each track is compared with the previous one of its kind, and a mismatch is never cleared:
    // inputs 3, 5, 5 leave sameInput false. The first of a kind has nothing to differ from.
    for (int i : m_selection) {
        CTrack* track = TrackAt(i);
        if (!track)
            continue;
        if (track->IsAudioTrack()) {
            const std::int32_t mine = m_inputs[static_cast<std::size_t>(i)];
            if (audio && mine != input)
                sameInput = false;
            input = mine;
            audio = true;
        } else {
            const CString mine = track_inputs::MidiFilterText(m_filters[static_cast<std::size_t>(i)]);
            if (!firstMidi && mine != text)
                sameText = false;
            text = mine;
            firstMidi = false;
            midi = true;
        }
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, kAudioInputs), audio);
    ::EnableWindow(::GetDlgItem(m_hWnd, kMidiButton), midi);
    // Several audio tracks with one input show it; otherwise the combo keeps its entry.
    if (audio && sameInput && input != -1)
        ::SendDlgItemMessageW(m_hWnd, kAudioInputs, CB_SETCURSEL,
                              static_cast<WPARAM>(CInPortEnum(m_seq).InPortIndexToSlot(input) + 1), 0);
    // MIDI filters count as equal when their descriptions are equal. With no MIDI track selected
    // the button keeps its last caption.
    if (midi)
        ::SetDlgItemTextW(m_hWnd, kMidiButton, sameText ? text : SourcesString(kVariousString));
}

BOOL CTrackSourcesPropPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && static_cast<int>(header->idFrom) == kTracks && header->code == LVN_ITEMCHANGED) {
        auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
        // The XOR picks out changes of the selected bit alone. A row going from focused to focused
        // and selected (1 to 3) passes, while a pure focus change leaves the set untouched.
        if ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) {
            if (change->uNewState & LVIS_SELECTED)
                m_selection.insert(change->iItem);
            else
                m_selection.erase(change->iItem);
            RefreshControls();
        }
        return TRUE;
    }
    return CGenDialog::OnNotify(wParam, lParam, pResult);
}

BOOL CTrackSourcesPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kAudioInputs && HIWORD(wParam) == CBN_SELCHANGE) {
        OnAudioInputChosen();
        return TRUE;
    }
    if (LOWORD(wParam) == kMidiButton && HIWORD(wParam) == BN_CLICKED) {
        OnMidiButton();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CTrackSourcesPropPage::OnAudioInputChosen() {
    const auto entry = static_cast<std::int32_t>(::SendDlgItemMessageW(m_hWnd, kAudioInputs, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL answers -1 when the combo has no current entry.
    if (entry < 0)
        return;
    // Undoes the shift made by the leading "no input" entry: entry 3 is slot 2, entry 0 is slot
    // -1.
    const std::int32_t input = CInPortEnum(m_seq).InPortSlotToIndex(entry - 1);
    for (int i : m_selection) {
        CTrack* track = TrackAt(i);
        if (!track || !track->IsAudioTrack())
            continue;
        m_inputs[static_cast<std::size_t>(i)] = input;
        SetItemInput(i);
    }
}

void CTrackSourcesPropPage::OnMidiButton() {
    // The set iterates in ascending order, so the menu is built for the topmost selected MIDI
    // track, whose filter then becomes the pattern for the others.
    int first = -1;
    for (int i : m_selection) {
        CTrack* track = TrackAt(i);
        if (track && !track->IsAudioTrack()) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return;
    CTrack* track = TrackAt(first);
    RECT r{};
    ::GetWindowRect(::GetDlgItem(m_hWnd, kMidiButton), &r);
    CMenu menu;
    menu.CreatePopupMenu();
    track_inputs::BuildMidiSourceMenu(&menu, track, m_seq);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed.
    const UINT id = static_cast<UINT>(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, r.left, r.bottom, m_hWnd));
    menu.DestroyMenu();
    if (id == 0 || track_inputs::ApplyMidiSourceMenuChoice(id, track, m_seq) != 0)
        return;
    // The choice was applied to the first track's strip, so the result is read back from there.
    // The loop below visits that track again, which brings its entry in m_filters and its row up
    // to date.
    const CMidiInputFilter chosen = track->GetStrip().inputFilter;
    for (int i : m_selection) {
        CTrack* other = TrackAt(i);
        if (!other || other->IsAudioTrack())
            continue;
        other->GetStrip().inputFilter = chosen;
        m_filters[static_cast<std::size_t>(i)] = chosen;
        SetItemInput(i);
    }
    RefreshControls();
}

void RunTrackSourcesDialog(CQuorvaneDoc* doc, CWnd* parent) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq)
        return;
    CTrackSourcesPropPage dlg(doc, parent);
    for (std::size_t i = 0; i < dlg.m_inputs.size(); ++i) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(static_cast<std::int32_t>(i), &track)) || !track)
            continue;
        dlg.m_inputs[i] = track->GetStrip().input;
        dlg.m_filters[i] = track->GetStrip().inputFilter;
        // This second copy stays untouched while m_filters follows the user's choices, which is
        // what lets Cancel restore the strips.
        dlg.m_saved[i] = track->GetStrip().inputFilter;
    }
    const bool ok = dlg.DoModal() == IDOK;
    for (std::size_t i = 0; i < dlg.m_inputs.size(); ++i) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(static_cast<std::int32_t>(i), &track)) || !track)
            continue;
        // Only the filters need putting back, since the audio choices never left m_inputs.
        if (!ok) {
            track->GetStrip().inputFilter = dlg.m_saved[i];
            continue;
        }
        if (dlg.m_inputs[i] == -1) {
            track->GetStrip().inputFilter = dlg.m_filters[i];
            track->SetInputSource(dlg.m_inputs[i]);
        } else {
            // The filter is written after SetInputSource here, so the page's filter is the one
            // that stays in the strip. For -1 the filter is in place before the call.
            track->SetInputSource(dlg.m_inputs[i]);
            track->GetStrip().inputFilter = dlg.m_filters[i];
        }
    }
    if (ok) {
        // The hint object is the number -1 cast to a pointer, so a receiver must not dereference
        // it.
        doc->UpdateAllViews(nullptr, kHintInputs, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(-1)));
        doc->UpdateAllViews(nullptr, kHintSettings, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(-1)));
    }
}
