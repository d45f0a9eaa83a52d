/*
 * Runs two modal dialogs over one host object: a list of connected surfaces, and a property dialog
 * that picks a surface and its ports. Button clicks and double clicks reach handlers that read the
 * property dialog's public fields after IDOK and then call the host. Each handler ends by
 * rebuilding the list from the host, so the rows are only a view of the host's state. In the port
 * combo boxes index 0 stands for no port, so a port number is the combo index minus one.
 */
#include "panels/surfaces/ctrl_surface_picker_dlg.h"

#include <string>

#include "panels/surfaces/ctrl_surface.h"
#include "panels/surfaces/registered_surfaces.h"
#include "platform/com/task_mem.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"

namespace {

CString SurfaceText(UINT id) {
    const std::u16string* text = resources::strings().find(id);
    return text ? CString(*text) : CString();
}

// The data goes to the position that CB_ADDSTRING returns, because a sorted combo box may not put
// the entry last. A negative result means that nothing was added.
void AddComboEntry(HWND combo, const CString& text, LPARAM data) {
    const LRESULT item = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    if (item >= 0)
        ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), data);
}

}  // namespace

// ---- CCtrlSurfaceProps -----------------------------------------------------------------------

CCtrlSurfaceProps::CCtrlSurfaceProps(CCtrlSurface& host, std::int32_t index, CWnd* parent)
    : CDialog(kTemplate, parent), m_nIndex(index), m_host(host) {}

// UpdateData runs this in both directions. The port fields carry the combo index, not the item
// data, so each port box must list the ports in the host's order, right after the entry for no
// port. A box without a selection reads back as -1.
void CCtrlSurfaceProps::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, static_cast<int>(kSurfaceCombo), m_surfaces);
    DDX_CBIndex(pDX, static_cast<int>(kInputCombo), m_nInput);
    DDX_CBIndex(pDX, static_cast<int>(kOutputCombo), m_nOutput);
}

// Fills the boxes before it selects, as an index can be selected only once its entry exists. A
// negative m_nIndex offers the registered surfaces; otherwise the box shows just the surface being
// changed.
BOOL CCtrlSurfaceProps::OnInitDialog() {
    CDialog::OnInitDialog();
    ICtrlSurfacePorts& ports = m_host.GetPorts();
    const HWND inputs = ::GetDlgItem(m_hWnd, static_cast<int>(kInputCombo));
    const HWND outputs = ::GetDlgItem(m_hWnd, static_cast<int>(kOutputCombo));
    const CString none = SurfaceText(kIdsNoPort);
    AddComboEntry(inputs, none, -1);
    const std::int32_t inputCount = ports.GetInputCount();
    for (std::int32_t i = 0; i < inputCount; ++i)
        AddComboEntry(inputs, ports.GetInputName(i), i);
    AddComboEntry(outputs, none, -1);
    const std::int32_t outputCount = ports.GetOutputCount();
    for (std::int32_t i = 0; i < outputCount; ++i)
        AddComboEntry(outputs, ports.GetOutputName(i), i);

    const HWND surfaces = ::GetDlgItem(m_hWnd, static_cast<int>(kSurfaceCombo));
    if (m_nIndex < 0) {
        // Each entry keeps its place in the registry, so that a skipped entry cannot shift the
        // choice onto another surface.
        const std::int32_t registered = CountRegisteredSurfaces();
        for (std::int32_t j = 0; j < registered; ++j) {
            CLSID clsid{};
            WCHAR* description = nullptr;
            // Compared with S_OK, not tested with SUCCEEDED, because S_FALSE is a success code and
            // here means that the registry key could not be opened.
            if (EnumRegisteredSurface(j, &clsid, &description, nullptr) == S_OK)
                AddComboEntry(surfaces, CString(description), j);
            if (description)
                CoTaskMemFree(description);
        }
        // With no surface to offer, both port fields stay at -1. Unless an output entry is then
        // picked by hand, OnAddSurface adds nothing after OK.
        if (::SendMessageW(surfaces, CB_GETCOUNT, 0, 0) > 0) {
            ::SendMessageW(surfaces, CB_SETCURSEL, 0, 0);
            m_nInput = inputCount > 0 ? 1 : 0;
            m_nOutput = outputCount > 0 ? 1 : 0;
        }
    } else {
        CString name;
        m_host.GetSurfaceDisplayName(m_nIndex, &name);
        // The -1 stored with this entry makes OnOK leave m_clsid and m_description alone.
        AddComboEntry(surfaces, name, -1);
        ::SendMessageW(surfaces, CB_SETCURSEL, 0, 0);
        ::EnableWindow(surfaces, FALSE);
        std::int32_t input = -1, output = -1;
        m_host.GetSurfacePorts(m_nIndex, &input, &output);
        // Port -1, meaning none, becomes index 0; port 2 becomes index 3.
        m_nInput = input + 1;
        m_nOutput = output + 1;
    }
    // CDialog::OnInitDialog has already moved the fields to the controls, but the boxes were empty
    // then; this second pass makes the port selections show.
    UpdateData(FALSE);
    return TRUE;
}

// Takes the surface choice before the base class ends the dialog. The combo box holds only a
// registry position, so the class identifier and description are read again; if that fails, both
// fields keep their initial values.
void CCtrlSurfaceProps::OnOK() {
    const HWND surfaces = ::GetDlgItem(m_hWnd, static_cast<int>(kSurfaceCombo));
    const LRESULT item = ::SendMessageW(surfaces, CB_GETCURSEL, 0, 0);
    if (item >= 0) {
        const auto position = static_cast<std::int32_t>(::SendMessageW(surfaces, CB_GETITEMDATA, static_cast<WPARAM>(item), 0));
        WCHAR* description = nullptr;
        CLSID clsid{};
        if (position >= 0 && EnumRegisteredSurface(position, &clsid, &description, nullptr) == S_OK) {
            m_clsid = clsid;
            m_description = CString(description);
        }
        // Freed outside the success branch: the pointer is null unless a string was handed over,
        // whatever status came back.
        if (description)
            CoTaskMemFree(description);
    }
    CDialog::OnOK();
}

// ---- CControlSurfacePickerDlg ----------------------------------------------------------------

CControlSurfacePickerDlg::CControlSurfacePickerDlg(CCtrlSurface& host, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_host(host) {}

CControlSurfacePickerDlg::~CControlSurfacePickerDlg() = default;

// The members are attached to their controls before their window handles are used, and the columns
// are inserted before FillList writes text into them.
BOOL CControlSurfacePickerDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_tips.Create(this);
    m_ports.SubclassDlgItem(kPortsButton, this);
    m_remove.SubclassDlgItem(kRemoveButton, this);
    m_add.SubclassDlgItem(kAddButton, this);
    m_list.SubclassDlgItem(kList, this);
    m_tips.AddToolFromString(&m_add, kIdsTipAdd);
    m_tips.AddToolFromString(&m_remove, kIdsTipRemove);
    m_tips.AddToolFromString(&m_ports, kIdsTipPorts);

    // The surface takes four tenths of the width, each port three.
    RECT client{};
    ::GetClientRect(m_list.m_hWnd, &client);
    // A client width of 500 gives columns of 200, 150 and 150.
    const int width = client.right - client.left;
    const struct {
        UINT title;
        double share;
    } columns[] = {{kIdsColumnSurface, 0.4}, {kIdsColumnInput, 0.3000300030003}, {kIdsColumnOutput, 0.3000300030003}};
    for (int c = 0; c < 3; ++c) {
        // pszText is not a pointer to const, so the title sits in a local string that outlives the
        // message.
        std::u16string title = SurfaceText(columns[c].title).str();
        LVCOLUMNW column{};
        column.cx = static_cast<int>(width * columns[c].share);
        column.pszText = title.data();
        column.iSubItem = c;
        ::SendMessageW(m_list.m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    FillList();
    m_add.SetBitmapIds(886, 887, 888, 889);
    m_remove.SetBitmapIds(470, 476, 474, 478);
    m_ports.SetBitmapIds(920, 923, 922, 921);
    m_add.LoadSysColorBitmaps();
    m_remove.LoadSysColorBitmaps();
    m_ports.LoadSysColorBitmaps();
    UpdateButtons();
    return TRUE;
}

// Deleting the rows also drops the selection, which is why the handlers call UpdateButtons
// afterwards.
void CControlSurfacePickerDlg::FillList() {
    const HWND list = m_list.m_hWnd;
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    ICtrlSurfacePorts& ports = m_host.GetPorts();
    const CString none = SurfaceText(CCtrlSurfaceProps::kIdsNoPort);
    const std::int32_t count = m_host.GetSurfaceCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CString name;
        if (!m_host.GetSurfaceDisplayName(i, &name))
            continue;
        std::int32_t input = -1, output = -1;
        m_host.GetSurfacePorts(i, &input, &output);
        std::u16string texts[3] = {name.str(), input == -1 ? none.str() : ports.GetInputName(input).str(),
                                   output == -1 ? none.str() : ports.GetOutputName(output).str()};
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = texts[0].data();
        const auto row = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0)
            continue;
        for (int c = 1; c < 3; ++c) {
            LVITEMW sub{};
            sub.iSubItem = c;
            sub.pszText = texts[c].data();
            ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
        }
    }
}

std::int32_t CControlSurfacePickerDlg::GetSelectedSurface() const {
    const HWND list = m_list.m_hWnd;
    const auto count = static_cast<std::int32_t>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (std::int32_t i = 0; i < count; ++i)
        if (::SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED) & LVIS_SELECTED)
            return i;
    return -1;
}

void CControlSurfacePickerDlg::UpdateButtons() {
    const BOOL selected = GetSelectedSurface() >= 0 ? TRUE : FALSE;
    m_ports.EnableWindow(selected);
    m_remove.EnableWindow(selected);
    m_add.EnableWindow(TRUE);
}

// Index -1 opens the property dialog in its add mode. AddSurface comes first because
// ConnectSurface needs the index it returns, and saving comes last so that it follows the port
// change.
void CControlSurfacePickerDlg::OnAddSurface() {
    CCtrlSurfaceProps props(m_host, -1, this);
    if (props.DoModal() == IDOK && props.m_nOutput != -1) {
        const std::int32_t index = m_host.AddSurface(props.m_clsid, props.m_description);
        m_host.ConnectSurface(index, props.m_nInput - 1, props.m_nOutput - 1);
        m_host.PersistAll(TRUE);
    }
    FillList();
    UpdateButtons();
}

void CControlSurfacePickerDlg::OnRemoveSurface() {
    const std::int32_t index = GetSelectedSurface();
    if (index >= 0) {
        m_host.RemoveSurface(index);
        m_host.PersistAll(TRUE);
    }
    FillList();
    UpdateButtons();
}

// A double click also lands here, possibly with no row selected; then only the list and the
// buttons are refreshed.
void CControlSurfacePickerDlg::OnChangePorts() {
    const std::int32_t index = GetSelectedSurface();
    if (index >= 0) {
        CCtrlSurfaceProps props(m_host, index, this);
        if (props.DoModal() == IDOK) {
            std::int32_t input = -1, output = -1;
            m_host.GetSurfacePorts(index, &input, &output);
            // An OK that leaves both ports as they were neither detaches, reconnects nor saves. A
            // change to either port reconnects both.
            if (props.m_nInput - 1 != input || props.m_nOutput - 1 != output) {
                m_host.DetachSurface(index);
                m_host.ConnectSurface(index, props.m_nInput - 1, props.m_nOutput - 1);
                m_host.PersistAll(TRUE);
            }
        }
    }
    FillList();
    UpdateButtons();
}

// The high word is the notification code, the low word the control id. Whatever is not handled
// must go on to the base class, OK and Cancel included.
BOOL CControlSurfacePickerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kAddButton:
            OnAddSurface();
            return TRUE;
        case kRemoveButton:
            OnRemoveSurface();
            return TRUE;
        case kPortsButton:
            OnChangePorts();
            return TRUE;
        default:
            break;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CControlSurfacePickerDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == kList) {
        if (header->code == NM_CLICK) {
            // A click beside the rows can clear the selection, so the buttons follow every click
            // on the list.
            UpdateButtons();
            *pResult = 0;
            return TRUE;
        }
        if (header->code == NM_DBLCLK) {
            OnChangePorts();
            *pResult = 0;
            return TRUE;
        }
    }
    return CGenDialog::OnNotify(wParam, lParam, pResult);
}

// DoModal's result is dropped because the handlers have already applied and saved the changes;
// Cancel undoes nothing.
void CCtrlSurfacePicker::RunControlSurfacePicker() {
    CControlSurfacePickerDlg picker(m_host, nullptr);
    picker.DoModal();
}
