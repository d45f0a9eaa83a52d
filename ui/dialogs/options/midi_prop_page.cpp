/*
 * Translates between the record filter's bit mask and six check boxes, and between a list of echo
 * port indices and a checked list of ports. The caller sets the mask, names and ports before the
 * page opens, because the list is filled once, during initialisation. While the page is open the
 * checks live in the list box; a saving data exchange gathers them back into the array that
 * GetEchoPorts reads. The system-exclusive boxes act at once on a click, enabling their dependent
 * controls or checking a first echo port.
 */
#include "ui/dialogs/options/midi_prop_page.h"

#include <string>

#include "platform/ui/message_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/window.h"

namespace {

// The mask bits of the six boxes; the notes box covers note off and note on.
constexpr std::uint32_t kMidiPageEventBits[6] = {0x3, 0x4, 0x8, 0x10, 0x20, 0x40};
// The same index i picks the control here, its bits above and its value in m_eventKinds, so all
// three must keep one order.
constexpr int kMidiPageEventControls[6] = {CMidiPropPage::kNotes,         CMidiPropPage::kKeyAftertouch,
                                   CMidiPropPage::kControllers,   CMidiPropPage::kPatchChanges,
                                   CMidiPropPage::kChannelAftertouch, CMidiPropPage::kPitchWheel};

bool MidiPageBoxChecked(HWND dialog, int id) {
    return ::SendMessageW(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
}

}  // namespace

CMidiPropPage::CMidiPropPage() : CGenPropertyPage(kTemplate, 0) {
    for (int i = 0; i < 6; ++i) BindProperty(kMidiPageEventControls[i], &m_eventKinds[static_cast<std::size_t>(i)]);
    BindProperty(kEchoToAllTracks, &m_echoToAllTracks);
    BindProperty(kSysxRecord, &m_sysxRecord);
    BindProperty(kSysxBuffers, &m_sysxBuffers);
    BindProperty(kSysxEcho, &m_sysxEcho);
    BindProperty(kPumpMsec, &m_pumpMsec);
}

void CMidiPropPage::SetEventMask(std::uint32_t mask) {
    // Any bit of a group ticks its box. Mask 0x1 ticks the notes box, and GetEventMask then gives
    // 0x3; mask 0x43 ticks notes and pitch wheel and comes back unchanged. Bits outside the six
    // groups are dropped.
    for (std::size_t i = 0; i < 6; ++i) m_eventKinds[i] = CPropBool((mask & kMidiPageEventBits[i]) != 0 ? TRUE : FALSE);
}

std::uint32_t CMidiPropPage::GetEventMask() const {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < 6; ++i)
        if (m_eventKinds[i].Get()) mask |= kMidiPageEventBits[i];
    return mask;
}

void CMidiPropPage::SetEchoPorts(const std::vector<std::int32_t>& ports) {
    m_echoCount = 0;
    for (std::int32_t port : ports) {
        if (m_echoCount >= kMaxEchoPorts) break;
        // Indices are kept as bytes, so a value that would not fit is skipped rather than wrapped:
        // 3, 300, 5 is kept as 3, 5. Skipped values do not count toward the limit.
        if (port < 0 || port > 255) continue;
        m_echoPorts[static_cast<std::size_t>(m_echoCount++)] = static_cast<std::uint8_t>(port);
    }
}

std::vector<std::int32_t> CMidiPropPage::GetEchoPorts() const {
    return std::vector<std::int32_t>(m_echoPorts.begin(), m_echoPorts.begin() + m_echoCount);
}

BOOL CMidiPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    UpdateSysxControls();
    // The list must be attached before it is filled, since FillEchoPortList does nothing while
    // m_portList has no window.
    if (HWND list = ::GetDlgItem(m_hWnd, kEchoPorts)) m_portList.SubclassWindow(list);
    FillEchoPortList();
    return result;
}

void CMidiPropPage::FillEchoPortList() {
    HWND list = m_portList.m_hWnd;
    if (!list) return;
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (std::size_t i = 0; i < m_portNames.size(); ++i) {
        // Row i: the port's number (from 1) and its name; the item data is the port index.
        const std::string number = std::to_string(i + 1);
        const std::u16string text = std::u16string(number.begin(), number.end()) + u"  " + m_portNames[i];
        // The row the list returns need not equal i, for instance if the list sorts its rows.
        // Hence the port index travels as item data and the check goes to the returned row.
        const LRESULT row = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (row < 0) continue;
        ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(i));
        for (std::int32_t k = 0; k < m_echoCount; ++k) {
            if (m_echoPorts[static_cast<std::size_t>(k)] != i) continue;
            m_portList.SetCheck(static_cast<int>(row), 1);
            break;
        }
    }
    // Scrolled to the first checked row, if any.
    for (int row = 0, n = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0)); row < n; ++row)
        if (m_portList.GetCheck(row) == 1) {
            ::SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
            break;
        }
}

void CMidiPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // Only a saving exchange with a live list goes on. In the other cases m_echoCount must not be
    // reset, or the ports given to SetEchoPorts would be lost.
    if (!pDX->m_bSaveAndValidate || !m_portList.m_hWnd) return;
    m_echoCount = 0;
    const int rows = static_cast<int>(::SendMessageW(m_portList.m_hWnd, LB_GETCOUNT, 0, 0));
    for (int row = 0; row < rows && m_echoCount < kMaxEchoPorts; ++row) {
        if (m_portList.GetCheck(row) != 1) continue;
        const LRESULT port = ::SendMessageW(m_portList.m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(row), 0);
        m_echoPorts[static_cast<std::size_t>(m_echoCount++)] = static_cast<std::uint8_t>(port);
    }
}

void CMidiPropPage::UpdateSysxControls() {
    // Reads the control itself and not m_sysxRecord, which may not yet hold a click that has just
    // happened.
    const BOOL on = MidiPageBoxChecked(m_hWnd, kSysxRecord) ? TRUE : FALSE;
    ::EnableWindow(::GetDlgItem(m_hWnd, kSysxBuffers), on);
    ::EnableWindow(::GetDlgItem(m_hWnd, kSysxEcho), on);
}

// Checks the first row when no row is checked; one checked row anywhere is enough to leave the
// list as it is.
void CMidiPropPage::EnsureOneEchoPort() {
    HWND list = m_portList.m_hWnd;
    if (!list) return;
    const int rows = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        if (m_portList.GetCheck(row) == 1) return;
    // An empty list stays empty.
    if (rows > 0) m_portList.SetCheck(0, 1);
}

void CMidiPropPage::OnSysxEcho() {
    // Only ticking the box asks for a port. Unticking leaves the checked rows alone, so the choice
    // is still there when echo is turned on again.
    if (MidiPageBoxChecked(m_hWnd, kSysxEcho)) EnsureOneEchoPort();
}

BOOL CMidiPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == kSysxRecord) UpdateSysxControls();
        if (LOWORD(wParam) == kSysxEcho) OnSysxEcho();
    }
    return result;
}
