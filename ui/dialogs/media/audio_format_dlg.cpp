/*
 * Keeps the controls of two option windows in step with each other. In both, OnInitDialog lets the
 * base class initialise first and then applies the enable rule, and OnCommand applies it again
 * when the user changes the deciding control. The rules read the controls themselves, since the
 * members may lag behind until the next data exchange. The table page is made through a runtime
 * class that carries its name, and its fill button takes the numbers from the edits into the bound
 * properties and back.
 */
#include "ui/dialogs/media/audio_format_dlg.h"

#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CChangeAudioFormatDlg::CChangeAudioFormatDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {}

BOOL CChangeAudioFormatDlg::OnInitDialog() {
    // The rows go in before the base call, so that a format index put into the list by data
    // exchange finds its row. Their order is the meaning of m_formatIndex: 0 is 16 bits, 1 is 24.
    if (const HWND combo = ::GetDlgItem(m_hWnd, kFormat)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (const UINT id : {k16BitText, k24BitText}) {
            const CString text = LoadResString(id);
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        }
    }
    const BOOL result = CGenDialog::OnInitDialog();
    UpdateOptionState();
    return result;
}

void CChangeAudioFormatDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kDither, m_option);
    DDX_CBIndex(pDX, kFormat, m_formatIndex);
}

void CChangeAudioFormatDlg::UpdateOptionState() {
    const HWND combo = ::GetDlgItem(m_hWnd, kFormat);
    // Without a list or a chosen row this is CB_ERR (-1), which disables the dither box just as
    // row 1 does. m_option is not touched.
    const LRESULT selection = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
    ::EnableWindow(::GetDlgItem(m_hWnd, kDither), selection == 0 ? TRUE : FALSE);
}

BOOL CChangeAudioFormatDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL result = CGenDialog::OnCommand(wParam, lParam);
    if (LOWORD(wParam) == kFormat && HIWORD(wParam) == CBN_SELCHANGE)
        UpdateOptionState();
    return result;
}

const char* const CChannelTablePropPage::kClassName = "CChannelTablePropPage";

namespace {

// The page is made by its class name only.
const CRuntimeClass kChannelTablePageClass(CChannelTablePropPage::kClassName,
                                           []() -> CWnd* { return new CChannelTablePropPage; });

}  // namespace

CChannelTablePropPage::CChannelTablePropPage()
    : CGenPropertyPage(kTemplate, 0),
      m_entries{CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue},
                CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue},
                CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue},
                CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue},
                CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue}, CPropInt{0, 1, kMaxValue},
                CPropInt{0, 1, kMaxValue}} {
    BindProperty(kTableOn, &m_tableOn);
    // Entry k belongs to control kFirstEntry + k, so control 1112 shows m_entries[3]. The ids must
    // stay in one run: 1124 - 1109 + 1 gives the kEntryCount of 16.
    for (std::int32_t k = 0; k < kEntryCount; ++k)
        BindProperty(kFirstEntry + k, &m_entries[static_cast<std::size_t>(k)]);
}

BOOL CChannelTablePropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    UpdateEnableState();
    return result;
}

void CChannelTablePropPage::UpdateEnableState() {
    const BOOL on = ::IsDlgButtonChecked(m_hWnd, kTableOn) == BST_CHECKED ? TRUE : FALSE;
    for (int id = kFirstEntry; id <= kLastEntry; ++id) {
        if (const HWND edit = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(edit, on);
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, kFill), on);
}

void CChannelTablePropPage::FillAscending() {
    // Takes over what was just typed, so that the numbering starts from the visible number.
    UpdateData(TRUE);
    const std::int32_t first = m_focusedEntry - kFirstEntry;
    if (first < 0 || first >= kEntryCount)
        return;
    // Counts in 64 bits and caps what is stored at kMaxValue: from 2047 in the entry of index 12,
    // the last four entries become 2047, 2048, 2048 and 2048.
    std::int64_t value = m_entries[static_cast<std::size_t>(first)].Get();
    for (std::int32_t j = first; j < kEntryCount; ++j, ++value) {
        const auto shown = static_cast<std::int32_t>(std::min<std::int64_t>(value, kMaxValue));
        m_entries[static_cast<std::size_t>(j)].SetValue(COleVariant(shown, VT_I4));
    }
    UpdateData(FALSE);
    // The click moved the focus to the button; this puts it back on the edit the numbering began
    // with.
    if (const HWND edit = ::GetDlgItem(m_hWnd, m_focusedEntry))
        ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
}

BOOL CChannelTablePropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // Remembered because the focus has already left the edit when the click on the fill button
    // arrives.
    if (id >= kFirstEntry && id <= kLastEntry && code == EN_SETFOCUS)
        m_focusedEntry = id;
    if (id == kFill && code == BN_CLICKED) {
        FillAscending();
        return TRUE;
    }
    const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
    if ((id == kEnableTrigger || id == kTableOn) && code == BN_CLICKED)
        UpdateEnableState();
    return result;
}
