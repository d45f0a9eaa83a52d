#include "midi/ui/assign_instruments_dlg.h"

#include <new>
#include <string>
#include <vector>

#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/instr_mgr_host_app.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_settings.h"
#include "midi/ui/instrument_tree_dlg.h"
#include "platform/system/config_folder.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace {

constexpr int kChannelsPerPort = 16;
int g_lastSaveChanges = 1;

std::u16string decimal(int value) { return platform::text::fromUtf8(std::to_string(value)); }

std::filesystem::path instrumentMapPath() {
    std::error_code ec;
    const std::filesystem::path folder = platform::ensureConfigFolder(ec);
    return folder / kInstrumentMapFileName;
}

std::vector<int> selectedRows(HWND list) {
    const auto count = static_cast<int>(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
    if (count <= 0) return {};
    std::vector<int> rows(static_cast<std::size_t>(count));
    const auto got =
        static_cast<int>(SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rows.data())));
    rows.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    return rows;
}

std::u16string rowText(HWND list, int row) {
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0) return {};
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

CAssignInstrumentsDlg::CAssignInstrumentsDlg(int port, int channel, CWnd* parent)
    : CDialog(kTemplate, parent), m_saveChanges(g_lastSaveChanges), m_port(port), m_channel(channel) {}

CAssignInstrumentsDlg::~CAssignInstrumentsDlg() = default;

int CAssignInstrumentsDlg::LastSaveChanges() { return g_lastSaveChanges; }
void CAssignInstrumentsDlg::SetLastSaveChanges(int value) { g_lastSaveChanges = value; }

HWND CAssignInstrumentsDlg::PortList() const { return ::GetDlgItem(m_hWnd, kPortList); }
HWND CAssignInstrumentsDlg::InstrumentList() const { return ::GetDlgItem(m_hWnd, kInstrumentList); }

void CAssignInstrumentsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kSaveCheck, m_saveChanges);
}

BOOL CAssignInstrumentsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const HWND ports = PortList();
    if (IInstrMgrHostApp* host = GetInstrumentPortProvider()) {
        const int portCount = host->GetPortCount();
        for (int p = 0; p < portCount; ++p) {
            const std::u16string name = host->GetPortName(p);
            for (int c = 0; c < kChannelsPerPort; ++c) {
                const std::u16string row = decimal(p + 1) + u": " + name + u" / " + decimal(c + 1);
                SendMessageW(ports, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
            }
        }
    }
    FillInstruments();
    const int first = m_port * kChannelsPerPort + m_channel;
    SendMessageW(ports, LB_SETSEL, TRUE, first);
    SendMessageW(ports, LB_SETCARETINDEX, static_cast<WPARAM>(first), 0);
    m_lines = std::make_unique<CListBoxPairLine>(PS_SOLID, 2, GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE));
    m_lines->Attach(m_hWnd, ports, InstrumentList());
    SyncInstrumentSelection();
    ::EnableWindow(::GetDlgItem(m_hWnd, kDefine), SendMessageW(ports, LB_GETCOUNT, 0, 0) > 0);
    return TRUE;
}

void CAssignInstrumentsDlg::FillInstruments() {
    const HWND list = InstrumentList();
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    if (CInstrumentArray* instruments = GetInstruments()) {
        for (int i = 0; i < instruments->GetCount(); ++i)
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(instruments->GetAt(i)->GetName()));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

void CAssignInstrumentsDlg::SyncInstrumentSelection() {
    CInstrument* shared = nullptr;
    bool same = true;
    const std::vector<int> rows = selectedRows(PortList());
    for (const int row : rows) {
        CInstrument* instrument = GetPortInstrument(row / kChannelsPerPort, row % kChannelsPerPort);
        if (shared && instrument != shared) same = false;
        shared = instrument;
    }
    LRESULT index = LB_ERR;
    if (shared && same) {
        // An exact search: the list box's own search ignores case and matches prefixes.
        const HWND list = InstrumentList();
        const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count && index == LB_ERR; ++i) {
            if (rowText(list, i) == shared->Name()) index = i;
        }
    }
    SendMessageW(InstrumentList(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    RedrawLines();
}

void CAssignInstrumentsDlg::RedrawLines() {
    if (m_lines) ::InvalidateRect(m_hWnd, &m_lines->gap, TRUE);
}

void CAssignInstrumentsDlg::AssignSelected() {
    CWaitCursorScope wait;
    const HWND list = InstrumentList();
    const LRESULT chosen = SendMessageW(list, LB_GETCURSEL, 0, 0);
    CInstrument* instrument = nullptr;
    if (chosen != LB_ERR) FindInstrument(rowText(list, static_cast<int>(chosen)), &instrument);
    std::vector<int> rows;
    try {
        rows = selectedRows(PortList());
    } catch (const std::bad_alloc&) {
        if (IInstrMgrHostApp* host = GetInstrumentPortProvider()) host->ShowMessage(LoadResString(kOutOfMemory));
    }
    if (instrument) {
        for (const int row : rows) AssignInstrument(row / kChannelsPerPort, row % kChannelsPerPort, instrument);
    }
    SyncInstrumentSelection();
}

void CAssignInstrumentsDlg::OnDefine() {
    const HWND list = InstrumentList();
    const LRESULT chosen = SendMessageW(list, LB_GETCURSEL, 0, 0);
    CInstrument* instrument = nullptr;
    if (chosen != LB_ERR) FindInstrument(rowText(list, static_cast<int>(chosen)), &instrument);
    CInstrumentTreeDlg editor(instrument, this);
    if (editor.DoModal() == IDOK) {
        FillInstruments();
        ::SetWindowTextW(::GetDlgItem(m_hWnd, IDCANCEL), LoadResString(kCloseCaption));
        SyncInstrumentSelection();
    }
    ::SetFocus(PortList());
}

BOOL CAssignInstrumentsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kPortList && code == LBN_SELCHANGE) {
        SyncInstrumentSelection();
        return TRUE;
    }
    if (id == kInstrumentList && code == LBN_SELCHANGE) {
        AssignSelected();
        return TRUE;
    }
    if (id == kInstrumentList && code == LBN_DBLCLK) {
        OnOK();
        return TRUE;
    }
    if (id == kDefine && code == BN_CLICKED) {
        OnDefine();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CAssignInstrumentsDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (m_saveChanges) SaveInstrumentAssignments(instrumentMapPath());
    if (IInstrMgrHostApp* host = GetInstrumentPortProvider()) host->OnInstrumentsChanged();
    CDialog::OnOK();
}

void CAssignInstrumentsDlg::OnCancel() {
    LoadInstrumentAssignments(instrumentMapPath());
    CDialog::OnCancel();
}

LRESULT CAssignInstrumentsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && m_lines) {
        PAINTSTRUCT ps{};
        const HDC dc = BeginPaint(m_hWnd, &ps);
        m_lines->DrawLink(dc, PortList(), InstrumentList());
        EndPaint(m_hWnd, &ps);
        return 0;
    }
    if (message == WM_DESTROY) {
        // The box's last state is what the next dialog starts with, whichever way this one closed.
        g_lastSaveChanges = ::SendMessageW(::GetDlgItem(m_hWnd, kSaveCheck), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void ShowAssignInstrumentsDialog(int port, int channel, CWnd* parent) {
    CAssignInstrumentsDlg dialog(port, channel, parent);
    dialog.DoModal();
}
