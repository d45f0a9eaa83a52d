/*
 * Lets the user tick parameters and colour the selected ones, working on records that the caller
 * owns. Each row carries a pointer to its record as item data, so a chosen colour goes straight
 * from row to record, while ticks made by hand stay in the list box until OnOK copies them back by
 * row position. The mode picks the template, the label and, through EditedFlag, the flag that a
 * tick stands for. The service converts its entries into such records, runs the dialog in mode 1
 * and copies the results back after OK.
 */
#include "ui/views/clips/envelopes/envelope_picker_dlg.h"

#include <memory>

#include "foundation/text/string_helpers.h"
#include "platform/ui/color_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/dialogs/base/screen_colors.h"

namespace {

constexpr int kCustomColours = 16;

}  // namespace

CEnvelopePickerDlg::CEnvelopePickerDlg(int mode, ParamList* list, const CString& title, CWnd* parent)
    : CGenDialog(mode ? kShowTemplate : kArmTemplate, parent), m_mode(mode), m_title(title), m_records(list) {}

void CEnvelopePickerDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kList, m_list);
}

// Maps a row to its record through the item data. The result is null when the list window does not
// exist or the row is out of range, so callers test it before use.
CEnvelopePickerDlg::_ParamStateAssoc* CEnvelopePickerDlg::RecordAt(int index) const {
    if (!m_list.m_hWnd)
        return nullptr;
    const LRESULT data = ::SendMessageW(m_list.m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return data == LB_ERR ? nullptr : reinterpret_cast<_ParamStateAssoc*>(data);
}

BOOL CEnvelopePickerDlg::OnInitDialog() {
    // The base call runs the data exchange that attaches m_list, so it has to come before the list
    // calls below.
    CGenDialog::OnInitDialog();
    SetWindowText(m_title.GetString());
    m_swatch.SubclassDlgItem(kSwatch, this);
    const int show = m_mode ? SW_HIDE : SW_SHOW;
    for (int id : {kTickAll, kTickNone})
        if (HWND button = ::GetDlgItem(m_hWnd, id))
            ::ShowWindow(button, show);
    ::SetDlgItemTextW(m_hWnd, kLabel, LoadResString(m_mode ? kShowText : kArmText));
    if (m_records) {
        // Null records get no row and do not advance the position. OnOK skips them in the same
        // way, which keeps rows and records paired: for A, null, B, A is row 0 and B is row 1. The
        // list box must keep insertion order, because ticks and pointers are set by this count and
        // not by the index that LB_ADDSTRING returns.
        int position = 0;
        for (_ParamStateAssoc* record : *m_records) {
            if (!record)
                continue;
            const LRESULT at = ::SendMessageW(m_list.m_hWnd, LB_ADDSTRING, 0,
                                              reinterpret_cast<LPARAM>(record->strName.GetString()));
            // LB_ERR and LB_ERRSPACE are both negative; filling stops there and the rows already
            // added stay.
            if (at < 0)
                break;
            m_list.SetCheck(position, EditedFlag(*record) ? 1 : 0);
            ::SendMessageW(m_list.m_hWnd, LB_SETITEMDATA, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(record));
            ++position;
        }
    }
    return TRUE;
}

// Copies flags from the records to the ticks, the reverse of OnOK. Ticks made by hand and not yet
// stored are overwritten.
void CEnvelopePickerDlg::RefreshChecks() {
    const int count = static_cast<int>(::SendMessageW(m_list.m_hWnd, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (_ParamStateAssoc* record = RecordAt(i))
            m_list.SetCheck(i, (m_mode ? record->bShown : record->bArmed) ? 1 : 0);
}

// Writes bArmed in the records at once, without waiting for OK, and then redraws the ticks from
// them. It serves mode 0 only; OnInitDialog hides its two buttons in mode 1.
void CEnvelopePickerDlg::TickAll(BOOL armed) {
    if (m_records)
        for (_ParamStateAssoc* record : *m_records)
            if (record)
                record->bArmed = armed;
    RefreshChecks();
}

void CEnvelopePickerDlg::ShowColour() {
    m_swatch.SetColor(m_colour);
    if (m_swatch.m_hWnd)
        m_swatch.InvalidateRect(nullptr, TRUE);
}

// Works out the colour shown for the current selection, which also becomes the starting colour of
// ChooseColour. It reads the records, so a colour just applied is seen the next time the selection
// changes.
void CEnvelopePickerDlg::OnSelChange() {
    const int count = static_cast<int>(::SendMessageW(m_list.m_hWnd, LB_GETCOUNT, 0, 0));
    bool anySelected = false;
    bool anyShown = false;
    bool allSame = true;
    COLORREF common = 0;
    for (int i = 0; i < count; ++i) {
        if (::SendMessageW(m_list.m_hWnd, LB_GETSEL, static_cast<WPARAM>(i), 0) <= 0)
            continue;
        _ParamStateAssoc* record = RecordAt(i);
        if (!record)
            continue;
        // One selected record with an envelope is enough to enable the colour button in mode 0.
        if (record->bShown)
            anyShown = true;
        if (!anySelected)
            common = record->crColor;
        else if (record->crColor != common)
            allSame = false;
        anySelected = true;
    }
    m_colour = !anySelected ? 0 : allSame ? common : ::GetSysColor(COLOR_BTNFACE);
    // The recording-arm caller colours only parameters that already have an envelope.
    if (!m_mode)
        if (HWND button = ::GetDlgItem(m_hWnd, kChooseColour))
            ::EnableWindow(button, anyShown ? TRUE : FALSE);
    ShowColour();
}

void CEnvelopePickerDlg::ChooseColour() {
    // ChooseColorW reads and writes exactly 16 custom slots through lpCustColors, so the array
    // must not be made smaller.
    COLORREF custom[kCustomColours] = {};
    LoadCustomColors(custom, sizeof custom);
    CHOOSECOLORW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = m_hWnd;
    request.rgbResult = m_colour;
    request.lpCustColors = custom;
    request.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (ChooseColorW(&request)) {
        m_colour = request.rgbResult;
        ShowColour();
        const int count = static_cast<int>(::SendMessageW(m_list.m_hWnd, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            if (::SendMessageW(m_list.m_hWnd, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
                if (_ParamStateAssoc* record = RecordAt(i))
                    record->crColor = m_colour;
    }
    // Runs after a cancelled choice too, so the custom slots are stored whichever way the colour
    // dialog was closed.
    SaveCustomColors(custom, sizeof custom);
}

BOOL CEnvelopePickerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED && id == kTickAll) {
        TickAll(TRUE);
        return TRUE;
    }
    if (code == BN_CLICKED && id == kTickNone) {
        TickAll(FALSE);
        return TRUE;
    }
    if (code == BN_CLICKED && id == kChooseColour) {
        ChooseColour();
        return TRUE;
    }
    if (code == LBN_SELCHANGE && id == kList) {
        OnSelChange();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// Reads the ticks before the base call, which closes the dialog.
void CEnvelopePickerDlg::OnOK() {
    if (m_records) {
        int position = 0;
        for (_ParamStateAssoc* record : *m_records) {
            if (!record)
                continue;
            // A negative answer from GetCheck counts as unticked.
            EditedFlag(*record) = m_list.GetCheck(position) > 0 ? 1 : 0;
            ++position;
        }
    }
    CGenDialog::OnOK();
}

// Returns false for a null list or a cancelled dialog, leaving the entries as they were. An empty
// list still opens the dialog.
bool CEnvelopePickerService::RunEnvelopePicker(IProjectDocument*, std::vector<EnvelopePickerEntry>* entries) {
    if (!entries)
        return false;
    // Sized once up front: the list keeps pointers into this vector, and growing it later would
    // leave them dangling. Records and entries share their indexes, which the copy back relies on.
    std::vector<CEnvelopePickerDlg::_ParamStateAssoc> records(entries->size());
    CEnvelopePickerDlg::ParamList list;
    list.reserve(entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const EnvelopePickerEntry& entry = (*entries)[i];
        CEnvelopePickerDlg::_ParamStateAssoc& record = records[i];
        record.guidParameterType = entry.parameterType;
        record.dwParameterNum = entry.parameterIndex;
        record.guidContainerGUID = entry.connectionId;
        record.bShown = entry.shown;
        record.crColor = static_cast<COLORREF>(entry.streamAttribute);
        record.strName = CString(entry.name.c_str());
        list.push_back(&record);
    }
    CEnvelopePickerDlg dialog(1, &list, CString(LoadResString(CEnvelopePickerService::kCaption)), nullptr);
    // Colours are written to the records as soon as they are chosen, so returning here is what
    // keeps a cancelled colour out of the entries.
    if (dialog.DoModal() != IDOK)
        return false;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        (*entries)[i].shown = records[i].bShown;
        (*entries)[i].streamAttribute = static_cast<std::int32_t>(records[i].crColor);
    }
    return true;
}
