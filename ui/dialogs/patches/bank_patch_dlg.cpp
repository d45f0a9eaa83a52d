/*
 * Runs the modal picker for a patch change and the controls behind it. Values given to the bank
 * and method combos before the run are only stored; OnInitDialog fills the lists and selects the
 * stored values. Both combos read their control a last time on WM_DESTROY, so their getters still
 * answer after DoModal has returned. The patch list depends on the bank, so the patches are
 * refilled after the bank is set or changed. The method combo is owner-drawn, and the dialog
 * passes its drawing on to the combo object and measures its rows itself.
 */
#include "ui/dialogs/patches/bank_patch_dlg.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "midi/instruments/instrument.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/dialogs/tracks/chord_props_dlg.h"

namespace {

std::vector<std::int32_t> InstrumentBanks(IInstrument* instrument) {
    std::vector<std::int32_t> out;
    std::int32_t* banks = nullptr;
    int count = 0;
    if (instrument && instrument->GetBanks(&banks, &count) && banks) out.assign(banks, banks + count);
    // The instrument hands the array over in task memory, so it is freed here after the copy.
    // Freeing null does nothing, which covers a missing instrument.
    CoTaskMemFree(banks);
    return out;
}

std::u16string ComboSelectedText(HWND combo) {
    const LRESULT at = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // Without a selection the index is negative and the result is an empty string.
    if (at < 0) return {};
    const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0);
    if (length <= 0) return {};
    // CB_GETLBTEXT also writes a terminating null, so the buffer has one unit more than the
    // length; the resize below drops it again.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

// ---- banks -------------------------------------------------------------------------------------

void CBankCombo::Fill(std::int32_t port, std::int32_t channel) {
    // Without a window there is nothing to fill, and m_bank keeps the bank for a later Fill.
    if (!m_hWnd) return;
    ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0);
    // The first row stands for no bank and carries -1 as its data, so SetBank(-1) finds it like
    // any other bank.
    const LRESULT none = ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"---"));
    ::SendMessageW(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(none), static_cast<LPARAM>(-1));
    IInstrument* instrument = InstrumentOfPortChannel(m_project, port, channel);
    for (const std::int32_t bank : InstrumentBanks(instrument)) {
        // An instrument may list -1 as a bank too; the "---" row already covers it.
        if (static_cast<std::uint32_t>(bank) == 0xFFFFFFFFu) continue;
        CWComPtr<CNameList> names = instrument->GetPatchNames(bank);
        CString text;
        // The text must begin with the bank number, because GetBank parses it back from there.
        text.Format(u"%u-%s", static_cast<unsigned>(bank), names ? names->GetListName().c_str() : u"");
        const LRESULT at = ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        ::SendMessageW(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(bank));
    }
    ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    // The reset dropped the selection, so the stored bank is selected again among the new rows.
    SetBank(m_bank);
}

void CBankCombo::SetBank(std::int32_t bank) {
    // Stored before the window test, so a bank set before the dialog opens is picked up by Fill.
    m_bank = bank;
    if (!m_hWnd) return;
    const int count = static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (static_cast<std::int32_t>(::SendMessageW(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == bank) {
            ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    }
    ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // No row has this bank, so nothing stays selected and the bare number is shown as the combo's
    // text.
    CString text;
    text.Format(u"%u", static_cast<unsigned>(bank));
    ::SetWindowTextW(m_hWnd, text.GetString());
}

std::int32_t CBankCombo::GetBank() {
    if (!m_hWnd) return m_bank;
    // While CBN_SELCHANGE is handled the edit field still holds the old text, but the selection is
    // already the new one, so the selected row is read.
    const std::u16string text = ComboSelectedText(m_hWnd);
    std::int32_t bank = -1;
    // "---" does not start with a digit and gives -1; "129-Strings" gives 129, as the loop stops
    // at the hyphen.
    if (!text.empty() && text[0] >= u'0' && text[0] <= u'9') {
        long long number = 0;
        for (std::size_t i = 0; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            number = number * 10 + (text[i] - u'0');
            // Stopping at the first value above the limit keeps a long row of digits from
            // overflowing. For "99999" the loop ends at 99999 and the result is clamped to 16383.
            if (number > kMaxBankNumber) break;
        }
        bank = static_cast<std::int32_t>(std::min<long long>(number, kMaxBankNumber));
    }
    m_bank = bank;
    return m_bank;
}

LRESULT CBankCombo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The last moment at which the control can still be read; GetBank leaves the result in m_bank
    // for callers after the dialog has closed.
    if (message == WM_DESTROY) GetBank();
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- methods -----------------------------------------------------------------------------------

void CBankSelMethodCombo::Fill(std::int32_t port, std::int32_t channel) {
    // Port and channel are kept because InstrumentMethod looks the instrument up anew for each
    // drawn row.
    m_port = port;
    m_channel = channel;
    if (!m_hWnd) return;
    ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0);
    // Rows are added in method order, and SetMethod, GetMethod and DrawItem take the row index as
    // the method, so the control must not sort them.
    for (int method = 0; method < 4; ++method) {
        const LRESULT at = ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(kMethodTexts[method])));
        ::SendMessageW(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(method));
    }
    SetMethod(m_method);
}

void CBankSelMethodCombo::SetMethod(std::int32_t method) {
    m_method = method;
    if (m_hWnd) ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(method), 0);
}

std::int32_t CBankSelMethodCombo::GetMethod() {
    // With a window the selection counts, and it is -1 when no row is selected; without one the
    // stored method is returned.
    if (m_hWnd) m_method = static_cast<std::int32_t>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0));
    return m_method;
}

std::int32_t CBankSelMethodCombo::InstrumentMethod() const {
    IInstrument* instrument = InstrumentOfPortChannel(m_project, m_port, m_channel);
    // The -1 for no instrument equals no row index, so no row gets the asterisk.
    return instrument ? static_cast<std::int32_t>(instrument->GetBankSelMethod()) : -1;
}

void CBankSelMethodCombo::DrawItem(const DRAWITEMSTRUCT* item) {
    // An owner-drawn combo can ask for item -1 when it has no row to show; there is no text for
    // that.
    if (!item || static_cast<int>(item->itemID) < 0) return;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const COLORREF fore = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    // The whole row is filled first, since the text paints its background only behind its own
    // characters.
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(item->hDC, &item->rcItem, brush);
    ::DeleteObject(brush);
    const int method = static_cast<int>(item->itemID);
    std::u16string text = method < 4 ? std::u16string(LoadResString(kMethodTexts[method])) : std::u16string();
    if (method == InstrumentMethod()) text += u"*";
    ::SetBkColor(item->hDC, back);
    ::SetTextColor(item->hDC, fore);
    RECT r = item->rcItem;
    ::DrawTextW(item->hDC, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // The focus rectangle comes last, or the fill would cover it.
    if (item->itemState & ODS_FOCUS) ::DrawFocusRect(item->hDC, &item->rcItem);
}

LRESULT CBankSelMethodCombo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Saves the selection in m_method while the control still exists.
    if (message == WM_DESTROY) GetMethod();
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- the dialog --------------------------------------------------------------------------------

CBankPatchDlg::CBankPatchDlg(CSeq* project, CWnd* parent, int focusMode)
    : CGenDialog(kTemplate, parent), m_patch(project), m_method(project), m_bank(project), m_focusMode(focusMode),
      m_project(project) {}

CBankPatchDlg::~CBankPatchDlg() {
    // Showing the bitmap on the button does not pass on its ownership, so the dialog deletes it.
    if (m_bitmap) ::DeleteObject(m_bitmap);
}

void CBankPatchDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // Ties the combo objects to their controls. No values move here, since the combos hold their
    // own.
    DDX_Control(pDX, kPatch, m_patch);
    DDX_Control(pDX, kMethod, m_method);
    DDX_Control(pDX, kBank, m_bank);
}

BOOL CBankPatchDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    ::SetDlgItemInt(m_hWnd, kPortText, static_cast<UINT>(m_port + 1), TRUE);
    ::SetDlgItemInt(m_hWnd, kChannelText, static_cast<UINT>(m_channel + 1), TRUE);
    // Port and channel count from 0 here, while the two texts above show them from 1. The bank
    // list must be filled before the patches, which are listed for the bank it has selected.
    m_method.Fill(m_port, m_channel);
    m_bank.Fill(m_port, m_channel);
    m_patch.FillPatches(m_port, m_channel, m_bank.GetBank());
    if (m_browse.SubclassDlgItem(kBrowse, this)) {
        m_bitmap = static_cast<HBITMAP>(::LoadImageW(nullptr, MAKEINTRESOURCEW(kBrowseBitmap), IMAGE_BITMAP, 0, 0,
                                                     LR_LOADMAP3DCOLORS));
        if (m_bitmap) ::SendMessageW(m_browse.m_hWnd, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_bitmap));
    }
    return result;
}

// The focus is moved with WM_NEXTDLGCTL rather than SetFocus so that the dialog manager keeps the
// default button's look in step.
void CBankPatchDlg::Browse() {
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_patch.m_hWnd), TRUE);
    CPatchBrowserDlg browser(InstrumentOfPortChannel(m_project, m_port, m_channel), nullptr, this);
    // Cancelling the browser leaves bank and patch as they were.
    if (browser.DoModal() != IDOK) return;
    // The order matters: the bank selects which patches are listed, and the chosen patch is set
    // once that list is in place.
    m_bank.SetBank(browser.GetBank());
    m_patch.FillPatches(m_port, m_channel, m_bank.GetBank());
    m_patch.SetPatch(browser.GetPatch());
}

BOOL CBankPatchDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kBank && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        m_patch.FillPatches(m_port, m_channel, m_bank.GetBank());
        return TRUE;
    }
    if (id == kBrowse && code == BN_CLICKED) {
        Browse();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

LRESULT CBankPatchDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // An lParam of 0 means the window is shown by a ShowWindow call, not because its owner was
    // restored. The focus is set here because the dialog manager may still place it itself after
    // OnInitDialog.
    if (message == WM_SHOWWINDOW && wParam && lParam == 0) {
        const LRESULT r = CGenDialog::WindowProc(message, wParam, lParam);
        CWnd& target = m_focusMode == 0 ? static_cast<CWnd&>(m_method)
                       : m_focusMode == 1 ? static_cast<CWnd&>(m_bank)
                                          : static_cast<CWnd&>(m_patch);
        if (target.m_hWnd) ::SetFocus(target.m_hWnd);
        return r;
    }
    // Windows sends owner-draw messages to the parent, so the dialog forwards them to the combo.
    if (message == WM_DRAWITEM && wParam == static_cast<WPARAM>(kMethod)) {
        m_method.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    // Windows may ask for the row height while the dialog's controls are being created, before the
    // combo object is attached, so the dialog measures with its own font.
    if (message == WM_MEASUREITEM && wParam == static_cast<WPARAM>(kMethod)) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        SIZE size{};
        if (HDC dc = ::GetDC(m_hWnd)) {
            const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
            ::GetTextExtentPoint32W(dc, u"M", 1, &size);
            ::SelectObject(dc, old);
            ::ReleaseDC(m_hWnd, dc);
        }
        // If no text could be measured, the height proposed by Windows stays.
        if (size.cy > 0) measure->itemHeight = static_cast<UINT>(size.cy);
        return TRUE;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

// ---- the event list's picker -------------------------------------------------------------------

BOOL EditEventBankPatch(CSeq* project, std::int32_t trackId, CEvent* event, int field) {
    CTrack* track = nullptr;
    // A missing project, event or track ends as cancelled, before any dialog is made.
    if (!project || !event || FAILED(project->GetTrackById(trackId, &track)) || !track) return FALSE;
    const CStrip& strip = track->GetStrip();
    const std::int32_t forced = strip.channel;
    CBankPatchDlg dialog(project, nullptr, field);
    dialog.m_port = strip.GetOutputPort();
    // A strip channel of 0 or more overrides the event's own. With strip channel 9 and event
    // channel 2 the instrument of channel 9 is used; with -1 it is that of channel 2.
    dialog.m_channel = forced >= 0 ? forced : event->GetChannel();
    // No windows exist yet, so method and bank are only stored until OnInitDialog selects them.
    dialog.m_method.SetMethod(event->GetBankMethod());
    dialog.m_bank.SetBank(event->GetBank());
    dialog.m_patch.SetPatch(event->GetPatchNumber());
    if (dialog.DoModal() != IDOK) return FALSE;
    // The masks keep the patch within 0 to 127 and the method within 0 to 3. The bank is at most
    // 16383 and so fits 16 bits, and -1 for no bank survives the cast.
    event->SetPatch(static_cast<std::uint8_t>(dialog.m_patch.GetPatch() & 0x7F),
                    static_cast<std::uint8_t>(dialog.m_method.GetMethod() & 0x03),
                    static_cast<std::int16_t>(dialog.m_bank.GetBank()));
    return TRUE;
}

BOOL CProgramEventPropsDialogs::EditEventBankPatch(CSeq* project, std::int32_t trackId, CEvent* event, int field) {
    // The leading :: is needed: without it the name would resolve to this method, which would call
    // itself without end.
    return ::EditEventBankPatch(project, trackId, event, field);
}

BOOL CProgramEventPropsDialogs::RunChordPropsDialog(CTrack* track, CEvent* event) {
    // The free function takes the event before the track, the reverse of this method, and any
    // nonzero result is turned into TRUE.
    return ::RunChordPropsDialog(event, track, nullptr) != 0 ? TRUE : FALSE;
}
