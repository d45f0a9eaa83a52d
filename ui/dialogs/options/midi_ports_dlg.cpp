/*
 * Lists the MIDI devices in two list boxes, and on OK closes every port and reopens the selected
 * rows by name. The row texts are the only link between the lists and the devices, and the order
 * of the output rows is the order in which the outputs are opened. Once the ports are open, the
 * change goes out to control surfaces, open projects, sound fonts, tracks and document views. A
 * template shared by the dialog and the start-up check shows the warnings about missing ports, and
 * both consult the same stored preference first.
 */
#include "ui/dialogs/options/midi_ports_dlg.h"

#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/ctrl_surface_host.h"
#include "interfaces/midi_fx_context.h"
#include "interfaces/project_document.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/instruments/soundfonts.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/track_port_rebind.h"

namespace {

constexpr const char16_t* kWarnValue = u"Warn About MIDI";
// Document hints after a change of ports: the port lists, then every view.
constexpr std::int32_t kHintPortsChanged = 25, kHintAll = 9;

// LB_GETTEXTLEN leaves out the terminating zero that LB_GETTEXT writes, so the buffer is one
// character longer and is cut back afterwards. A row that does not exist gives an empty string.
std::u16string listText(HWND list, int row) {
    const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0) return {};
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

int rowCount(HWND list) { return static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0)); }
bool isSelected(HWND list, int row) { return ::SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0; }
// LB_SETSEL takes the state in wParam and the row in lParam, the reverse of what the other row
// messages here suggest, and it works only on multiple-selection lists.
void select(HWND list, int row, bool on) {
    ::SendMessageW(list, LB_SETSEL, on ? TRUE : FALSE, static_cast<LPARAM>(row));
}
int addRow(HWND list, const std::u16string& text) {
    return static_cast<int>(::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

// The texts of the selected rows, top to bottom.
std::vector<std::u16string> selectedTexts(HWND list) {
    std::vector<std::u16string> out;
    for (int i = 0; i < rowCount(list); ++i)
        if (isSelected(list, i)) out.push_back(listText(list, i));
    return out;
}

// Every open project, in the template's order.
std::vector<CSeq*> openProjects() {
    // Stays empty when there is no document template; documents without a sequence are passed
    // over.
    std::vector<CSeq*> out;
    CQuorvaneDocTemplate* tmpl = GetProjectDocTemplate();
    if (!tmpl) return out;
    std::size_t pos = 0;
    while (pos < tmpl->GetDocuments().size())
        if (CQuorvaneMFCDoc* doc = tmpl->GetNextProjectDoc(pos))
            if (CSeq* seq = doc->GetSeq()) out.push_back(seq);
    return out;
}

}  // namespace

std::uint32_t GetWarnAboutMidi() {
    CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
    return key.GetDWord(kWarnValue, 1);
}

void SetWarnAboutMidi(std::uint32_t value) {
    CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
    // Any nonzero value is stored as 1.
    key.SetDWord(kWarnValue, value != 0 ? 1u : 0u);
}

// --- The warnings ----------------------------------------------------------------------------

void CNoMidiPortsDlgBase::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kDontWarn, m_bDontWarn);
}

BOOL CNoMidiPortsDlgBase::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kDontWarn && HIWORD(wParam) == BN_CLICKED) {
        OnDontWarn();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CNoMidiPortsDlgBase::OnDontWarn() {
    m_bDontWarn = ::IsDlgButtonChecked(m_hWnd, kDontWarn) == BST_CHECKED ? 1 : 0;
}

// --- The ports dialog ------------------------------------------------------------------------

CMidiPortsDlg::CMidiPortsDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {}

BOOL CMidiPortsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_inputs = ::GetDlgItem(m_hWnd, kInputs);
    m_outputs = ::GetDlgItem(m_hWnd, kOutputs);
    if (m_inputs) {
        const auto& devices = GetMidiInDevices();
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const int row = addRow(m_inputs, devices[i]->GetName());
            // The selection starts out as the set of open inputs, so OK without a change asks for
            // the same inputs again.
            if (devices[i]->IsOpen()) select(m_inputs, row, true);
        }
    }
    if (m_outputs) {
        // The open ports first, in port order, then every other device once.
        for (std::int32_t j = 0; j < GetMidiOutPortCount(); ++j) select(m_outputs, addRow(m_outputs, GetMidiOutPortName(j)), true);
        for (CMidiOutDev* device : GetMidiOutDevices()) {
            const std::u16string name = device->GetName();
            // A start index of -1 searches from the top row. The search covers rows added by this
            // loop too, so devices sharing one name get a single row.
            if (::SendMessageW(m_outputs, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str())) == LB_ERR)
                addRow(m_outputs, name);
        }
    }
    ::CheckDlgButton(m_hWnd, kWarn, GetWarnAboutMidi() != 0 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

BOOL CMidiPortsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        if (id == kMoveToTop) {
            MoveSelectedOutputsToTop();
            return TRUE;
        }
        if (id == kWarn) {
            OnWarnAboutMidi();
            return TRUE;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// Gathers the selected rows at the top and keeps their relative order. k is the next free place
// there. With A, B, C, D and B and D selected, i = 1 moves B to row 0 (B, A, C, D), then i = 3
// moves D to row 1 (B, D, A, C).
void CMidiPortsDlg::MoveSelectedOutputsToTop() {
    if (!m_outputs) return;
    int k = 0;
    for (int i = 0; i < rowCount(m_outputs); ++i) {
        if (!isSelected(m_outputs, i)) continue;
        // When i equals k the row is already in place and only k moves on. Otherwise the delete
        // and insert shift just the rows from k to i, so the rows after i keep their numbers and
        // the scan can go on.
        if (i > k) {
            const std::u16string text = listText(m_outputs, i);
            select(m_outputs, i, false);
            ::SendMessageW(m_outputs, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
            ::SendMessageW(m_outputs, LB_INSERTSTRING, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text.c_str()));
            // The inserted row arrives unselected. Selecting it again keeps it in the choice that
            // OK reads.
            select(m_outputs, k, true);
        }
        ++k;
    }
}

void CMidiPortsDlg::OnWarnAboutMidi() {
    SetWarnAboutMidi(::IsDlgButtonChecked(m_hWnd, kWarn) == BST_CHECKED ? 1 : 0);
}

namespace {

// The shared road of both warnings: TRUE when the user chose to go back.
template <class Warning>
BOOL warnNoPorts(bool machineHasDevices, HWND portsDialog, CWnd* parent) {
    // Without a device in this direction there is nothing the user could open, so no warning
    // appears and the caller carries on.
    if (!machineHasDevices) return FALSE;
    MessageBeep(MB_ICONEXCLAMATION);
    Warning warning(parent);
    const LONG_PTR answer = warning.DoModal();
    // The box counts whichever button closed the warning. The ports dialog, when there is one, has
    // its own box for the same preference, which is unticked here to match.
    if (warning.m_bDontWarn != 0) {
        SetWarnAboutMidi(0);
        if (portsDialog) ::CheckDlgButton(portsDialog, CMidiPortsDlg::kWarn, BST_UNCHECKED);
    }
    return answer == IDOK ? TRUE : FALSE;
}

}  // namespace

// The preference is read again before the input check because the output warning may just have
// cleared it: ticking its box and pressing Cancel also suppresses the input warning. Pressing OK
// there skips the input check and goes straight to the ports dialog.
void RunStartupMidiPortCheck(CWnd* parent) {
    bool goToPorts = false;
    if (GetMidiOutPortCount() == 0 && GetWarnAboutMidi() != 0)
        goToPorts = warnNoPorts<CNoMidiOutPortsDlg>(!GetMidiOutDevices().empty(), nullptr, parent) != FALSE;
    if (!goToPorts && GetMidiInPortCount() == 0 && GetWarnAboutMidi() != 0)
        goToPorts = warnNoPorts<CNoMidiInPortsDlg>(!GetMidiInDevices().empty(), nullptr, parent) != FALSE;
    if (goToPorts) {
        CMidiPortsDlg dialog(parent);
        dialog.DoModal();
    }
}

BOOL CMidiPortsDlg::WarnNoOutputPorts() {
    return warnNoPorts<CNoMidiOutPortsDlg>(!GetMidiOutDevices().empty(), m_hWnd, this);
}

BOOL CMidiPortsDlg::WarnNoInputPorts() {
    return warnNoPorts<CNoMidiInPortsDlg>(!GetMidiInDevices().empty(), m_hWnd, this);
}

// Runs in a fixed order: read the lists, check the surfaces, reopen inputs and then outputs, tell
// the projects, and warn last. The warnings count the ports that really opened, not the rows
// selected, so a device that failed to open can still lead to one.
bool CMidiPortsDlg::apply() {
    CQuorvaneApp* app = GetQuorvaneApp();
    IProjectDocument* active = app ? app->GetActiveProjectDocument() : nullptr;
    // The transport of the active project stays paused for the whole change, and resumes after.
    CTransportPauser pause(active ? active->GetSeq() : nullptr);
    CWaitCursorScope wait;

    // Both choices are copied out as names before any port is closed; the reopening below works
    // from these copies alone.
    const std::vector<std::u16string> inputs = m_inputs ? selectedTexts(m_inputs) : std::vector<std::u16string>{};
    const std::vector<std::u16string> outputs = m_outputs ? selectedTexts(m_outputs) : std::vector<std::u16string>{};
    // Surfaces bound to ports past the new counts lose them (the host names each one).
    if (ICtrlSurfaceHost* surfaces = GetCtrlSurfaceHost())
        surfaces->CheckSurfacePortsInUse(static_cast<std::int32_t>(inputs.size()), static_cast<std::int32_t>(outputs.size()));

    // A device that cannot be opened is left out; the saved choice lists only what is open.
    CloseAllMidiInputs();
    for (const std::u16string& name : inputs) OpenMidiInputByName(name);
    SaveMidiInputSelection();

    // The echo sends to output ports, so it is stopped before they close and started again only
    // when the new ones are open.
    StopSysxEcho();
    CloseAllMidiOutputs();
    for (const std::u16string& name : outputs) OpenMidiOutputByName(name);
    SaveMidiOutputSelection();
    StartSysxEcho();

    const std::vector<CSeq*> projects = openProjects();
    for (CSeq* seq : projects)
        if (IMidiFxContext* context = seq->GetMidiFxContext()) context->NotifyEvent(kPortsChangedEvent, 0, 0);
    ReloadSoundFontPorts();
    // The tracks are rebound only after both directions are open again, and before the document
    // hints make the views redraw from them.
    RebindTrackPortsByGuid();
    if (GetProjectDocTemplate()) {
        NotifyAllDocs(kHintPortsChanged, 0);
        NotifyAllDocs(kHintAll, -1);
    }

    // The output warning comes first; only when it does not send the user back can the input
    // warning follow.
    if (GetMidiOutPortCount() == 0 && GetWarnAboutMidi() != 0 && WarnNoOutputPorts()) return false;
    // The preference is read afresh, since the output warning may have turned it off. Returning
    // false keeps the dialog open but undoes nothing: the new ports are already open and saved.
    if (GetMidiInPortCount() == 0 && GetWarnAboutMidi() != 0 && WarnNoInputPorts()) return false;
    return true;
}

void CMidiPortsDlg::OnOK() {
    // The base handler, which closes the dialog, runs only when no warning sent the user back.
    if (apply()) CGenDialog::OnOK();
}
