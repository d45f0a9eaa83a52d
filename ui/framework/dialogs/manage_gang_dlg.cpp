/*
 * Runs the editing of a gang on private copies: opening the dialog turns each connection group
 * into a member with a scaled range, and the list rows carry raw pointers to those members. Typed
 * numbers go first into the two range properties, then into the current member when the selection
 * changes, the range is inverted or OK is pressed. OK writes the mode and, in custom mode, the
 * members' ranges; Cancel just drops the copies. The list must therefore be emptied before the
 * members are destroyed.
 */
#include "ui/framework/dialogs/manage_gang_dlg.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/string_helpers.h"
#include "interfaces/topology_manager.h"
#include "model/automation/named_connection.h"
#include "model/seq/seq.h"
#include "platform/com/task_mem.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"

namespace {

// The controller type whose numbers 7 (volume), 10 (pan), 91 and 93 (effect sends) already name
// themselves through their group.
constexpr GUID kMidiControllerType = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
// Containers whose parameters are named after the container that owns them.
constexpr GUID kOwnedParamContainer = platform::com::guidOf("C4CC0A5F-D848-4AF6-BA70-19645791BCBC");

// Takes ownership of a task-allocated string: copies it, then frees it. Null gives an empty
// string, and freeing null does nothing.
CString takeTaskString(LPWSTR text) {
    CString out = text ? CString(text) : CString();
    CoTaskMemFree(text);
    return out;
}

CString groupName(IParamConnectionGroup* group) {
    LPWSTR text = nullptr;
    if (!group || FAILED(group->GetName(&text))) return CString();
    return takeTaskString(text);
}

// TRUE as soon as one connection reports a boolean parameter. A connection whose info cannot be
// read counts as no switch, and the end of the enumeration or a failed step gives FALSE.
BOOL groupHasSwitch(IParamConnectionGroup* group) {
    platform::com::ComPtr<IEnumParamConnections> connections;
    if (FAILED(group->EnumParamConnections(connections.GetAddressOf())) || !connections) return FALSE;
    for (;;) {
        IParamConnection* conn = nullptr;
        std::uint32_t fetched = 0;
        if (connections->Next(1, &conn, &fetched) != S_OK || fetched != 1 || !conn) return FALSE;
        _MP_PARAMINFO info{};
        const BOOL isSwitch = SUCCEEDED(conn->GetParamInfo(&info)) && info.mpType == MPT_BOOL;
        conn->Release();
        if (isSwitch) return TRUE;
    }
}

// The member's number: a track's 1-based position, else the container's place among the buses.
int containerNumber(CSeq* project, std::int32_t container) {
    if (!project) return 0;
    if (project->HasTrackId(container)) return project->GetTrackIndex(container) + 1;
    ITopologyManager* topology = project->GetTopology();
    if (!topology) return 0;
    std::int32_t index = -1;
    // The two lookups number differently: index 0 from the first becomes 1, while an index from
    // the second is used as it is. A container found in neither gives 0.
    if (SUCCEEDED(topology->GetBusIndex(0, container, &index))) return index + 1;
    if (SUCCEEDED(topology->GetBusIndex(2, container, &index))) return index;
    return 0;
}

// On failure the caller's string is left untouched, so a fallback or an empty name set beforehand
// survives.
BOOL guidName(const GUID& id, CString* out) {
    CString name;
    if (FAILED(GetGuidNameInto(id, &name))) return FALSE;
    *out = name;
    return TRUE;
}

HWND item(HWND dialog, int id) { return ::GetDlgItem(dialog, id); }

}  // namespace

// ---- members --------------------------------------------------------------------------------

CManageGangDlg::CGangMember::CGangMember(IParamConnectionGroup* group, CSeq* project)
    : m_group(group), m_project(project) {
    if (!group) return;
    group->GetMappedMin(&m_min);
    group->GetMappedMax(&m_max);
    group->GetCurrentValue(&m_value);
    // The switch test must come before Scale(), which depends on it. A raw minimum of 0.5 is then
    // held as 63.5, or stays 0.5 for a switch.
    m_isSwitch = groupHasSwitch(group);
    const double scale = Scale();
    m_min *= scale;
    m_max *= scale;
    m_value *= scale;
}

// Writes only the range; the value adjusted during editing stays in the member. A held maximum of
// 127 goes back as 1.0, or 100 as about 0.787.
void CManageGangDlg::CGangMember::Apply() {
    if (!m_group) return;
    m_group->SetMappedMin(m_min / Scale());
    m_group->SetMappedMax(m_max / Scale());
}

// Builds the label from the first attribute record alone, even if the group has several
// connections. Without a record it falls back to the plain group name.
CString CManageGangDlg::CGangMember::GetLabel() const {
    const CString name = groupName(m_group.Get());
    CONNECTION_ATTRIBUTES* records = nullptr;
    std::uint32_t count = 0;
    if (!m_group ||
        FAILED(m_group->FindAttributes(nullptr, nullptr, kNoContainer, nullptr, nullptr, nullptr, nullptr,
                                       kAnyParameter, &records, &count)) ||
        !records || count == 0) {
        CoTaskMemFree(records);
        return name;
    }
    // Copied out so that the whole array can be freed at once and no later return has to do it.
    const CONNECTION_ATTRIBUTES first = records[0];
    CoTaskMemFree(records);

    const int number = containerNumber(m_project, first.nContainerNum);
    const std::uint32_t param = first.dwParameterNum;
    CString label;
    // For these controllers the group name is enough: a group named Pan on the track at index 2
    // reads "Pan 3".
    if (first.guidParameterType == kMidiControllerType &&
        (param == 7 || param == 10 || param == 91 || param == 93)) {
        label.Format(u"%s %d", name.GetString(), number);
        return label;
    }
    CString typeName;
    if (!guidName(first.guidParameterType, &typeName)) typeName = name;
    CString containerName;
    if (first.guidContainerID == kOwnedParamContainer) {
        ITopologyManager* topology = m_project ? m_project->GetTopology() : nullptr;
        if (topology) {
            std::int32_t owner = first.nContainerNum;
            // The owner only supplies the bus name; the number still comes from the original
            // container. If no owner is found, the container itself is looked up.
            if (FAILED(topology->FindParamOwner(first.nContainerNum, param, &owner))) owner = first.nContainerNum;
            std::u16string busName;
            if (SUCCEEDED(topology->GetBusName(owner, &busName))) containerName = CString(busName.c_str());
        }
    } else {
        guidName(first.guidContainerID, &containerName);
    }
    label.Format(u"%s %s %d", typeName.GetString(), containerName.GetString(), number);
    return label;
}

CString CManageGangDlg::CGangMember::GetRowText() const {
    CString text;
    // The casts drop the fraction, so 63.5 shows as 63. The two tabs line up with the stops from
    // SetTabStops.
    text.Format(u"%s\t%d\t%d", GetLabel().GetString(), static_cast<int>(m_min), static_cast<int>(m_max));
    return text;
}

// ---- dialog ---------------------------------------------------------------------------------

CManageGangDlg::CManageGangDlg(IParamGang* gang, CSeq* project, CWnd* pParent)
    : CGenDialog(kTemplate, pParent),
      m_gang(gang),
      m_project(project),
      m_mode(GANG_MAPPINGMODE_ABSOLUTE, GANG_MAPPINGMODE_ABSOLUTE, GANG_MAPPINGMODE_CUSTOM),
      m_rangeMin(0, 0, 127),
      m_rangeMax(127, 0, 127) {
    // Without a gang nothing is bound, and the mode stays absolute.
    if (!gang) return;
    GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_ABSOLUTE;
    if (SUCCEEDED(gang->GetMappingMode(&mode)) && mode >= GANG_MAPPINGMODE_ABSOLUTE && mode <= GANG_MAPPINGMODE_CUSTOM)
        m_initialMode = mode;
    m_chosenMode = m_initialMode;
    // The binder is given the addresses of these members. Later changes assign new values into the
    // same objects, so the bindings remain valid.
    m_mode = CPropEnum<GANG_MAPPINGMODE>(m_initialMode, GANG_MAPPINGMODE_ABSOLUTE, GANG_MAPPINGMODE_CUSTOM);
    BindProperty(kAbsolute, &m_mode);
    BindProperty(kMin, &m_rangeMin);
    BindProperty(kMax, &m_rangeMax);
}

CManageGangDlg::~CManageGangDlg() = default;

void CManageGangDlg::DoDataExchange(CDataExchange* pDX) { CGenDialog::DoDataExchange(pDX); }

BOOL CManageGangDlg::OnInitDialog() {
    m_filling = TRUE;
    CGenDialog::OnInitDialog();
    m_filling = FALSE;

    LPWSTR gangName = nullptr;
    if (m_gang) m_gang->GetName(&gangName);
    const CString name = takeTaskString(gangName);
    if (const WCHAR* format = LoadResString(kTitleString); format && *format) {
        CString title;
        title.Format(format, name.GetString());
        ::SetWindowTextW(m_hWnd, title);
    }

    const int radios[] = {kAbsolute, kRelative, kCustom};
    // The loop index is compared with the mode itself, so the order of the radio array must follow
    // the enum values.
    for (int i = 0; i < 3; ++i)
        ::SendMessageW(item(m_hWnd, radios[i]), BM_SETCHECK, i == m_chosenMode ? BST_CHECKED : BST_UNCHECKED, 0);
    if (m_chosenMode != GANG_MAPPINGMODE_CUSTOM) {
        EnableCustomControls(FALSE);
        EmptyList();
    }
    SetTabStops();

    // Members are loaded in every mode, so that a later click on custom can fill the list without
    // asking the gang again.
    if (m_gang) {
        platform::com::ComPtr<IEnumParamConnectionGroups> groups;
        if (SUCCEEDED(m_gang->EnumParamConnectionGroups(groups.GetAddressOf())) && groups) {
            for (;;) {
                IParamConnectionGroup* group = nullptr;
                std::uint32_t fetched = 0;
                if (groups->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
                m_members.push_back(std::make_unique<CGangMember>(group, m_project));
                // The member keeps its own reference to the group; this releases the one handed
                // out by the enumerator.
                group->Release();
            }
        }
    }
    // Has to wait until the members exist, since FillList makes its rows from them.
    if (m_chosenMode == GANG_MAPPINGMODE_CUSTOM) {
        EnableCustomControls(TRUE);
        FillList();
    }
    return TRUE;
}

void CManageGangDlg::SetTabStops() {
    const HWND list = item(m_hWnd, kList);
    if (!list) return;
    static const WCHAR kSample[] = u"AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz";
    RECT text{};
    if (HDC dc = GetDC(list)) {
        const auto font = reinterpret_cast<HGDIOBJ>(::SendMessageW(list, WM_GETFONT, 0, 0));
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        // Measures the 52 letters in the list's own font, as the average character width sets the
        // size of the tab units.
        DrawTextW(dc, kSample, -1, &text, DT_SINGLELINE | DT_CALCRECT);
        if (old) SelectObject(dc, old);
        ReleaseDC(list, dc);
    }
    RECT bounds{};
    ::GetWindowRect(list, &bounds);
    // Adding 25 rounds to the nearest pixel: 364 pixels give 7. The lower bound of 1 avoids a
    // division by zero when nothing could be measured.
    const int average = std::max(1, static_cast<int>((text.right - text.left + 25) / 52));
    INT stops[2];
    // A tab unit is a quarter of the average character width. A list 280 pixels wide with 7-pixel
    // characters spans 160 units, so the stops are 80 and 120, at half and three quarters of the
    // width.
    stops[0] = ((static_cast<int>(bounds.right - bounds.left) * 4) / average) / 2;
    stops[1] = stops[0] * 3 / 2;
    ::SendMessageW(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
}

void CManageGangDlg::EnableCustomControls(BOOL enable) {
    for (int id : {kList, kMin, kMax, kInvert}) ::EnableWindow(item(m_hWnd, id), enable);
    if (!enable) {
        m_filling = TRUE;
        ::SetWindowTextW(item(m_hWnd, kMin), u"");
        ::SetWindowTextW(item(m_hWnd, kMax), u"");
        m_filling = FALSE;
    }
}

// Drops the rows and the current member together, since both point into m_members. The members
// themselves survive.
void CManageGangDlg::EmptyList() {
    ::SendMessageW(item(m_hWnd, kList), LB_RESETCONTENT, 0, 0);
    m_current = nullptr;
    m_currentIndex = -1;
}

void CManageGangDlg::FillList() {
    const HWND list = item(m_hWnd, kList);
    EmptyList();
    for (const auto& member : m_members) {
        const CString row = member->GetRowText();
        const LRESULT index = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.GetString()));
        // The pointer is attached at the index the list returned, which need not be the member's
        // position in m_members.
        if (index < 0) break;
        ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(member.get()));
    }
    if (m_members.empty()) return;
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    // Setting the selection by message sends no LBN_SELCHANGE, so the first member is loaded by
    // hand.
    LoadSelectedMember();
}

void CManageGangDlg::LoadSelectedMember() {
    // Pending edits belong to the previous member and must be stored before m_current changes.
    if (m_edited) ApplyEdits();
    const HWND list = item(m_hWnd, kList);
    const LRESULT index = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (index < 0) return;
    auto* member = reinterpret_cast<CGangMember*>(::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    if (!member || reinterpret_cast<LRESULT>(member) == LB_ERR) return;
    m_current = member;
    m_currentIndex = static_cast<int>(index);
    ShowRange(member);
}

void CManageGangDlg::ShowRange(CGangMember* member) {
    // The scale doubles as the upper limit of both edits: 1 for a switch, otherwise 127.
    const auto scale = static_cast<std::int32_t>(member->Scale());
    m_rangeMin = CPropInt(static_cast<std::int32_t>(member->m_min), 0, scale);
    m_rangeMax = CPropInt(static_cast<std::int32_t>(member->m_max), 0, scale);
    m_filling = TRUE;
    UpdateData(FALSE);
    m_filling = FALSE;
    // Showing a range truncates it only in the properties. As long as the user types nothing, the
    // member keeps 63.5 and OK writes back exactly 0.5.
    m_edited = FALSE;
}

void CManageGangDlg::ApplyEdits() {
    m_edited = FALSE;
    if (!m_current) return;
    m_current->m_min = m_rangeMin.Get();
    m_current->m_max = m_rangeMax.Get();
    // The range may run downwards, but clamp needs ordered bounds. With a range of 100 to 20, a
    // value of 110 becomes 100.
    const double low = std::min(m_current->m_min, m_current->m_max);
    const double high = std::max(m_current->m_min, m_current->m_max);
    m_current->m_value = std::clamp(m_current->m_value, low, high);
    RewriteRow(m_currentIndex, m_current);
}

// A list box cannot change a row's text in place, so the row is deleted and inserted again at the
// same index. That loses its item data and selection, and both are put back.
void CManageGangDlg::RewriteRow(int index, CGangMember* member) {
    const HWND list = item(m_hWnd, kList);
    if (!list || index < 0) return;
    const LRESULT selected = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    ::SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    const CString row = member->GetRowText();
    const LRESULT at =
        ::SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(row.GetString()));
    if (at < 0) return;
    ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(member));
    if (selected == index) ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

void CManageGangDlg::OnInvert() {
    if (!m_current) return;
    // Typed numbers are stored first, so the swap works on what the user sees.
    if (m_edited) ApplyEdits();
    CGangMember* member = m_current;
    const double oldMin = member->m_min;
    const double oldMax = member->m_max;
    // Mirrors the value within the range: 30 in 20 to 100 becomes 90, and the range then runs from
    // 100 to 20.
    member->m_value = oldMax - member->m_value + oldMin;
    member->m_min = oldMax;
    member->m_max = oldMin;
    ShowRange(member);
    RewriteRow(m_currentIndex, member);
    const HWND list = item(m_hWnd, kList);
    ::SetFocus(list);
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(m_currentIndex), 0);
}

BOOL CManageGangDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    switch (id) {
    case kAbsolute:
    case kRelative:
        if (code == BN_CLICKED) {
            m_chosenMode = id == kAbsolute ? GANG_MAPPINGMODE_ABSOLUTE : GANG_MAPPINGMODE_RELATIVE;
            m_mode = CPropEnum<GANG_MAPPINGMODE>(m_chosenMode, GANG_MAPPINGMODE_ABSOLUTE, GANG_MAPPINGMODE_CUSTOM);
            // Clears the current member as well, so a range typed but not yet stored is dropped.
            // Ranges already stored in members are kept for a return to custom mode.
            EmptyList();
            EnableCustomControls(FALSE);
            return TRUE;
        }
        break;
    case kCustom:
        if (code == BN_CLICKED) {
            m_chosenMode = GANG_MAPPINGMODE_CUSTOM;
            m_mode = CPropEnum<GANG_MAPPINGMODE>(m_chosenMode, GANG_MAPPINGMODE_ABSOLUTE, GANG_MAPPINGMODE_CUSTOM);
            // Cleared before FillList, whose loading of the first row would otherwise try to store
            // leftover edits.
            m_edited = FALSE;
            EnableCustomControls(TRUE);
            FillList();
            return TRUE;
        }
        break;
    case kMin:
    case kMax:
        if (code == EN_CHANGE) {
            if (!m_filling && m_current) {
                m_edited = TRUE;
                // Only a complete number is taken; the exchange of OK still refuses a bad one.
                CPropInt& prop = id == kMin ? m_rangeMin : m_rangeMax;
                // Parsing works on a copy, so incomplete text leaves the last good number in the
                // property. That number is what a change of row stores.
                CPropInt parsed = prop;
                if (parsed.Parse(CString(platform::ui::windowText(item(m_hWnd, id)).c_str()))) prop = parsed;
            }
            return TRUE;
        }
        break;
    case kList:
        if (code == LBN_SELCHANGE) {
            LoadSelectedMember();
            return TRUE;
        }
        break;
    case kInvert:
        if (code == BN_CLICKED) {
            OnInvert();
            return TRUE;
        }
        break;
    default:
        break;
    }
    // Codes not handled above go on to the base, among them the list's double-click, which it
    // treats as OK.
    return CGenDialog::OnCommand(wParam, lParam);
}

void CManageGangDlg::OnOK() {
    if (m_chosenMode != GANG_MAPPINGMODE_CUSTOM) {
        // The range edits are empty outside custom mode: give them their values back so that
        // closing does not refuse the empty text.
        m_filling = TRUE;
        UpdateData(FALSE);
        m_filling = FALSE;
    } else if (m_edited) {
        // The last typed range must be whole before it is written.
        if (!UpdateData(TRUE)) return;
    }
    // The mode comes from m_chosenMode, which the clicks maintain, and not from the bound
    // property.
    if (m_gang) m_gang->SetMappingMode(m_chosenMode);
    if (m_chosenMode == GANG_MAPPINGMODE_CUSTOM) {
        if (m_edited) ApplyEdits();
        for (const auto& member : m_members) member->Apply();
    }
    // Rows and m_current point at the members, so they go first.
    EmptyList();
    m_members.clear();
    CGenDialog::OnOK();
}

void CManageGangDlg::OnCancel() {
    EmptyList();
    m_members.clear();
    CGenDialog::OnCancel();
}
