#include "ui/dialogs/tracks/chord_props_dlg.h"

#include <algorithm>
#include <string>

#include "model/events/chord_data.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CChordPropsDlg::CChordPropsDlg(CEvent* chord, CTrack* track, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_chord(chord) {
    m_grid.SetTrack(track);
}

BOOL CChordPropsDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    RECT area{10, 60, 200, 240};
    if (const HWND frame = ::GetDlgItem(m_hWnd, kFrame)) {
        ::GetWindowRect(frame, &area);
        POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
        ::MapWindowPoints(nullptr, m_hWnd, corners, 2);
        area = RECT{corners[0].x + 2, corners[0].y + 8, corners[1].x - 2, corners[1].y - 2};
    }
    m_grid.Create(area, this, kGrid);
    m_grid.SetChord(m_chord ? m_chord->GetChord() : nullptr);
    m_grid.SetFinger(1);
    if (CChordData* data = m_chord ? m_chord->GetChord() : nullptr)
        ::SetDlgItemTextW(m_hWnd, kName, data->name.GetString());
    ShowFinger();
    RefreshEnabling();
    ::SetFocus(::GetDlgItem(m_hWnd, kName));
    (void)result;
    return FALSE;  // the focus is on the name
}

void CChordPropsDlg::ShowFinger() {
    const auto& choices = CChordGridControl::kFingerChoices;
    const auto at = std::find(choices.begin(), choices.end(), m_grid.GetFinger());
    const int checked = at == choices.end() ? kFirstFinger : kFirstFinger + static_cast<int>(at - choices.begin());
    ::CheckRadioButton(m_hWnd, kFirstFinger, kLastFinger, checked);
}

void CChordPropsDlg::RefreshEnabling() {
    const BOOL entries = m_chord && m_chord->GetChordSize() > 0 ? TRUE : FALSE;
    for (int id : {kRemove, kStrum})
        if (const HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, entries);
    for (int id = kFirstFinger; id <= kLastFinger; ++id)
        if (const HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, entries);
    // Without a library there is no group to add to or delete from.
    for (int id : {kAdd, kDelete})
        if (const HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, FALSE);
}

BOOL CChordPropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED) {
        if (id == kNew || id == kRemove) {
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
    if (CChordData* data = m_chord ? m_chord->GetChord() : nullptr) {
        WCHAR text[129] = {};
        ::GetDlgItemTextW(m_hWnd, kName, text, 129);
        data->name = text;
    }
    CGenDialog::OnOK();
}

int RunChordPropsDialog(CEvent* chord, CTrack* track, CWnd* parent) {
    if (!chord || chord->GetKind() != CEvent::CHORD)
        return 0;
    CEvent copy = *chord;
    CChordPropsDlg dialog(&copy, track, parent);
    if (dialog.DoModal() != IDOK)
        return 0;
    *chord = copy;
    return 1;
}
