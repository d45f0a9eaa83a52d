/*
 * Runs the dialog that edits a chord event and keeps the group box, the name box, the grid and the
 * finger radios in step with the chord's data. RunChordPropsDialog works on a copy of the event
 * and assigns it back after IDOK. Choosing a group sets m_stream, from which FillNames builds the
 * name list; choosing a name copies that library chord into the edited one. RefreshEnabling works
 * out the button states from the current contents, so code that changes the chord, the group or
 * the focus calls it afterwards. The stream pointers belong to the library, which must outlive the
 * dialog.
 */
#include "ui/dialogs/tracks/chord_props_dlg.h"

#include <algorithm>
#include <string>
#include <vector>

#include "interfaces/project_document.h"
#include "interfaces/time_property_host_provider.h"
#include "model/events/chord_data.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/dialogs/tracks/chord_library.h"
#include "ui/shell/quorvane_app.h"

namespace {

constexpr std::int32_t kLatestChordTick = 0x7FFFFFFF;
constexpr UINT kIdsNoChordLibrary = 16417;

// Compares case-folded text, so a group name typed in other capitals still finds its group.
bool EqualNoCase(const CString& a, const CString& b) {
    return platform::text::foldCase(std::u16string_view(a.GetString())) ==
           platform::text::foldCase(std::u16string_view(b.GetString()));
}

}  // namespace

// The time box starts at the chord's tick, with a negative tick or a null chord giving 0, and
// accepts 0 up to kLatestChordTick. The time lives in m_time, not in the chord, until
// RunChordPropsDialog fetches it.
CChordPropsDlg::CChordPropsDlg(CEvent* chord, CTrack* track, CSeq* library, ITimePropertyHostProvider* timeHost,
                               CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_chord(chord),
      m_library(library),
      m_time(timeHost, chord ? std::max(chord->GetTick(), 0) : 0, 0, kLatestChordTick, FALSE) {
    m_grid.SetTrack(track);
    BindProperty(kTime, &m_time);
}

CString CChordPropsDlg::TextOf(int id, std::size_t limit) const {
    // One element more than the limit holds the terminating zero; longer text is cut. For
    // kMaxGroup, 63 characters fit into a buffer of 64.
    std::vector<WCHAR> text(limit + 1, 0);
    ::GetDlgItemTextW(m_hWnd, id, text.data(), static_cast<int>(limit + 1));
    return CString(text.data());
}

BOOL CChordPropsDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    // Used as it stands when the template has no kFrame control to take the place from.
    RECT area{10, 60, 200, 240};
    if (const HWND frame = ::GetDlgItem(m_hWnd, kFrame)) {
        ::GetWindowRect(frame, &area);
        // GetWindowRect gives screen coordinates, while a child window is placed in the dialog's
        // client coordinates.
        POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
        ::MapWindowPoints(nullptr, m_hWnd, corners, 2);
        // The grid sits inside the frame, 2 pixels in from the left, right and bottom and 8 from
        // the top.
        area = RECT{corners[0].x + 2, corners[0].y + 8, corners[1].x - 2, corners[1].y - 2};
    }
    m_grid.Create(area, this, kGrid);
    m_grid.SetChord(m_chord ? m_chord->GetChord() : nullptr);
    m_grid.SetFinger(1);
    ::SetDlgItemTextW(m_hWnd, kGroup, resources::loadString(kIdsDefaultGroup).c_str());
    // The order matters. FillGroups reads the group box to decide what to select, so the default
    // group's text is set before it; FillNames needs the m_stream that FillGroups finds; and the
    // chord's own name goes in after the list is built.
    FillGroups();
    FillNames();
    if (CChordData* data = m_chord ? m_chord->GetChord() : nullptr)
        ::SetDlgItemTextW(m_hWnd, kName, data->name.GetString());
    ShowFinger();
    RefreshEnabling();
    ::SetFocus(::GetDlgItem(m_hWnd, kName));
    (void)result;
    return FALSE;  // the focus is on the name
}

void CChordPropsDlg::FillGroups() {
    const HWND box = ::GetDlgItem(m_hWnd, kGroup);
    // Read before the reset, because CB_RESETCONTENT also clears the edit part of the box.
    const CString wanted = TextOf(kGroup, kMaxGroup);
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    m_stream = nullptr;
    bool chosen = false;
    const std::vector<ChordGroup> groups = ChordGroupsOf(m_library);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // The box may place an entry elsewhere than at the end if it sorts, so the group's index
        // travels as item data and the position returned is used for the selection.
        const LRESULT at = ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(groups[i].name.GetString()));
        ::SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
        // With several groups of the same name the first in library order wins. Without a match
        // the box is emptied below and m_stream stays null.
        if (!chosen && EqualNoCase(groups[i].name, wanted)) {
            ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
            m_stream = groups[i].stream;
            chosen = true;
        }
    }
    if (!chosen)
        ::SetWindowTextW(box, u"");
}

void CChordPropsDlg::FillNames() {
    const HWND box = ::GetDlgItem(m_hWnd, kName);
    const CString typed = TextOf(kName, kMaxName);
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    // The item data is the event's index in the stream, which OnNameChosen uses to find the chord
    // again. A null m_stream yields an empty list.
    for (const auto& [index, chord] : ChordsOf(m_stream)) {
        const CChordData* data = chord->GetChord();
        const CString name = data ? data->name : CString();
        const LRESULT at = ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        ::SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(index));
    }
    ::SetWindowTextW(box, typed.GetString());  // the list refilled keeps what the box shows
}

void CChordPropsDlg::OnGroupChosen() {
    const HWND box = ::GetDlgItem(m_hWnd, kGroup);
    const LRESULT at = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
    m_stream = nullptr;
    if (at >= 0) {
        const std::vector<ChordGroup> groups = ChordGroupsOf(m_library);
        // The stored index refers to the list ChordGroupsOf builds, so the library must keep its
        // tracks while the dialog is open. A failed query returns CB_ERR, which becomes a huge
        // unsigned value and fails the range test.
        const auto index = static_cast<std::size_t>(::SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        if (index < groups.size())
            m_stream = groups[index].stream;
    }
    FillNames();
    RefreshEnabling();
}

void CChordPropsDlg::OnNameChosen() {
    const HWND box = ::GetDlgItem(m_hWnd, kName);
    const LRESULT at = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
    CChordData* data = m_chord ? m_chord->GetChord() : nullptr;
    if (at < 0 || !data)
        return;
    // The name is taken from the list entry, since the edit part may still hold the old text while
    // CBN_SELCHANGE is handled. CB_GETLBTEXTLEN leaves out the terminating zero, hence the extra
    // element.
    std::vector<WCHAR> text(static_cast<std::size_t>(::SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0)) + 1,
                            0);
    ::SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
    data->name = text.data();
    // The old fingering goes first, so a name whose library chord cannot be found ends up without
    // entries rather than with those of the previous chord.
    m_chord->SetChordSize(0);
    if (m_stream) {
        const auto index = static_cast<std::int32_t>(::SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        std::int32_t tick = 0;
        const CEvent* chosen = index < m_stream->GetEventCount() ? m_stream->GetEventAndTick(index, &tick) : nullptr;
        if (chosen && chosen->GetKind() == CEvent::CHORD && chosen->GetChord()) {
            const CChordData* from = chosen->GetChord();
            data->name = from->name;
            // The size is set before the entries so that the indexes written below exist.
            m_chord->SetChordSize(from->GetSize());
            for (std::int32_t i = 0; i < from->GetSize(); ++i) {
                m_chord->SetChordEntryFirst(i, from->GetFirst(i));
                m_chord->SetChordEntrySecond(i, from->GetSecond(i));
            }
        }
    }
    m_grid.SetChord(data);
    RefreshEnabling();
}

// Turns the grid's finger into a radio by its position in kFingerChoices: finger 0 is at position
// 5, which gives 1167 + 5 = 1172. A finger outside the list checks the first radio.
void CChordPropsDlg::ShowFinger() {
    const auto& choices = CChordGridControl::kFingerChoices;
    const auto at = std::find(choices.begin(), choices.end(), m_grid.GetFinger());
    const int checked = at == choices.end() ? kFirstFinger : kFirstFinger + static_cast<int>(at - choices.begin());
    ::CheckRadioButton(m_hWnd, kFirstFinger, kLastFinger, checked);
}

// Strum, remove and the finger radios need a chord with entries. kAdd and kDelete are worked out
// afresh from the boxes and stay off while the time box has the focus.
void CChordPropsDlg::RefreshEnabling() {
    const bool entries = m_chord && m_chord->GetChordSize() > 0;
    auto enable = [&](int id, bool on) {
        if (const HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, on ? TRUE : FALSE);
    };
    for (int id : {kRemove, kStrum})
        enable(id, entries);
    for (int id = kFirstFinger; id <= kLastFinger; ++id)
        enable(id, entries);
    // Adding to the library and deleting from it: the library is only read, so the buttons
    // merely tell whether such an edit would make sense here.
    bool add = false, remove = false;
    if (!m_timeHasFocus) {
        const CString group = TextOf(kGroup, kMaxGroup);
        bool named = false;
        for (const ChordGroup& g : ChordGroupsOf(m_library))
            named = named || EqualNoCase(g.name, group);
        const HWND names = ::GetDlgItem(m_hWnd, kName);
        const LRESULT at = ::SendMessageW(names, CB_GETCURSEL, 0, 0);
        bool typing = false;
        if (at >= 0) {
            std::vector<WCHAR> text(
                static_cast<std::size_t>(::SendMessageW(names, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0)) + 1, 0);
            ::SendMessageW(names, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
            // A list entry can be selected while the edit part holds different text; that counts
            // as typing and keeps kDelete off.
            typing = CString(text.data()) != TextOf(kName, kMaxName);
        }
        // An unknown group name is enough to enable kAdd; a known one also needs its stream and a
        // chord with entries.
        add = !named || (m_stream && entries);
        remove = m_stream && at >= 0 && !typing;
    }
    enable(kAdd, add);
    enable(kDelete, remove);
}

BOOL CChordPropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kName || id == kGroup || id == kTime) {
        // Only the time box gaining the focus sets the flag. Its losing the focus, or a combo box
        // gaining it, clears the flag and brings kAdd and kDelete back into play.
        if (code == CBN_SETFOCUS || code == EN_SETFOCUS || code == EN_KILLFOCUS) {
            m_timeHasFocus = id == kTime && code == EN_SETFOCUS;
            RefreshEnabling();
        } else if (id == kName && code == CBN_SELCHANGE) {
            OnNameChosen();
        } else if (id == kName && code == CBN_EDITCHANGE) {
            // The copy follows the typing, so the grid is repainted with data that already holds
            // the new name.
            if (CChordData* data = m_chord ? m_chord->GetChord() : nullptr)
                data->name = TextOf(kName, kMaxName);
            m_grid.Invalidate();
            RefreshEnabling();
        } else if (id == kGroup && code == CBN_SELCHANGE) {
            OnGroupChosen();
        } else if (id == kGroup && code == CBN_EDITCHANGE) {
            // Editing the group text drops the stream even if the text equals a group's name; the
            // name list stays empty until a group is picked from the list.
            m_stream = nullptr;
            FillNames();
            RefreshEnabling();
        }
        return CGenDialog::OnCommand(wParam, lParam);
    }
    if (code == BN_CLICKED) {
        if (id == kNew || id == kRemove) {
            // kNew gives the chord six entries, kRemove none; from there both take the same path.
            if (m_chord)
                m_chord->SetChordSize(id == kNew ? CChordGridControl::kStrings : 0);
            m_grid.SetChord(m_chord ? m_chord->GetChord() : nullptr);
            m_grid.SetFinger(1);
            ShowFinger();
            RefreshEnabling();
            ::SetFocus(::GetDlgItem(m_hWnd, kName));
            return TRUE;
        }
        if (id == kStrum) {
            m_grid.Strum();
            return TRUE;
        }
        if (id >= kFirstFinger && id <= kLastFinger) {
            // The reverse of ShowFinger: radio 1173 is position 6, which is -1, not played.
            m_grid.SetFinger(CChordGridControl::kFingerChoices[static_cast<std::size_t>(id - kFirstFinger)]);
            return CGenDialog::OnCommand(wParam, lParam);
        }
        if (id == kGrid) {  // a click on the grid moved the finger on
            ShowFinger();
            return TRUE;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CChordPropsDlg::OnOK() {
    // Takes the name from the box once more, so the copy holds what is shown at the moment of
    // confirming.
    if (CChordData* data = m_chord ? m_chord->GetChord() : nullptr)
        data->name = TextOf(kName, kMaxName);
    CGenDialog::OnOK();
}

int RunChordPropsDialog(CEvent* chord, CTrack* track, CWnd* parent) {
    if (!chord || chord->GetKind() != CEvent::CHORD)
        return 0;
    CQuorvaneApp* app = GetQuorvaneApp();
    CSeq* library = GetChordLibrary();
    if (!library) {
        if (app)
            app->ShowMessageById(kIdsNoChordLibrary, 0);
        return 0;
    }
    // A null project, or one that does not implement the interface, gives a null timeHost.
    auto* timeHost = dynamic_cast<ITimePropertyHostProvider*>(app ? app->GetActiveProjectDocument() : nullptr);
    CEvent copy = *chord;
    CChordPropsDlg dialog(&copy, track, library, timeHost, parent);
    if (dialog.DoModal() != IDOK)
        return 0;
    // The tick is set on the copy first, so the single assignment below hands over time, name and
    // fingering together.
    copy.SetTick(dialog.GetTime());
    *chord = copy;
    return 1;
}
