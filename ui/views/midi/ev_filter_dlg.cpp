/*
 * Fills the check boxes from the list's current kind filter and passes clicks on them straight
 * back to that filter. One table ties control ids to kinds; the group buttons address it by
 * position, single boxes by id. A null view is accepted: the boxes then start unchecked and clicks
 * change no list.
 */
#include "ui/views/midi/ev_filter_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "ui/views/midi/ev_view.h"

namespace {

// Position counts here: OnCommand passes index ranges into this table to switchGroup, and the ids
// are not in running order, so moving a row can change its group.
constexpr CEventListManagerDlg::Box kBoxTable[CEventListManagerDlg::kBoxes] = {
    {1760, 0x90}, {1778, 0xA0}, {1761, 0xB0}, {1762, 0xC0}, {1763, 0xD0}, {1764, 0xE0},
    {1779, 0x60}, {1765, 0x70}, {1766, 0xF0}, {1767, 0x08}, {1768, 0x01}, {1769, 0x02},
    {1770, 0x03}, {1771, 0x04}, {1775, 0x0A}, {1772, 0x05}, {1773, 0x06}, {1774, 0x07}};

}  // namespace

const CEventListManagerDlg::Box* CEventListManagerDlg::GetBoxes() {
    return kBoxTable;
}

CEventListManagerDlg::CEventListManagerDlg(CEventView* view, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_view(view) {}

BOOL CEventListManagerDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    for (const Box& box : kBoxTable)
        ::CheckDlgButton(m_hWnd, box.id,
                         m_view && m_view->Cursor().IsKindShown(box.kind) ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CEventListManagerDlg::switchGroup(int first, int last) {
    // Read once, before the loop changes that box. With box 8 unchecked and box 9 checked,
    // switchGroup(8, 14) checks all seven.
    const BOOL show = ::IsDlgButtonChecked(m_hWnd, kBoxTable[first].id) == BST_CHECKED ? FALSE : TRUE;
    for (int i = first; i <= last; ++i) {
        if (m_view)
            m_view->SetKindShown(kBoxTable[i].kind, show);
        ::CheckDlgButton(m_hWnd, kBoxTable[i].id, show ? BST_CHECKED : BST_UNCHECKED);
    }
}

BOOL CEventListManagerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(static_cast<std::uint32_t>(wParam));
    if (HIWORD(static_cast<std::uint32_t>(wParam)) == BN_CLICKED) {
        switch (id) {
            case kMidiGroup:
                switchGroup(0, 7);
                return TRUE;
            case kOtherGroup:
                switchGroup(8, 14);
                return TRUE;
            case kNotationGroup:
                switchGroup(15, 17);
                return TRUE;
            default:
                break;
        }
        // An id that is not in the table, such as that of OK or Cancel, goes on to the base class.
        for (const Box& box : kBoxTable)
            if (box.id == id) {
                if (m_view)
                    m_view->ToggleKind(box.kind, TRUE);
                return TRUE;
            }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
