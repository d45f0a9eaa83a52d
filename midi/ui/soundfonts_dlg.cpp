/*
 * Shows the banks in an owner-drawn list and passes the user's choices on to the SoundFont
 * functions. Each row carries its bank number as item data, which is what selection, commands and
 * painting work from; the text is asked of the project at every paint, so repainting is enough to
 * show a change. WindowProc handles measuring and drawing, OnCommand the buttons and the double
 * click. The host methods at the end wrap two modal dialogs and hand back a result only after OK.
 */
#include "midi/ui/soundfonts_dlg.h"

#include <cstdio>

#include "foundation/text/string_helpers.h"
#include "model/project/soundfont_banks.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/framework/props/prop_text.h"

namespace {

constexpr LPARAM kSoundFontsHint = 25;
constexpr std::uint32_t kIdsChooseBankTitle = 17124;

}  // namespace

CSoundFontsDlg::CSoundFontsDlg(ISoundFontProject* project, CWnd* parent) : CGenDialog(kTemplate, parent), m_project(project) {}

HWND CSoundFontsDlg::List() const { return ::GetDlgItem(m_hWnd, kList); }

// Gives -1 when no row is selected and 0 for the General MIDI row, so callers test for a bank
// above 0 before they browse or unload.
int CSoundFontsDlg::SelectedBank() const {
    const LRESULT row = SendMessageW(List(), LB_GETCURSEL, 0, 0);
    if (row == LB_ERR) return -1;
    return static_cast<int>(SendMessageW(List(), LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
}

BOOL CSoundFontsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    const HWND list = List();
    for (int bank = 0; bank < kRows; ++bank) {
        const auto row = SendMessageW(list, LB_ADDSTRING, 0, bank);
        // LB_ADDSTRING answers the row's index, and the bank is attached to that row, so later
        // code needn't assume that row and bank are equal.
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), bank);
    }
    // Setting the selection from code sends no LBN_SELCHANGE, so the buttons have to be updated by
    // hand afterwards.
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    UpdateButtons();
    return TRUE;
}

void CSoundFontsDlg::UpdateButtons() {
    const bool bank = SelectedBank() > 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, kBrowse), bank);
    ::EnableWindow(::GetDlgItem(m_hWnd, kUnload), bank);
}

std::u16string CSoundFontsDlg::RowText(int bank) const {
    if (bank == 0) return u"General MIDI";
    const WCHAR* file = nullptr;
    // A missing project, missing bank table, failed lookup or null file name all fall through to
    // the blank text.
    if (m_project && m_project->GetSoundFontBanks() && m_project->GetSoundFontBanks()->GetBank(bank, &file) && file)
        return file;
    return u"<blank>";
}

BOOL CSoundFontsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kList) {
        if (code == LBN_SELCHANGE) UpdateButtons();
        // A double click browses for a bank's file (never confirms the dialog).
        if (code == LBN_DBLCLK && SelectedBank() > 0) OnCommand(MAKEWPARAM(kBrowse, BN_CLICKED), 0);
        return TRUE;
    }
    if (code == BN_CLICKED && (id == kBrowse || id == kUnload || id == kSearchFolders)) {
        // The bank is tested again for each action, so a command that arrives with no row or row 0
        // selected changes nothing. The list is then repainted whole, as its rows keep no text of
        // their own, and gets the focus back from the button.
        const int bank = SelectedBank();
        if (id == kBrowse && bank > 0) ChooseSoundFontBankFile(m_project, bank);
        if (id == kUnload && bank > 0) UnloadSoundFontBank(bank);
        if (id == kSearchFolders) EditSoundFontSearchFolders();
        ::InvalidateRect(List(), nullptr, TRUE);
        ::SetFocus(List());
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CSoundFontsDlg::DrawRow(const DRAWITEMSTRUCT& item) {
    // An item number of -1 means there is no row to draw, as in an empty list box, and the item
    // data would not be a bank.
    if (item.itemID == static_cast<UINT>(-1)) return;
    const HDC dc = item.hDC;
    const auto bank = static_cast<int>(item.itemData);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const COLORREF oldBack = SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const COLORREF oldText = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    char number[8];
    // Padded to three places: bank 7 becomes two spaces and "7", bank 127 fills all three.
    std::snprintf(number, sizeof number, "%3d", bank);
    const std::u16string digits = platform::text::fromUtf8(number);
    const RECT& r = item.rcItem;
    // ETO_OPAQUE fills the whole row with the background colour, not just the part behind the
    // digits, so this call must come before the name is drawn.
    ExtTextOutW(dc, r.left + 2, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, digits.c_str(), static_cast<UINT>(digits.size()), nullptr);
    SIZE extent{};
    GetTextExtentPoint32W(dc, digits.c_str(), static_cast<int>(digits.size()), &extent);
    const std::u16string text = RowText(bank);
    // The name starts five average characters after the number: with digits 21 pixels wide and an
    // average of 6, that is 2 + 21 + 30 = 53 pixels from the row's left edge.
    const int x = r.left + 2 + extent.cx + 5 * metrics.tmAveCharWidth;
    const RECT rest{x, r.top, r.right, r.bottom};
    ExtTextOutW(dc, x, r.top, ETO_CLIPPED, &rest, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
    // The device context belongs to the list box, so its colours and font are put back as they
    // were found.
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    if (oldFont) SelectObject(dc, oldFont);
}

LRESULT CSoundFontsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MEASUREITEM && wParam == static_cast<WPARAM>(kList) && lParam) {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Used only when no device context can be had; otherwise the height comes from the
        // dialog's font, the same one DrawRow selects.
        int height = 16;
        if (HDC dc = ::GetDC(m_hWnd)) {
            const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
            const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            height = metrics.tmHeight + metrics.tmExternalLeading;
            // The font is selected out again before the context is released, since the dialog
            // still uses it.
            if (old) SelectObject(dc, old);
            ::ReleaseDC(m_hWnd, dc);
        }
        RECT r{};
        ::GetClientRect(List(), &r);
        item->itemHeight = static_cast<UINT>(height);
        item->itemWidth = static_cast<UINT>(r.right - r.left);
        return TRUE;
    }
    if (message == WM_DRAWITEM && wParam == static_cast<WPARAM>(kList) && lParam) {
        DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

// Blocks until the dialog closes. The result of DoModal is ignored because bank changes are made
// as the buttons are pressed, so the view must refresh after a cancel too.
void ShowSoundFontsDialog(ISoundFontProject* project, CView* view) {
    CSoundFontsDlg dialog(project, view);
    dialog.DoModal();
    if (view) view->OnUpdate(nullptr, kSoundFontsHint, nullptr);
}

bool CSoundFontHost::ChooseBankFile(const std::u16string& startFile, const std::u16string& startFolder,
                                    std::u16string* chosen) {
    CFileDialog dialog(TRUE, u"SF2", startFile.empty() ? nullptr : startFile.c_str(),
                       OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, u"SoundFont|*.SF2||", nullptr);
    // The dialog structure only borrows the title's pointer, so this string has to live until
    // DoModal returns.
    const std::u16string title = LoadResString(kIdsChooseBankTitle);
    dialog.m_ofn.lpstrTitle = title.c_str();
    if (!startFolder.empty()) dialog.m_ofn.lpstrInitialDir = startFolder.c_str();
    // On cancel the caller's string is left untouched.
    if (dialog.DoModal() != IDOK) return false;
    *chosen = dialog.GetPathName().GetString();
    return true;
}

bool CSoundFontHost::EditText(const std::u16string& caption, const std::u16string& label, std::u16string* text) {
    // The prompt edits this copy through its address, so it is declared before the dialog and
    // copied to the caller's text only after OK.
    CPropText value(CString(text->c_str()), 0x7FFFFFFF);
    CSinglePropDlg dialog(&value, CString(caption.c_str()), CString(label.c_str()), 0, nullptr);
    if (dialog.DoModal() != IDOK) return false;
    *text = value.Get().GetString();
    return true;
}
