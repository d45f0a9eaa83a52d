/*
 * Offers a check box for each toolbar and one for wrapping. A click on a bar's box is posted to
 * the main window as that bar's command, so the dialog shows or hides nothing itself; the wrap box
 * runs the callback given at construction. SetBarShown and SetWrap fill the properties bound to
 * the boxes.
 */
#include "ui/shell/toolbar_dlg.h"

#include <utility>

#include "platform/ui/controls.h"

// The position in this table is the index SetBarShown takes and the slot in m_shown: index 0 is
// box 1780.
const std::array<CToolbarDlg::BarBox, CToolbarDlg::kBarCount> CToolbarDlg::kBars = {{
    {1780, 32946}, {1781, 33023}, {1782, 32973}, {1783, 33150}, {1784, 33025}, {1785, 32974},
    {1786, 33024}, {1787, 33011}, {1788, 32975}, {1789, 32944}, {1790, 32968}, {1791, 32945},
    {1040, 33285}, {1989, 33443}, {2007, 32959}, {2184, 33816},
}};

CToolbarDlg::CToolbarDlg(CWnd* mainWindow, std::function<void()> flipWrap, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_mainWindow(mainWindow), m_flipWrap(std::move(flipWrap)) {
    for (std::size_t i = 0; i < kBars.size(); ++i)
        BindProperty(kBars[i].box, &m_shown[i]);
    BindProperty(kWrapBox, &m_wrap);
}

CToolbarDlg::~CToolbarDlg() = default;

void CToolbarDlg::SetBarShown(int index, BOOL shown) {
    if (index >= 0 && index < kBarCount)
        m_shown[static_cast<std::size_t>(index)] = CPropBool(shown);
}

void CToolbarDlg::SetWrap(BOOL wrap) { m_wrap = CPropBool(wrap); }

BOOL CToolbarDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        for (const BarBox& bar : kBars) {
            if (bar.box == id) {
                // Without a main window the click is still consumed.
                if (m_mainWindow && m_mainWindow->m_hWnd)
                    m_mainWindow->PostMessage(WM_COMMAND, bar.command, 0);
                return TRUE;
            }
        }
        if (id == kWrapBox) {
            if (m_flipWrap)
                m_flipWrap();
            return TRUE;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
