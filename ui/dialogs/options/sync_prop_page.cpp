/*
 * Edits the MIDI clock and time code settings of the project options in members that the sheet
 * fills and reads. Opening the page builds the format combo and both port lists from those
 * members, then reads the controls back once. A click on a switch re-reads the three switches that
 * govern other controls, and UpdateEnabling works from the members alone, so they must be current
 * before it runs. The tick records beside the lists hold the last known state, which is how
 * LimitTicks tells a new tick from older ones.
 */
#include "ui/dialogs/options/sync_prop_page.h"

#include "foundation/text/string_helpers.h"
#include "midi/ports/port_selection.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/dialogs/options/option_page_controls.h"

namespace {

using option_pages::EnableControl;

BOOL Checked(HWND page, int id) { return ::IsDlgButtonChecked(page, id) == BST_CHECKED ? TRUE : FALSE; }

// Counts rows whose check state is exactly 1; a third, undetermined state would not count.
int TickedCount(CCheckListBox& list) {
    const int rows = static_cast<int>(list.SendMessage(LB_GETCOUNT, 0, 0));
    int ticked = 0;
    for (int i = 0; i < rows; ++i)
        ticked += list.GetCheck(i) == 1 ? 1 : 0;
    return ticked;
}

}  // namespace

// Only the five plain values are bound here. The format and the two port lists are moved by
// DoDataExchange.
CSyncPropPage::CSyncPropPage() : CGenPropertyPage(kTemplate, 0) {
    BindProperty(kSendClock, &m_sendClock);
    BindProperty(kSendStart, &m_sendStart);
    BindProperty(kSendSongPosition, &m_sendSongPosition);
    BindProperty(kSongPositionDelay, &m_songPositionDelay);
    BindProperty(kSendMtc, &m_sendMtc);
}

void CSyncPropPage::FillPortList(CCheckListBox& list, const std::vector<std::uint8_t>& ticked) {
    list.SendMessage(LB_RESETCONTENT, 0, 0);
    const std::int32_t ports = GetMidiOutPortCount();
    for (std::int32_t port = 0; port < ports; ++port) {
        CString text;
        text.Format(u"%d  %s", port + 1, GetMidiOutPortName(port).c_str());
        const LRESULT row = list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        // A negative result means the row was not added, so there is no row to attach the port to.
        if (row < 0)
            continue;
        // The port index travels as item data, so ReadPortList does not depend on the row position
        // or on the text, which counts from 1.
        list.SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(row), port);
        for (const std::uint8_t index : ticked) {
            if (index == port) {
                list.SetCheck(static_cast<int>(row), 1);
                // Each ticked row is scrolled towards the top in turn, so the last one found
                // decides what is in view.
                list.SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
                break;
            }
        }
    }
}

void CSyncPropPage::ReadPortList(CCheckListBox& list, std::vector<std::uint8_t>* ports) {
    ports->clear();
    const int rows = static_cast<int>(list.SendMessage(LB_GETCOUNT, 0, 0));
    for (int i = 0; i < rows && ports->size() < kMaxPorts; ++i)
        if (list.GetCheck(i) == 1)
            ports->push_back(static_cast<std::uint8_t>(list.SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
}

BOOL CSyncPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    if (const HWND combo = ::GetDlgItem(m_hWnd, kFormat)) {
        // The combo position is the format value itself, so the names must stay in format order.
        for (const UINT name : kFormatNames)
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(name)));
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(m_format), 0);
    }
    if (const HWND list = ::GetDlgItem(m_hWnd, kClockPorts))
        m_clockList.SubclassWindow(list);
    if (const HWND list = ::GetDlgItem(m_hWnd, kMtcPorts))
        m_mtcList.SubclassWindow(list);
    // Both lists must be filled before UpdateData(TRUE) below, because that read replaces the port
    // vectors with whatever is ticked.
    FillPortList(m_clockList, m_clockPorts);
    FillPortList(m_mtcList, m_mtcPorts);
    // This first call records the initial ticks. Without it, with 64 rows ticked, a 65th tick
    // would find every record 0 and the first ticked row would be taken back instead of the new
    // one.
    LimitTicks(m_clockList, &m_clockTicks);
    LimitTicks(m_mtcList, &m_mtcTicks);
    UpdateData(TRUE);
    UpdateEnabling();
    return result;
}

// Of this class's own values only the format is rewritten here; the port ticks stay as they are in
// the lists.
BOOL CSyncPropPage::OnSetActive() {
    // The clock page may have changed the format since this page was left.
    if (m_hWnd)
        UpdateData(FALSE);
    return CGenPropertyPage::OnSetActive();
}

BOOL CSyncPropPage::OnApply() {
    // A page left earlier shows what it held then, and the clock page may have chosen the
    // format since.
    if (m_hWnd && !::IsWindowVisible(m_hWnd))
        UpdateData(FALSE);
    return CGenPropertyPage::OnApply();
}

void CSyncPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    const HWND combo = ::GetDlgItem(m_hWnd, kFormat);
    // Towards the controls only the format is written, since FillPortList sets the ticks when the
    // page opens.
    if (!pDX->m_bSaveAndValidate) {
        if (combo)
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(m_format), 0);
        return;
    }
    if (combo)
        m_format = static_cast<std::int32_t>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    // No selection gives -1, which fails this range test and leaves the clock page's format as it
    // was.
    if (m_clockFormat && m_format >= kSmpteFormat24 && m_format <= kSmpteFormat2997)
        *m_clockFormat = CPropEnum<ESmpteFormat>(static_cast<ESmpteFormat>(m_format), kSmpteFormat24, kSmpteFormat2997);
    // An exchange before the list is subclassed must not reach ReadPortList, which would empty the
    // ports the sheet filled in.
    if (m_clockList.m_hWnd)
        ReadPortList(m_clockList, &m_clockPorts);
    if (m_mtcList.m_hWnd)
        ReadPortList(m_mtcList, &m_mtcPorts);
}

void CSyncPropPage::UpdateEnabling() {
    const BOOL clock = m_sendClock.Get();
    EnableControl(m_hWnd, kSendStart, clock);
    EnableControl(m_hWnd, kSendSongPosition, clock);
    // The delay needs both switches: with song position on but the clock off, it stays disabled.
    const BOOL delay = clock && m_sendSongPosition.Get() ? TRUE : FALSE;
    EnableControl(m_hWnd, kSongPositionDelay, delay);
    EnableControl(m_hWnd, kDelayUnit, delay);
    EnableControl(m_hWnd, kFormat, m_sendMtc.Get());
    EnableControl(m_hWnd, kFormatLabel, m_sendMtc.Get());
}

void CSyncPropPage::EnsureOnePort(CCheckListBox& list) {
    if (list.m_hWnd && list.SendMessage(LB_GETCOUNT, 0, 0) > 0 && TickedCount(list) == 0)
        list.SetCheck(0, 1);
}

void CSyncPropPage::LimitTicks(CCheckListBox& list, std::vector<int>* known) {
    const int rows = static_cast<int>(list.SendMessage(LB_GETCOUNT, 0, 0));
    // Rows not seen before start as unticked.
    known->resize(static_cast<std::size_t>(rows), 0);
    if (static_cast<std::size_t>(TickedCount(list)) > kMaxPorts) {
        // The row ticked since the last look is the one refused.
        for (int i = 0; i < rows; ++i) {
            // One row is taken back per call, which is enough because the check runs after each
            // change of a tick.
            if (list.GetCheck(i) == 1 && (*known)[static_cast<std::size_t>(i)] == 0) {
                list.SetCheck(i, 0);
                break;
            }
        }
        ::MessageBeep(static_cast<UINT>(-1));
    }
    // Recorded after the refusal, so the refused row counts as unticked and can be ticked again
    // later.
    for (int i = 0; i < rows; ++i)
        (*known)[static_cast<std::size_t>(i)] = list.GetCheck(i);
}

BOOL CSyncPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenPropertyPage::OnCommand(wParam, lParam);
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == CLBN_CHKCHANGE && (id == kClockPorts || id == kMtcPorts)) {
        LimitTicks(id == kClockPorts ? m_clockList : m_mtcList, id == kClockPorts ? &m_clockTicks : &m_mtcTicks);
        return TRUE;
    }
    if (code != BN_CLICKED || (id != kSendClock && id != kSendSongPosition && id != kSendMtc))
        return handled;
    // All three are read whichever was clicked, because UpdateEnabling combines them.
    m_sendClock = CPropBool(Checked(m_hWnd, kSendClock));
    m_sendSongPosition = CPropBool(Checked(m_hWnd, kSendSongPosition));
    m_sendMtc = CPropBool(Checked(m_hWnd, kSendMtc));
    UpdateEnabling();
    // Only switching on adds a tick; unticking the last row later is not undone here. LimitTicks
    // then records the tick set by code.
    if (id == kSendClock && m_sendClock.Get()) {
        EnsureOnePort(m_clockList);
        LimitTicks(m_clockList, &m_clockTicks);
    }
    if (id == kSendMtc && m_sendMtc.Get()) {
        EnsureOnePort(m_mtcList);
        LimitTicks(m_mtcList, &m_mtcTicks);
    }
    return TRUE;
}
