/*
 * Runs the modeless drum map manager: one list picks a map, a second edits its rows, a third the
 * bank and patch of its outputs, and a combo box loads and saves presets. m_index is the chosen
 * map's number and m_map its interface; SelectCurrentMap derives the second from the first, so it
 * follows a change of index before the lists are filled. An edit goes from a list's callback to
 * the map or the destinations, then the lists are read back from there and the document is
 * notified. While the dialog sends such a notice m_selfNotify is set, and OnDocNotify ignores it.
 * Closing is a request posted to the owner, which holds the dialog.
 */
#include "ui/views/midi/drum_map_mgr_dlg.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "foundation/settings/reg_key.h"
#include "foundation/text/path_utils.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/mfx_host.h"
#include "interfaces/per_project_host.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/instruments/instrument.h"
#include "midi/ports/port_enum.h"
#include "model/project/destinations.h"
#include "model/seq/seq.h"
#include "platform/com/task_mem.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/drum_map_mgr.h"
#include "ui/views/midi/drum_presets.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

// Strings.
constexpr UINT kIdsTipSave = 17187, kIdsTipDeletePreset = 17188, kIdsTipAddRow = 18406,
               kIdsTipDeleteRows = 18407, kIdsTipNewMap = 18408, kIdsTipDeleteMap = 18409,
               kIdsTipUndo = 18410, kIdsTipHelp = 17546;
constexpr UINT kIdsOutputHead = 17494, kIdsBankHead = 16634, kIdsPatchHead = 16727;
constexpr UINT kIdsInNoteHead = 17487, kIdsOutNoteHead = 17488, kIdsNameHead = 16635,
               kIdsChannelHead = 17491, kIdsPortHead = 17490, kIdsVelOffsetHead = 17080,
               kIdsVelScaleHead = 18390;
constexpr UINT kIdsNoChannel = 18389, kIdsNoPort = 17388, kIdsNoBank = 17314, kIdsNoPatch = 17315;
constexpr UINT kIdsNoMap = 18416, kIdsMapCaption = 18393;
constexpr UINT kIdsDeleteModifiedMap = 18394, kIdsQuestionCaption = 16896,
               kIdsLoadOverModified = 18392;
constexpr UINT kIdsOverwritePreset = 17051, kIdsReadOnlyPreset = 17441,
               kIdsCannotOpenPreset = 16417, kIdsCannotDeletePreset = 17070;

// The button bitmaps: normal and disabled faces (the help button has one).
struct DmmButton {
    // Serves three times: to find the template's placeholder, as the new button's own id, and as
    // the key in m_buttons. The new button must keep it, since OnCommand and UpdateButtons go by
    // the id.
    UINT id;
    UINT tip;
    UINT bitmap;
    // 0 stands for no separate disabled face, as for the help button.
    UINT disabled;
};
constexpr std::array<DmmButton, 8> kDmmButtons{{
    {CDrumMapMgrDlg::kHelpButton, kIdsTipHelp, 1410, 0},
    {CDrumMapMgrDlg::kSavePreset, kIdsTipSave, 1411, 1412},
    {CDrumMapMgrDlg::kNewMap, kIdsTipNewMap, 1413, 1414},
    {CDrumMapMgrDlg::kDeletePreset, kIdsTipDeletePreset, 1415, 1416},
    {CDrumMapMgrDlg::kDeleteMap, kIdsTipDeleteMap, 1417, 1418},
    {CDrumMapMgrDlg::kAddRow, kIdsTipAddRow, 1419, 1420},
    {CDrumMapMgrDlg::kDeleteRows, kIdsTipDeleteRows, 1421, 1422},
    {CDrumMapMgrDlg::kUndo, kIdsTipUndo, 1423, 1424},
}};

// In characters, without the closing zero. Names are cut to this length before they are set, and
// the buffers that read them back have two places more, with a zero forced at index 80.
constexpr std::size_t kMaxMapName = 80;
// A longer name typed into a row is cut to its first 31 characters before it goes to the map.
constexpr std::size_t kMaxEntryName = 31;

CString dmdString(UINT id) {
    return CString(LoadResString(id));
}

CString dmdNumber(int n) {
    CString s;
    s.Format(u"%d", n);
    return s;
}

// GetKeyState sets the high bit while a key is down, which makes the SHORT negative. It tells the
// state as of the message being handled, not of the hardware at this moment, so it fits the
// command or click that is being answered.
bool dmdKeyDown(int vk) {
    return GetKeyState(vk) < 0;
}

void dmdColumn(HWND list, int column, UINT header, int width) {
    LVCOLUMNW col{};
    col.cx = std::max(8, width);
    col.pszText = const_cast<LPWSTR>(LoadResString(header));
    ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                   reinterpret_cast<LPARAM>(&col));
}

// Makes a new row with the text of its first column; the other columns are filled afterwards by
// dmdText, which needs the row to exist. The text has to live only for the call, because the
// message is sent, not posted, and the list keeps its own copy.
void dmdInsert(HWND list, int row, const CString& text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<LPWSTR>(text.GetString());
    ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// LVM_SETITEMTEXTW takes the row from wParam and reads just the column and the text from the
// structure, so no mask or item number is set here.
void dmdText(HWND list, int row, int column, const CString& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text.GetString());
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
}

int dmdCount(HWND list) {
    return list ? static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

// The search starts at -1, before the first row, so row 0 can be found too. The answer is -1 when
// no row has the focus or there is no list.
int dmdFocused(HWND list) {
    return list ? static_cast<int>(
                      ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED))
                : -1;
}

// Gives a row the focus, selects it and scrolls it into view; a negative row is ignored. Other
// selected rows stay selected, so a caller that wants this row alone calls DeselectAll first. On
// the maps list this also raises LVN_ITEMCHANGED, which OnNotify has to tell from a click.
void dmdFocus(HWND list, int row) {
    if (!list || row < 0)
        return;
    // One row has the focus: the one that had it lets go first.
    const int old = dmdFocused(list);
    if (old >= 0 && old != row) {
        // The state stays 0 while the mask names the focus bit, so just that bit is cleared and
        // the old row keeps its selection.
        LVITEMW off{};
        off.stateMask = LVIS_FOCUSED;
        ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(old),
                       reinterpret_cast<LPARAM>(&off));
    }
    LVITEMW item{};
    item.state = LVIS_FOCUSED | LVIS_SELECTED;
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
    ::SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// The client width a list gives its columns: without a vertical scroll bar.
int dmdWidth(HWND list) {
    RECT r{};
    ::GetClientRect(list, &r);
    // The scroll bar's width comes off even while no bar is showing, so the columns still fit once
    // the rows outgrow the list. A list narrower than the bar gives 0 rather than a negative
    // width.
    return std::max(0, static_cast<int>(r.right - r.left) - GetSystemMetrics(SM_CXVSCROLL));
}

DrumMapKey dmdKey(int note) {
    DrumMapKey key;
    key.note = note;
    return key;
}

}  // namespace

// ---- Construction and window ------------------------------------------------------------------

CDrumMapMgrDlg::CDrumMapMgrDlg(CQuorvaneDoc* doc, std::int32_t mapIndex, CWnd* owner)
    : CGenDialog(kTemplate, owner), m_doc(doc), m_owner(owner), m_index(mapIndex) {
    // An index past the end falls back to the last map: 5 with three maps becomes 2. Without maps
    // it becomes -1, which SelectCurrentMap turns into an empty m_map.
    m_index = std::min(m_index, MapCount() - 1);
    onMessage(WM_CLOSE, [this](WPARAM, LPARAM) -> LRESULT {
        RequestClose();
        return 0;
    });
    // The position is saved here because the window handle still answers GetWindowPlacement during
    // WM_DESTROY; after it there is nothing left to ask.
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        SavePosition();
        return Default();
    });
    // Owner-drawn items are reported to the parent, so the dialog passes them back to the list
    // they belong to. A list that is not attached yet, or another control, gets the default
    // handling.
    onMessage(WM_DRAWITEM, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (wParam == kRowsList && m_rows.m_hWnd)
            m_rows.DrawItem(dis);
        else if (wParam == kOutputsList && m_outputs.m_hWnd)
            m_outputs.DrawItem(dis);
        else
            return Default();
        return TRUE;
    });
}

// The window goes while the members are still whole: WM_DESTROY runs the handler that captured
// this, and the lists and buttons are destroyed only after this body.
CDrumMapMgrDlg::~CDrumMapMgrDlg() {
    if (m_hWnd)
        DestroyWindow();
}

IProjectDocument* CDrumMapMgrDlg::GetDocument() const {
    return m_doc;
}

void CDrumMapMgrDlg::ShowManager() {
    if (!m_hWnd)
        return;
    ShowWindow(SW_SHOWNORMAL);
    ::SetActiveWindow(m_hWnd);
}

CCJFlatButton* CDrumMapMgrDlg::GetButton(UINT id) {
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second.get();
}

// Asks whether m_doc still is an open project. The window can outlive the project, so the command,
// key, choice, drag and cell handlers ask this before they go through m_doc.
BOOL CDrumMapMgrDlg::DocumentAlive() const {
    return IsOpenProjectDocument(m_doc);
}

CSeq* CDrumMapMgrDlg::Seq() const {
    return m_doc ? m_doc->GetSeq() : nullptr;
}

CSeqPerProjectHost* CDrumMapMgrDlg::Host() const {
    CSeq* seq = Seq();
    return seq ? PerProjectHostOf(seq) : nullptr;
}

// With no sequence, or a negative answer from it, the count is 0, so that MapCount() - 1 is never
// below -1, the value that stands for no map.
std::int32_t CDrumMapMgrDlg::MapCount() const {
    CSeq* seq = Seq();
    return seq ? std::max<std::int32_t>(0, seq->GetOutRouterCount()) : 0;
}

void CDrumMapMgrDlg::RequestClose() {
    // Posted: the owner deletes this dialog, which must not happen inside its own handler.
    if (m_owner && m_owner->m_hWnd)
        ::PostMessageW(m_owner->m_hWnd, kDrumMapManagerMessage, 0, static_cast<LPARAM>(-1));
}

// Confirming and cancelling both end in the posted request and neither calls the base class: edits
// have gone to the map as they were made, so there is nothing to apply or to take back here.
void CDrumMapMgrDlg::OnOK() {
    RequestClose();
}
void CDrumMapMgrDlg::OnCancel() {
    RequestClose();
}

// -1 is the default for a coordinate that was never stored, and OnInitDialog then leaves the
// window where the template put it. The casts keep negative positions intact: -200, on a screen
// left of the main one, is stored as 4294967096 and reads back as -200.
void CDrumMapMgrDlg::LoadPosition() {
    CAppRegKey key(u"DrumMapManager", 0, kRegRootCurrentUser, FALSE);
    m_lastX = static_cast<std::int32_t>(key.GetDWord(u"LastX", static_cast<std::uint32_t>(-1)));
    m_lastY = static_cast<std::int32_t>(key.GetDWord(u"LastY", static_cast<std::uint32_t>(-1)));
}

void CDrumMapMgrDlg::SavePosition() {
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement needs the structure's size filled in beforehand.
    placement.length = sizeof placement;
    if (!m_hWnd || !::GetWindowPlacement(m_hWnd, &placement))
        return;
    // The normal position is that of the restored window, so closing the dialog while it is
    // minimized does not store the place of the icon.
    m_lastX = placement.rcNormalPosition.left;
    m_lastY = placement.rcNormalPosition.top;
    CAppRegKey key(u"DrumMapManager", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"LastX", static_cast<std::uint32_t>(m_lastX));
    key.SetDWord(u"LastY", static_cast<std::uint32_t>(m_lastY));
}

// The order matters: the base class first, then the buttons, the current map, the attached lists
// and their columns, and only then the contents. The fill methods read m_map and write into
// columns that must exist, and UpdateButtons comes last because it reads the preset box and the
// focused row.
BOOL CDrumMapMgrDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_tips.Create(this);
    // The template's buttons become flat bitmap buttons in the same places.
    for (const DmmButton& b : kDmmButtons) {
        HWND placeholder = ::GetDlgItem(m_hWnd, static_cast<int>(b.id));
        if (!placeholder)
            continue;
        // The rectangle has to be taken before the placeholder is destroyed. It comes in screen
        // coordinates, while a child window is created in its parent's client coordinates, hence
        // the two conversions.
        RECT r{};
        ::GetWindowRect(placeholder, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        ::ScreenToClient(m_hWnd, &corners[0]);
        ::ScreenToClient(m_hWnd, &corners[1]);
        ::DestroyWindow(placeholder);
        auto button = std::make_unique<CCJFlatButton>();
        // When creation fails the id has no control any more; GetButton then answers nullptr and
        // UpdateButtons passes over it.
        if (!button->CreateButton(this, b.id,
                                  RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y}))
            continue;
        button->SetBitmap(b.bitmap, b.disabled);
        button->SetFlat(TRUE);
        m_tips.AddToolFromString(button.get(), b.tip);
        // Moved into the map last, since the tool tip still needs the pointer from the local
        // variable.
        m_buttons[b.id] = std::move(button);
    }
    LoadPosition();
    if (m_lastX != -1 && m_lastY != -1)
        ::SetWindowPos(m_hWnd, nullptr, m_lastX, m_lastY, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SelectCurrentMap();
    m_outputs.SubclassList(kOutputsList, this);
    m_rows.SubclassList(kRowsList, this);

    if (HWND list = m_outputs.m_hWnd) {
        // The fifth taken from the bank column goes to the output column, so the sum stays three
        // shares: for a width of 600, w is 200 and x is 40, giving 240, 160 and 200.
        const int w = dmdWidth(list) / 3, x = static_cast<int>(w * 0.2);
        dmdColumn(list, 0, kIdsOutputHead, w + x);
        dmdColumn(list, 1, kIdsBankHead, w - x);
        dmdColumn(list, 2, kIdsPatchHead, w);
    }
    if (HWND list = m_rows.m_hWnd) {
        // The added and the removed fifths cancel out over the seven columns. For a width of 700,
        // w is 100 and x is 20, which gives 80, 80, 160, 80, 160, 60 and 80, again 700 in all. A
        // changed share needs a counterpart in another column.
        const int w = dmdWidth(list) / 7, x = static_cast<int>(w * 0.2);
        dmdColumn(list, kColInNote, kIdsInNoteHead, w - x);
        dmdColumn(list, kColOutNote, kIdsOutNoteHead, w - x);
        dmdColumn(list, kColName, kIdsNameHead, w + 3 * x);
        dmdColumn(list, kColChannel, kIdsChannelHead, w - x);
        dmdColumn(list, kColPort, kIdsPortHead, w + 3 * x);
        dmdColumn(list, kColVelOffset, kIdsVelOffsetHead, w - 2 * x);
        dmdColumn(list, kColVelScale, kIdsVelScaleHead, w - x);
    }
    if (HWND list = ::GetDlgItem(m_hWnd, static_cast<int>(kMapsList))) {
        LVCOLUMNW col{};
        col.cx = dmdWidth(list);
        col.pszText = const_cast<LPWSTR>(u"");
        ::SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    }
    FillOutputs();
    FillRows();
    FillMaps();
    FillPresetBox();
    for (const int c : {kColInNote, kColOutNote, kColName, kColVelOffset, kColVelScale})
        m_rows.SetColumnData(c, 2, 2);
    m_rows.SetColumnData(kColChannel, 0, 2);
    m_rows.SetColumnData(kColPort, 0, 0);
    m_outputs.SetColumnData(1, 0, 2);
    m_outputs.SetColumnData(2, 0, 2);
    // Without an application object the lists keep their own default for column breaks.
    if (CQuorvaneApp* app = GetQuorvaneApp(); app && app->m_bMultiColMenus == 0) {
        m_rows.SetColumnBreak(FALSE);
        m_outputs.SetColumnBreak(FALSE);
    }
    UpdateButtons();
    return TRUE;
}

// ---- The owner's messages ----------------------------------------------------------------------

void CDrumMapMgrDlg::OnDocNotify(std::int32_t hint) {
    // Only a change of entries matters here, and only one made elsewhere: during the dialog's own
    // notice the method that sent it refreshes the lists itself.
    if (hint != kHintEntries || m_selfNotify || !m_hWnd)
        return;
    // With no map chosen, one may have appeared meanwhile. From index -1 and one new map the index
    // becomes 0, and the map is picked up.
    if (!m_map) {
        m_index = std::max(m_index, MapCount() - 1);
        SelectCurrentMap();
    }
    FillMaps();
    FillRows();
    FillOutputs();
    UpdateButtons();
}

// Shows the map with the given number, then looks for the preset it carries the name of. FALSE is
// answered for a number outside the list, and nothing changes then.
BOOL CDrumMapMgrDlg::ShowMap(std::int32_t index) {
    if (index < 0 || index >= MapCount())
        return FALSE;
    // For the map already shown the lists stay as they are; only the preset search and the buttons
    // below run again.
    if (index != m_index) {
        m_index = index;
        SelectCurrentMap();
        ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_SETCURSEL,
                              static_cast<WPARAM>(-1), 0);
        FillMaps();
        FillRows();
        FillOutputs();
    }
    if (m_map) {
        ComPtr<IMfxRouter> router;
        WCHAR name[kMaxMapName + 2] = {};
        // The drum map and the router are two interfaces of one object: the entries are reached
        // through the first, the name and the outputs through the second.
        if (SUCCEEDED(m_map->QueryInterface(uuidof<IMfxRouter>(), ppvArg(router.GetAddressOf()))) &&
            router)
            router->GetName(name);
        name[kMaxMapName] = 0;
        const CDrumMapPresets& presets = GetDrumMapPresets();
        for (int i = 0; i < presets.GetCount(); ++i) {
            CString preset;
            // Loading and saving a preset both give the map the preset's name, so an equal name,
            // upper and lower case aside, tells which preset to show. Without a match the box and
            // the keyboard focus stay as they are.
            if (presets.GetName(i, preset) && preset.CompareNoCase(name) == 0) {
                ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_SETCURSEL,
                                      static_cast<WPARAM>(i), 0);
                ::SetFocus(::GetDlgItem(m_hWnd, static_cast<int>(kPresetBox)));
                break;
            }
        }
    }
    UpdateButtons();
    return TRUE;
}

// ---- The current map ---------------------------------------------------------------------------

void CDrumMapMgrDlg::SelectCurrentMap() {
    // Cleared first, so that a bad index, a missing router or one that is no drum map all end the
    // same way: with an empty m_map, which the other methods test for.
    m_map = nullptr;
    if (m_index >= 0) {
        CSeq* seq = Seq();
        IUnknown* router = seq ? seq->GetOutRouter(m_index) : nullptr;
        if (router)
            router->QueryInterface(uuidof<IDrumMap>(), ppvArg(m_map.GetAddressOf()));
    }
    if (HWND box = ::GetDlgItem(m_hWnd, static_cast<int>(kPresetBox)))
        ::EnableWindow(box, m_map != nullptr);
    UpdateCaption();
}

void CDrumMapMgrDlg::UpdateCaption() {
    if (!m_hWnd)
        return;
    CString text;
    CSeqPerProjectHost* host = Host();
    // The device is asked for only while a drum map is chosen. When either is missing the caption
    // says that there is no map, and the preset choice is dropped with it.
    CMidiOutDev* device = host && m_map ? host->GetRouterDevice(m_index) : nullptr;
    if (!device) {
        text = dmdString(kIdsNoMap);
        ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_SETCURSEL,
                              static_cast<WPARAM>(-1), 0);
    } else {
        text.Format(LoadResString(kIdsMapCaption), device->GetName().c_str());
    }
    ::SetDlgItemTextW(m_hWnd, static_cast<int>(kCaption), text.GetString());
}

// Drops the preset choice after an edit, because the map no longer equals that preset. FALSE does
// nothing, and the map's own edited flag is not touched here: that one is read by IsEdited and
// taken by TakeEditedFlag.
void CDrumMapMgrDlg::SetEdited(BOOL edited) {
    if (edited)
        ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_SETCURSEL,
                              static_cast<WPARAM>(-1), 0);
}

void CDrumMapMgrDlg::SetMapName(const CString& name) {
    if (!m_map)
        return;
    ComPtr<IMfxRouter> router;
    if (SUCCEEDED(m_map->QueryInterface(uuidof<IMfxRouter>(), ppvArg(router.GetAddressOf()))) &&
        router) {
        // Cut to 80 characters, the length that the readers of the name allow for.
        const std::u16string text = name.str().substr(0, kMaxMapName);
        router->SetName(text.c_str());
    }
    // Taken after the name is set, so that a map just loaded from a preset does not count as
    // modified.
    m_map->TakeEditedFlag();
}

// Notifies the document without the dialog answering its own notice. The flag ends up FALSE
// whatever it was before, so a method that keeps it set over several steps calls Notify directly
// and not this.
void CDrumMapMgrDlg::NotifyDoc(std::int32_t hint) {
    if (!m_doc)
        return;
    m_selfNotify = TRUE;
    m_doc->Notify(nullptr, hint, -1);
    m_selfNotify = FALSE;
}

// ---- Filling the lists -------------------------------------------------------------------------

void CDrumMapMgrDlg::FillMaps() {
    HWND list = ::GetDlgItem(m_hWnd, static_cast<int>(kMapsList));
    if (!list)
        return;
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    CSeqPerProjectHost* host = Host();
    const std::int32_t count = MapCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CMidiOutDev* device = host ? host->GetRouterDevice(i) : nullptr;
        // A map without a device still gets a row, with empty text: the row number is used as the
        // map's number, and a skipped row would shift the ones after it.
        dmdInsert(list, i, device ? CString(device->GetName().c_str()) : CString());
    }
    // The focus set here comes back through OnNotify, where the row equals m_index and is
    // therefore ignored. m_index must hold the wanted map before this method is called.
    if (m_index >= 0)
        dmdFocus(list, m_index);
}

void CDrumMapMgrDlg::FillRows() {
    HWND list = m_rows.m_hWnd;
    if (!list)
        return;
    // The focused row is noted before the list is emptied, for that loses it. Afterwards it is
    // limited to what is left: row 9 of ten rows becomes row 8 when nine remain.
    const int remembered = std::max(0, dmdFocused(list));
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    if (!m_map)
        return;
    std::int32_t count = 0;
    if (FAILED(m_map->GetEntryCount(&count)))
        return;
    for (std::int32_t i = 0; i < count; ++i)
        WriteRow(i, true);
    const int rows = dmdCount(list);
    if (rows > 0)
        dmdFocus(list, std::min(remembered, rows - 1));
}

// Ports count from 0 in the map and from 1 on screen, so port 0 shows as \"1-\" and its name. A
// port outside the present list, negative ones included, gets the text for no port.
CString CDrumMapMgrDlg::PortText(std::int32_t port) const {
    const COutPortEnum ports(Seq());
    if (port >= 0 && port < ports.GetHardwareAndSynthCount()) {
        CString text;
        text.Format(u"%d-%s", port + 1, ports.GetName(port).c_str());
        return text;
    }
    return dmdString(kIdsNoPort);
}

std::int32_t CDrumMapMgrDlg::PortCount() const {
    return COutPortEnum(Seq()).GetHardwareAndSynthCount();
}

// Reads one entry from the map and writes its texts. With insert the row is created by its first
// column, otherwise the existing row is rewritten, which also restores the old texts after a
// refused edit. An entry that cannot be read leaves the list alone.
void CDrumMapMgrDlg::WriteRow(int row, bool insert) {
    HWND list = m_rows.m_hWnd;
    DrumMapKey key;
    DrumMapEntry e;
    if (!list || !m_map || m_map->GetEntryAt(row, &key, &e) != S_OK)
        return;
    const CString inNote = drum_map_mgr::NoteCellText(key.note);
    if (insert)
        dmdInsert(list, row, inNote);
    else
        dmdText(list, row, kColInNote, inNote);
    dmdText(list, row, kColOutNote, drum_map_mgr::NoteCellText(static_cast<int>(e.note)));
    dmdText(list, row, kColName, CString(e.name));
    // The cast brings back -1, the mark for no channel, from the unsigned field. Other channels
    // are stored from 0 and shown from 1: 9 shows as 10.
    const auto channel = static_cast<std::int32_t>(e.channel);
    dmdText(list, row, kColChannel,
            channel == -1 ? dmdString(kIdsNoChannel) : dmdNumber(channel + 1));
    dmdText(list, row, kColPort, PortText(static_cast<std::int32_t>(e.port)));
    dmdText(list, row, kColVelOffset, dmdNumber(e.velocityOffset));
    CString scale;
    scale.Format(u"%d%%", drum_map_mgr::ScalePercent(e.velocityScale));
    dmdText(list, row, kColVelScale, scale);
}

// The bank numbers of the instrument on an output, empty when there is none. GetChoices offers
// them by position and OnChoice turns the position back into a number, so both have to use this
// same list.
std::vector<std::int32_t> CDrumMapMgrDlg::Banks(std::int32_t port, std::int32_t channel) const {
    std::vector<std::int32_t> out;
    CSeq* seq = Seq();
    auto* instrument =
        seq ? dynamic_cast<IInstrument*>(seq->GetChannelInstrument(port, channel)) : nullptr;
    std::int32_t* banks = nullptr;
    int count = 0;
    if (instrument && instrument->GetBanks(&banks, &count) && banks) {
        // Copied out before the array is freed below. The free stands outside the condition, so an
        // array handed over by a call that then failed is released too.
        out.assign(banks, banks + std::max(0, count));
    }
    if (banks)
        CoTaskMemFree(banks);
    return out;
}

// Lists the port and channel pairs the map sends to, with the bank and patch of each from the
// project's destinations. It depends on the entries, so it runs again after edits that can change
// a row's port or channel.
void CDrumMapMgrDlg::FillOutputs() {
    HWND list = m_outputs.m_hWnd;
    if (!list)
        return;
    const int remembered = std::max(0, dmdFocused(list));
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    if (!m_map)
        return;
    ComPtr<IMfxRouter> router;
    if (FAILED(m_map->QueryInterface(uuidof<IMfxRouter>(), ppvArg(router.GetAddressOf()))) ||
        !router)
        return;
    std::int32_t count = 0;
    MfxRouterOutput* outputs = nullptr;
    if (FAILED(router->GetOutputs(&count, &outputs)))
        return;
    CSeqPerProjectHost* host = Host();
    CDestinations* destinations = host ? host->GetDestinations() : nullptr;
    CSeq* seq = Seq();
    const COutPortEnum ports(seq);
    for (std::int32_t k = 0; k < count && outputs; ++k) {
        const MfxRouterOutput& pair = outputs[k];
        CString head;
        // Both numbers are shown from 1: port 0 and channel 9 read as \"1-\", the port's name and
        // \"/ 10\".
        head.Format(u"%d-%s / %d", pair.port + 1, ports.GetName(pair.port).c_str(),
                    pair.channel + 1);
        dmdInsert(list, k, head);
        std::int32_t words[CDestinations::kWords] = {};
        // Leaves the loop instead of returning, so that the array from GetOutputs is still freed.
        // This row keeps its port and channel without bank and patch, and no further rows are
        // added.
        if (!destinations || FAILED(destinations->GetDestination(pair.port, pair.channel, words)))
            break;
        const std::int32_t bank = words[CDestinations::kBank], patch = words[CDestinations::kPatch];
        auto* instrument =
            seq ? dynamic_cast<IInstrument*>(seq->GetChannelInstrument(pair.port, pair.channel))
                : nullptr;
        CWComPtr<CNameList> names =
            instrument ? instrument->GetPatchNames(bank) : CWComPtr<CNameList>();
        // Without the instrument's names the numbers show, so that the values stay visible.
        CString bankText = bank == -1 ? dmdString(kIdsNoBank) : dmdNumber(bank);
        // The number comes first and the list's name after it, as in \"5-\" and the name; a bank
        // whose list has no name shows the number alone.
        if (bank != -1 && names && !names->GetListName().empty())
            bankText += CString(u"-") + CString(names->GetListName().c_str());
        CString patchText = dmdString(kIdsNoPatch);
        if (patch != -1) {
            // A patch can lack a name, as a null or an empty string, even where the bank has a
            // list; its number is shown then.
            const WCHAR* name = names ? names->GetName(patch) : nullptr;
            patchText = name && *name ? CString(name) : dmdNumber(patch);
        }
        dmdText(list, k, 1, bankText);
        dmdText(list, k, 2, patchText);
    }
    if (outputs)
        CoTaskMemFree(outputs);
    const int rows = dmdCount(list);
    if (rows > 0)
        dmdFocus(list, std::min(remembered, rows - 1));
}

void CDrumMapMgrDlg::FillPresetBox() {
    HWND box = ::GetDlgItem(m_hWnd, static_cast<int>(kPresetBox));
    if (!box)
        return;
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    const CDrumMapPresets& presets = GetDrumMapPresets();
    // The presets go in by their own order, because OnLoadPreset and ShowMap use a position in the
    // box as the preset's number without translating it.
    for (int i = 0; i < presets.GetCount(); ++i) {
        CString name;
        if (presets.GetName(i, name))
            ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
}

// ---- Buttons -----------------------------------------------------------------------------------

CString CDrumMapMgrDlg::PresetEditText() const {
    WCHAR text[260] = {};
    ::GetDlgItemTextW(m_hWnd, static_cast<int>(kPresetBox), text, 260);
    return CString(text);
}

// Derives the state of the buttons from the preset box, the map and the focused row. It keeps
// nothing, so it has to be called after the changes to those are complete.
void CDrumMapMgrDlg::UpdateButtons() {
    if (!m_hWnd)
        return;
    // Either is enough: a typed name for a preset yet to be saved, or a chosen entry of the list.
    const bool presetNamed =
        !PresetEditText().IsEmpty() ||
        ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_GETCURSEL, 0, 0) >= 0;
    std::int32_t entries = 0;
    if (m_map)
        m_map->GetEntryCount(&entries);
    auto enable = [this](UINT id, bool on) {
        if (HWND h = ::GetDlgItem(m_hWnd, static_cast<int>(id)))
            ::EnableWindow(h, on);
    };
    enable(kSavePreset, presetNamed);
    enable(kDeletePreset, presetNamed);
    enable(kDeleteMap, m_map != nullptr);
    // A map is full at 128 entries, one for each input note from 0 to 127, so there would be no
    // free note for another row.
    enable(kAddRow, m_map != nullptr && entries < drum_map_mgr::kMaxEntries);
    enable(kDeleteRows, dmdFocused(m_rows.m_hWnd) >= 0);
    enable(kUndo, m_map != nullptr && m_map->IsUndoEmpty() == S_OK);
}

// Shows a yes or no question and returns the button pressed; callers go on only with IDYES. With
// an argument the text serves as a format that takes one string, without one it is shown as it
// stands.
int CDrumMapMgrDlg::Ask(UINT text, UINT caption, const CString& argument) {
    CString message;
    if (argument.IsEmpty())
        message = dmdString(text);
    else
        message.Format(LoadResString(text), argument.GetString());
    return MessageBoxW(m_hWnd, message.GetString(), caption ? LoadResString(caption) : nullptr,
                       MB_YESNO | MB_ICONEXCLAMATION);
}

void CDrumMapMgrDlg::Warn(UINT text, const CString& argument) {
    CString message;
    if (argument.IsEmpty())
        message = dmdString(text);
    else
        message.Format(LoadResString(text), argument.GetString());
    MessageBoxW(m_hWnd, message.GetString(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

void CDrumMapMgrDlg::OnAddRow() {
    if (!m_map)
        return;
    const int focused = dmdFocused(m_rows.m_hWnd);
    int focusedNote = -1;
    DrumMapKey key;
    DrumMapEntry e;
    // The focused row's note is where the search for a free one starts; with no focused row or an
    // unreadable one it stays -1.
    if (focused >= 0 && m_map->GetEntryAt(focused, &key, &e) == S_OK)
        focusedNote = key.note;
    const int row = drum_map_mgr::AddRow(m_map.Get(), focusedNote);
    if (row < 0)
        return;
    // The map keeps its order: the new entry is its last row.
    FillRows();
    // FillRows has just selected the row that was focused before. It is let go first, so that the
    // new row ends up as the only selected one.
    m_rows.DeselectAll();
    dmdFocus(m_rows.m_hWnd, dmdCount(m_rows.m_hWnd) - 1);
    m_selfNotify = TRUE;
    if (m_doc)
        m_doc->Notify(nullptr, kHintEntries, -1);
    FillMaps();
    FillOutputs();
    m_selfNotify = FALSE;
    SetEdited(TRUE);
    UpdateButtons();
}

void CDrumMapMgrDlg::OnDeleteRows() {
    HWND list = m_rows.m_hWnd;
    if (!m_map || !list)
        return;
    // One more than the highest possible row, so that with nothing deleted the limit below picks
    // the last row.
    int lowest = drum_map_mgr::kMaxEntries;
    // From the bottom up, since removing an entry moves the later ones. With rows 2 and 5
    // selected, 5 goes first and 2 still is 2; the other way round, the second one would have
    // moved to 4.
    for (int row = dmdCount(list) - 1; row >= 0; --row) {
        if (!m_rows.IsItemSelected(row))
            continue;
        DrumMapKey key;
        DrumMapEntry e;
        // The list loses its row only after the map has given up the entry, so the two stay in
        // step. A failure ends the loop, and the rows removed before it stay removed.
        if (m_map->GetEntryAt(row, &key, &e) != S_OK || FAILED(m_map->RemoveEntry(&key)))
            break;
        ::SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
        lowest = std::min(lowest, row);
    }
    if (const int left = dmdCount(list); left > 0) {
        m_rows.DeselectAll();
        // The focus goes to the row that moved into the topmost gap, or to the last one: of ten
        // rows with 8 and 9 deleted, eight remain and row 7 gets it.
        dmdFocus(list, std::min(lowest, left - 1));
    }
    FillOutputs();
    m_selfNotify = TRUE;
    if (m_doc)
        m_doc->Notify(nullptr, kHintEntries, -1);
    FillMaps();
    m_selfNotify = FALSE;
    SetEdited(TRUE);
    UpdateButtons();
}

void CDrumMapMgrDlg::OnNewMap() {
    CSeq* seq = Seq();
    if (!seq)
        return;
    CTrack* track = m_doc->GetTrackById(m_doc->GetCurrentTrack());
    // With a current track the map is made from that track, otherwise a plain one is added. The
    // code then takes the last map in the sequence to be the new one.
    const HRESULT hr = track ? seq->CreateDrumMapFromTrack(track) : seq->AddDrumMap();
    if (FAILED(hr))
        return;
    m_index = MapCount() - 1;
    SelectCurrentMap();
    FillOutputs();
    FillRows();
    NotifyDoc(kHintMaps);
    FillMaps();
    UpdateButtons();
}

void CDrumMapMgrDlg::OnDeleteMap() {
    CSeq* seq = Seq();
    if (!seq || m_index < 0 || m_index >= MapCount())
        return;
    if (m_map && m_map->IsEdited() == S_OK &&
        Ask(kIdsDeleteModifiedMap, kIdsQuestionCaption) != IDYES)
        return;
    // The dialog's reference is given up before the sequence removes the map, so no call can reach
    // the removed one through m_map.
    m_map = nullptr;
    seq->RemoveDrumMap(m_index);
    // After the last map of three, index 2 becomes 1; after the only one, 0 becomes -1. In other
    // cases the index stays and now means the map that followed the deleted one.
    if (m_index >= MapCount())
        --m_index;
    SelectCurrentMap();
    FillMaps();
    FillRows();
    FillOutputs();
    m_selfNotify = TRUE;
    if (m_doc) {
        m_doc->Notify(nullptr, kHintMaps, -1);
        m_doc->Notify(nullptr, kHintEntries, -1);
    }
    m_selfNotify = FALSE;
    UpdateButtons();
}

void CDrumMapMgrDlg::OnUndo() {
    if (!m_map)
        return;
    m_map->Undo();
    FillMaps();
    FillRows();
    FillOutputs();
    ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_SETCURSEL,
                          static_cast<WPARAM>(-1), 0);
    UpdateButtons();
    NotifyDoc(kHintEntries);
}

// ---- Presets -----------------------------------------------------------------------------------

void CDrumMapMgrDlg::ClearMuteSolo() {
    m_muteSolo.clear();
    std::int32_t count = 0;
    if (!m_map || FAILED(m_map->GetEntryCount(&count)))
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        DrumMapKey key;
        DrumMapEntry e;
        if (m_map->GetEntryAt(i, &key, &e) != S_OK)
            break;
        if (!e.mute && !e.solo)
            continue;
        // Solo comes first in the pair and mute second; RestoreMuteSolo reads them back in that
        // order. Rows with neither flag are not noted and not touched.
        m_muteSolo[i] = {static_cast<std::int32_t>(e.solo), static_cast<std::int32_t>(e.mute)};
        m_map->SetMute(key, 0);
        m_map->SetSolo(key, 0);
    }
}

void CDrumMapMgrDlg::RestoreMuteSolo() {
    for (const auto& [index, flags] : m_muteSolo) {
        DrumMapKey key;
        DrumMapEntry e;
        if (!m_map || m_map->GetEntryAt(index, &key, &e) != S_OK)
            continue;
        m_map->SetSolo(key, static_cast<std::uint32_t>(flags.first));
        m_map->SetMute(key, static_cast<std::uint32_t>(flags.second));
    }
    // Emptied so that a further call has nothing to put back.
    m_muteSolo.clear();
}

void CDrumMapMgrDlg::OnSavePreset() {
    CSeqPerProjectHost* host = Host();
    if (!m_map || !host)
        return;
    // The edits of the flags are the preset's business only: the map's modified marker and its
    // undo history stay as the user left them.
    const bool wasEdited = m_map->IsEdited() == S_OK;
    // Follows the reading of wasEdited, since changing the flags may itself mark the map as
    // edited.
    ClearMuteSolo();
    // Has to run on the ways out that write nothing, or the map would stay without its mute and
    // solo flags. The edited flag is taken only if it was not set beforehand, so earlier edits
    // still count as unsaved.
    auto restore = [&] {
        RestoreMuteSolo();
        if (!wasEdited)
            m_map->TakeEditedFlag();
    };
    const CString text = PresetEditText();
    CDrumMapPresets& presets = GetDrumMapPresets();
    // A listed name saves over the file it was found as.
    CString path;
    CString name;
    if (const int listed = presets.FindName(text); listed >= 0 && presets.GetPath(listed, path)) {
        name = text;
    } else {
        // A name that is not listed is first made into a file name. When that leaves nothing there
        // is no file to write, and the save ends without a message.
        name = drum_presets::MakePresetFileName(text);
        if (name.IsEmpty()) {
            restore();
            return;
        }
        path = presets.MakePath(name);
    }
    switch (drum_presets::GetTargetState(path)) {
        case drum_presets::TargetState::kReadOnly:
            Warn(kIdsReadOnlyPreset);
            restore();
            return;
        case drum_presets::TargetState::kExists:
            if (Ask(kIdsOverwritePreset, 0, name + CDrumMapPresets::Extension()) != IDYES) {
                restore();
                return;
            }
            break;
        case drum_presets::TargetState::kMissing:
            break;
    }
    // The file holds the preset's name; the marker goes only once it is written.
    ComPtr<IMfxRouter> named;
    m_map->QueryInterface(uuidof<IMfxRouter>(), ppvArg(named.GetAddressOf()));
    WCHAR oldName[kMaxMapName + 2] = {};
    if (named) {
        // The old name is kept for the case that writing fails, because the new one has to be on
        // the map before the file is written.
        named->GetName(oldName);
        oldName[kMaxMapName] = 0;
        named->SetName(name.str().substr(0, kMaxMapName).c_str());
    }
    IUnknown* router = Seq() ? Seq()->GetOutRouter(m_index) : nullptr;
    if (!router || FAILED(drum_presets::WritePresetFile(path, host, router))) {
        // Nothing was written: the map keeps its name and marker, and the user hears why.
        if (named)
            named->SetName(oldName);
        restore();
        Warn(kIdsCannotOpenPreset);
        UpdateCaption();
        FillMaps();
        return;
    }
    // The folder is read again before the box is filled, so that a new file is already among the
    // names and FindName below can find it.
    presets.Scan();
    // The flags go back before the edited flag is taken; the other way round, restoring them could
    // mark the saved map as edited again.
    RestoreMuteSolo();
    m_map->TakeEditedFlag();
    SetEdited(FALSE);
    UpdateCaption();
    FillMaps();
    FillPresetBox();
    const int listed =
        presets.FindName(CDrumMapPresets::DisplayName(name + CDrumMapPresets::Extension()));
    if (listed >= 0)
        ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_SETCURSEL,
                              static_cast<WPARAM>(listed), 0);
    UpdateButtons();
    NotifyDoc(kHintMaps);
}

void CDrumMapMgrDlg::OnLoadPreset() {
    CSeqPerProjectHost* host = Host();
    if (!m_map || !host)
        return;
    // Read at once, since declining the question below clears the choice.
    const int selected = static_cast<int>(
        ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_GETCURSEL, 0, 0));
    // When this notice arrives the box already shows the new choice. If the user declines, the
    // choice is cleared, for the map still has its own contents and not those of that preset.
    if (m_map->IsEdited() == S_OK && Ask(kIdsLoadOverModified, kIdsQuestionCaption) != IDYES) {
        ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_SETCURSEL,
                              static_cast<WPARAM>(-1), 0);
        return;
    }
    const CDrumMapPresets& presets = GetDrumMapPresets();
    CString name, path;
    if (selected < 0 || !presets.GetName(selected, name) || name.IsEmpty() ||
        !presets.GetPath(selected, path))
        return;
    // The state is saved before the file is read: a failed read falls back to it, and without it
    // the load is not even tried.
    if (FAILED(m_map->PushUndoState()))
        return;
    IUnknown* router = Seq() ? Seq()->GetOutRouter(m_index) : nullptr;
    const HRESULT hr =
        router ? drum_presets::ReadPresetFile(path, host, router, m_map.Get()) : E_FAIL;
    if (FAILED(hr)) {
        // The map was put back from its undo state; the lists show it as it is.
        Warn(kIdsCannotOpenPreset);
        ::SendDlgItemMessageW(m_hWnd, static_cast<int>(kPresetBox), CB_SETCURSEL,
                              static_cast<WPARAM>(-1), 0);
        FillRows();
        FillOutputs();
        UpdateButtons();
        NotifyDoc(kHintEntries);
        return;
    }
    SetEdited(FALSE);
    FillRows();
    FillOutputs();
    // Gives the map the preset's name and takes the edited flag, so a fresh load counts as
    // unmodified and ShowMap can find the preset again by that name.
    SetMapName(name);
    FillMaps();
    NotifyDoc(kHintMaps);
    UpdateCaption();
    UpdateButtons();
}

void CDrumMapMgrDlg::OnDeletePreset() {
    if (!m_map)
        return;
    const CString text = PresetEditText();
    if (text.IsEmpty())
        return;
    CDrumMapPresets& presets = GetDrumMapPresets();
    CString path;
    const HRESULT hr = drum_presets::DeletePresetFile(presets, text, &path);
    // A write-protected file is still there, so neither the presets nor the box need reading
    // again.
    if (hr == E_ACCESSDENIED) {
        Warn(kIdsReadOnlyPreset);
        return;
    }
    // Other results than S_OK are reported with the file's path, but the presets are read again
    // all the same, so the box shows what is really on disk.
    if (hr != S_OK)
        Warn(kIdsCannotDeletePreset, path);
    presets.Scan();
    FillPresetBox();
    UpdateButtons();
}

// ---- Commands and keys -------------------------------------------------------------------------

BOOL CDrumMapMgrDlg::PreTranslateMessage(MSG* pMsg) {
    // Modeless: the dialog's own keys (Tab, Enter, Escape) are taken here from the program's loop.
    if (m_hWnd && pMsg && (pMsg->message == WM_KEYDOWN || pMsg->message == WM_CHAR) &&
        (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd))) {
        // The in-place editor of a cell answers its own keys.
        const HWND focus = ::GetFocus();
        const bool inLists = focus == m_rows.m_hWnd || focus == m_outputs.m_hWnd;
        // The combo box's edit field is a child window with its own handle, so the focus is
        // compared through its parent as well.
        const bool inPresetBox =
            focus && (::GetDlgCtrlID(focus) == static_cast<int>(kPresetBox) ||
                      ::GetParent(focus) == ::GetDlgItem(m_hWnd, static_cast<int>(kPresetBox)));
        // An in-place editor sits deeper than a direct child of the dialog, so it fails these
        // tests and its keys go to the base class. IsDialogMessageW would take its Enter and
        // Escape as commands for the dialog.
        if (inLists || inPresetBox || focus == m_hWnd || ::GetParent(focus) == m_hWnd)
            return ::IsDialogMessageW(m_hWnd, pMsg);
    }
    return CGenDialog::PreTranslateMessage(pMsg);
}

BOOL CDrumMapMgrDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (!DocumentAlive()) {
        // The project closed under the window: nothing of it may be touched.
        RequestClose();
        return TRUE;
    }
    // While Shift is held the dialog's buttons and keys do nothing.
    if (dmdKeyDown(VK_SHIFT))
        return TRUE;
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    const HWND focus = ::GetFocus();
    // Enter on a list arrives as IDOK. It is passed on as a double click on the current cell, so
    // it starts an edit instead of closing the window.
    if (id == IDOK && (focus == m_rows.m_hWnd || focus == m_outputs.m_hWnd)) {
        (focus == m_rows.m_hWnd ? m_rows : m_outputs).HandleCellClick(CEIPListCtrl::kReasonDouble);
        return TRUE;
    }
    // Escape in the rows list is swallowed, so it cannot close the manager from there.
    if (id == IDCANCEL && focus == m_rows.m_hWnd)
        return TRUE;
    if (id == kPresetBox) {
        // Choosing an entry loads it at once. Typing or closing the list only changes which
        // buttons make sense.
        if (code == CBN_SELCHANGE)
            OnLoadPreset();
        else if (code == CBN_EDITCHANGE || code == CBN_CLOSEUP)
            UpdateButtons();
        return TRUE;
    }
    if (code == BN_CLICKED) {
        switch (id) {
            case kAddRow:
                OnAddRow();
                return TRUE;
            case kDeleteRows:
                OnDeleteRows();
                return TRUE;
            case kDeleteMap:
                OnDeleteMap();
                return TRUE;
            case kDeletePreset:
                OnDeletePreset();
                return TRUE;
            case kNewMap:
                OnNewMap();
                return TRUE;
            case kSavePreset:
                OnSavePreset();
                return TRUE;
            case kUndo:
                OnUndo();
                return TRUE;
            // Ids without a case, the help button's among them, go on to the base class.
            default:
                break;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CDrumMapMgrDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == kMapsList && header->code == LVN_ITEMCHANGED) {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // Acts only when a row gains the focus and is not the current map. That leaves out the
        // notice of the row losing it, and the one FillMaps causes by focusing the current row
        // again.
        if ((nm->uNewState & LVIS_FOCUSED) && nm->iItem != m_index && nm->iItem >= 0 &&
            nm->iItem < MapCount()) {
            if (!DocumentAlive())
                return TRUE;
            // Set before FillMaps runs: the focus it gives then matches m_index, and this handler
            // does not start over.
            m_index = nm->iItem;
            SelectCurrentMap();
            UpdateCaption();
            FillMaps();
            FillOutputs();
            FillRows();
            UpdateButtons();
        }
        return TRUE;
    }
    if (header && header->idFrom == kRowsList && header->code == LVN_ITEMCHANGED) {
        // The base class gets the notice first. The buttons follow because deleting depends on a
        // focused row.
        const BOOL handled = CGenDialog::OnNotify(wParam, lParam, pResult);
        UpdateButtons();
        return handled;
    }
    return CGenDialog::OnNotify(wParam, lParam, pResult);
}

// ---- The lists' host ---------------------------------------------------------------------------

BOOL CDrumMapMgrDlg::ChangeInNote(int oldNote, int newNote, BOOL* replaced) {
    return drum_map_mgr::ChangeInNote(
        m_map.Get(), oldNote, newNote,
        [this] {
            return MessageBoxW(m_hWnd, LoadResString(drum_map_mgr::kReplaceEntryQuestion), nullptr,
                               MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
        },
        replaced);
}

void CDrumMapMgrDlg::OnCellButton(UINT id, CEIPListCtrl::Cell& cell) {
    if (!m_map || !DocumentAlive())
        return;
    if (id == kRowsList)
        CellAction(cell);
    else if (id == kOutputsList)
        OutputCellAction(cell);
    // The keys go on to the list whose cell was edited.
    CEIPListCtrl& list = id == kRowsList ? m_rows : m_outputs;
    if (list.m_hWnd && ::IsWindowVisible(m_hWnd))
        ::SetFocus(list.m_hWnd);
}

// Edits one cell in place: the entry is read, its value edited within a range, and the result
// stored by the map's setter for that field. A cancelled edit returns at once; a refused one
// rewrites the row from the map, so the old text comes back.
void CDrumMapMgrDlg::CellAction(CEIPListCtrl::Cell& cell) {
    DrumMapKey key;
    DrumMapEntry e;
    if (m_map->GetEntryAt(cell.row, &key, &e) != S_OK)
        return;
    bool refilled = false;
    bool changed = false;
    switch (cell.column) {
        case kColInNote: {
            CPropInt value(key.note, 0, 127);
            if (!m_rows.EditCell(&value, this))
                return;
            BOOL replaced = FALSE;
            if (!ChangeInNote(key.note, value.Get(), &replaced)) {
                WriteRow(cell.row, false);
                return;
            }
            // Replacing took another entry out of the map, so the rows below that one moved up and
            // cell.row may now mean a different entry. The whole list is read again, and the
            // single-row update further down is skipped.
            if (replaced) {
                FillRows();
                refilled = true;
            }
            changed = true;
            break;
        }
        case kColOutNote: {
            CPropInt value(static_cast<std::int32_t>(e.note), 0, 127);
            if (!m_rows.EditCell(&value, this))
                return;
            changed = SUCCEEDED(m_map->SetOutputNote(key, value.Get()));
            break;
        }
        case kColName: {
            CPropText value(CString(e.name), 0x7FFFFFFF);
            if (!m_rows.EditCell(&value, this))
                return;
            m_scratchName = value.Get();
            const std::u16string text = m_scratchName.str().substr(0, kMaxEntryName);
            changed = SUCCEEDED(m_map->SetEntryName(key, text.c_str()));
            break;
        }
        case kColChannel: {
            // Edited as 1 to 16 and stored as 0 to 15, hence the added and the subtracted 1.
            CPropInt value(static_cast<std::int32_t>(e.channel) + 1, 1, 16);
            if (!m_rows.EditCell(&value, this))
                return;
            changed = SUCCEEDED(m_map->SetOutputChannel(key, value.Get() - 1));
            break;
        }
        case kColVelOffset: {
            CPropInt value(e.velocityOffset, -127, 127);
            if (!m_rows.EditCell(&value, this))
                return;
            changed = SUCCEEDED(m_map->SetVelocityOffset(key, value.Get()));
            break;
        }
        case kColVelScale: {
            // Edited as a whole percentage and stored as a factor: 85 becomes 0.85.
            CPropPercent value(drum_map_mgr::ScalePercent(e.velocityScale), 10, 200);
            if (!m_rows.EditCell(&value, this))
                return;
            changed =
                SUCCEEDED(m_map->SetVelocityScale(key, static_cast<float>(value.Get()) * 0.01f));
            break;
        }
        // Ports have no case here: they are picked from a list and arrive through OnChoice.
        default:
            return;
    }
    if (!changed) {
        WriteRow(cell.row, false);
        return;
    }
    m_selfNotify = TRUE;
    if (m_doc)
        m_doc->Notify(nullptr, kHintEntries, -1);
    if (!refilled)
        WriteRow(cell.row, false);
    FillMaps();
    FillOutputs();
    m_selfNotify = FALSE;
    SetEdited(TRUE);
    UpdateButtons();
}

// Finds the port and channel of a row in the outputs list and the destination record behind them.
// The caller's words must have room for kWords values. TRUE means all three are filled in; on
// FALSE they must not be used, even though port and channel may already have been written.
BOOL CDrumMapMgrDlg::OutputRecord(int row, std::int32_t* port, std::int32_t* channel,
                                  std::int32_t* words) const {
    if (!m_map)
        return FALSE;
    ComPtr<IMfxRouter> router;
    if (FAILED(m_map->QueryInterface(uuidof<IMfxRouter>(), ppvArg(router.GetAddressOf()))) ||
        !router)
        return FALSE;
    std::int32_t count = 0;
    MfxRouterOutput* outputs = nullptr;
    if (FAILED(router->GetOutputs(&count, &outputs)))
        return FALSE;
    BOOL found = FALSE;
    if (outputs && row >= 0 && row < count) {
        *port = outputs[row].port;
        *channel = outputs[row].channel;
        CSeqPerProjectHost* host = Host();
        CDestinations* destinations = host ? host->GetDestinations() : nullptr;
        found = destinations && SUCCEEDED(destinations->GetDestination(*port, *channel, words));
    }
    if (outputs)
        CoTaskMemFree(outputs);
    return found;
}

// Stores the complete record. Callers fetch it with OutputRecord, change one word and hand all of
// it back, so the other values of the destination survive.
void CDrumMapMgrDlg::StoreOutputRecord(std::int32_t port, std::int32_t channel,
                                       const std::int32_t* words) {
    CSeqPerProjectHost* host = Host();
    CDestinations* destinations = host ? host->GetDestinations() : nullptr;
    if (!destinations)
        return;
    destinations->SetDestination(port, channel, words);
    FillOutputs();
    FillMaps();
    // The bank and patch reach the device at once.
    destinations->SendPatches();
}

void CDrumMapMgrDlg::OutputCellAction(CEIPListCtrl::Cell& cell) {
    std::int32_t port = 0, channel = 0;
    std::int32_t words[CDestinations::kWords] = {};
    if (!OutputRecord(cell.row, &port, &channel, words))
        return;
    if (cell.column == 1) {
        // -1 means no bank. The upper end is 127 * 128 + 127, the highest number that MIDI's two
        // 7-bit bank values can form.
        CPropInt value(words[CDestinations::kBank], -1, 16383);
        if (!m_outputs.EditCell(&value, this))
            return;
        words[CDestinations::kBank] = value.Get();
    } else if (cell.column == 2) {
        CPropInt value(words[CDestinations::kPatch], -1, 127);
        if (!m_outputs.EditCell(&value, this))
            return;
        words[CDestinations::kPatch] = value.Get();
    } else {
        return;
    }
    StoreOutputRecord(port, channel, words);
    NotifyDoc(kHintEntries);
    SetEdited(TRUE);
}

// Fills the pick list for a cell and marks its present value. The positions must match what
// OnChoice makes of them: for channels and ports the position is the value itself, for banks it is
// a place in Banks, for patches it is one above the patch.
void CDrumMapMgrDlg::GetChoices(UINT id, CEIPListCtrl::Cell& cell, std::vector<CString>& choices) {
    if (!m_map)
        return;
    if (id == kRowsList) {
        DrumMapKey key;
        DrumMapEntry e;
        if (m_map->GetEntryAt(cell.row, &key, &e) != S_OK)
            return;
        if (cell.column == kColChannel) {
            for (int c = 1; c <= 16; ++c)
                choices.push_back(dmdNumber(c));
            // The texts run from 1 to 16 but the position counts from 0, so the stored channel
            // fits as it is: channel 9 marks the text 10.
            cell.selection = static_cast<std::int32_t>(e.channel);
        } else if (cell.column == kColPort) {
            for (std::int32_t p = 0; p < PortCount(); ++p)
                choices.push_back(PortText(p));
            cell.selection = static_cast<std::int32_t>(e.port);
        }
        return;
    }
    if (id != kOutputsList)
        return;
    std::int32_t port = 0, channel = 0;
    std::int32_t words[CDestinations::kWords] = {};
    if (!OutputRecord(cell.row, &port, &channel, words))
        return;
    CSeq* seq = Seq();
    auto* instrument =
        seq ? dynamic_cast<IInstrument*>(seq->GetChannelInstrument(port, channel)) : nullptr;
    if (cell.column == 1) {
        const std::vector<std::int32_t> banks = Banks(port, channel);
        for (std::size_t i = 0; i < banks.size(); ++i) {
            const std::int32_t b = banks[i];
            if (b == -1) {
                choices.push_back(dmdString(kIdsNoBank));
            } else {
                CWComPtr<CNameList> names =
                    instrument ? instrument->GetPatchNames(b) : CWComPtr<CNameList>();
                CString text;
                const std::u16string title = names ? names->GetListName() : std::u16string();
                text.Format(u"%u-%s", static_cast<unsigned>(b), title.c_str());
                choices.push_back(text);
            }
            // A bank that is not in the instrument's list marks nothing, and the cell's selection
            // stays as it came in.
            if (b == words[CDestinations::kBank])
                cell.selection = static_cast<std::int32_t>(i);
        }
    } else if (cell.column == 2) {
        choices.push_back(dmdString(kIdsNoPatch));
        CWComPtr<CNameList> names = instrument
                                        ? instrument->GetPatchNames(words[CDestinations::kBank])
                                        : CWComPtr<CNameList>();
        if (names) {
            for (int p = 0; p < 128; ++p) {
                const WCHAR* name = names->GetName(p);
                choices.push_back(name && *name ? CString(name) : dmdNumber(p));
            }
        }
        // The text for no patch takes position 0, so the patches shift by one: -1 marks position 0
        // and patch 0 marks position 1.
        cell.selection = words[CDestinations::kPatch] + 1;
    }
}

void CDrumMapMgrDlg::OnChoice(UINT id, CEIPListCtrl::Cell& cell) {
    if (!m_map || cell.selection < 0 || !DocumentAlive())
        return;
    if (id == kRowsList) {
        if (cell.column != kColChannel && cell.column != kColPort)
            return;
        // Passed on as the sign to spread the choice over other rows with the same old value. The
        // selected rows are gathered in any case, and ApplyOutputChoice decides whether they
        // count.
        const bool both = dmdKeyDown(VK_CONTROL) && dmdKeyDown(VK_SHIFT);
        std::vector<int> selected;
        for (int r = 0; r < dmdCount(m_rows.m_hWnd); ++r)
            if (m_rows.IsItemSelected(r))
                selected.push_back(r);
        const std::vector<int> changed = drum_map_mgr::ApplyOutputChoice(
            m_map.Get(), cell.row, cell.column, cell.selection, both, selected);
        for (const int r : changed)
            WriteRow(r, false);
        FillOutputs();
    } else if (id == kOutputsList) {
        std::int32_t port = 0, channel = 0;
        std::int32_t words[CDestinations::kWords] = {};
        if (!OutputRecord(cell.row, &port, &channel, words))
            return;
        if (cell.column == 1) {
            const std::vector<std::int32_t> banks = Banks(port, channel);
            // The banks are fetched anew here and may be fewer than when the choices were offered,
            // so the position is checked before it is used.
            if (static_cast<std::size_t>(cell.selection) >= banks.size())
                return;
            words[CDestinations::kBank] = banks[static_cast<std::size_t>(cell.selection)];
        } else if (cell.column == 2) {
            // Undoes the shift made in GetChoices: position 0 is no patch (-1), position 1 is
            // patch 0.
            words[CDestinations::kPatch] = cell.selection - 1;
        } else {
            return;
        }
        StoreOutputRecord(port, channel, words);
    } else {
        return;
    }
    m_selfNotify = TRUE;
    if (m_doc)
        m_doc->Notify(nullptr, kHintEntries, -1);
    FillMaps();
    m_selfNotify = FALSE;
    SetEdited(TRUE);
}

void CDrumMapMgrDlg::OnMoveRow(UINT id, int source, int target) {
    if (id != kRowsList || !m_map || !DocumentAlive())
        return;
    std::int32_t count = 0;
    m_map->GetEntryCount(&count);
    // Dropped below the last row: the entry goes last.
    if (target < 0)
        target = count - 1;
    if (FAILED(m_map->MoveEntry(source, target)))
        return;
    FillRows();
    NotifyDoc(kHintEntries);
    FillMaps();
    SetEdited(TRUE);
}

// Steps the value of the current cell by key, with the same ranges as the cell editors where a
// column has one. When StepValueByKey answers FALSE, for another key or a value already at its
// limit, nothing is stored and no one is notified.
void CDrumMapMgrDlg::OnKeyDown(UINT id, UINT vk, CEIPListCtrl::Cell& cell) {
    if (!m_map || cell.row < 0 || !DocumentAlive())
        return;
    if (id == kOutputsList) {
        std::int32_t port = 0, channel = 0;
        std::int32_t words[CDestinations::kWords] = {};
        if (!OutputRecord(cell.row, &port, &channel, words))
            return;
        if (cell.column == 1) {
            const std::vector<std::int32_t> banks = Banks(port, channel);
            if (banks.empty())
                return;
            const auto at = std::find(banks.begin(), banks.end(), words[CDestinations::kBank]);
            // The keys walk through the positions of the bank list, not through bank numbers. With
            // banks -1, 0 and 5, a plus on bank 0 goes from position 1 to 2 and so to bank 5. A
            // bank that is not listed starts from position 0.
            int position = at == banks.end() ? 0 : static_cast<int>(at - banks.begin());
            if (!drum_map_mgr::StepValueByKey(vk, &position, 0, static_cast<int>(banks.size()) - 1,
                                              1, 10))
                return;
            words[CDestinations::kBank] = banks[static_cast<std::size_t>(position)];
        } else if (cell.column == 2) {
            int patch = words[CDestinations::kPatch];
            // The range starts at -1, so a plus on no patch gives patch 0, and a minus there leads
            // back to none.
            if (!drum_map_mgr::StepValueByKey(vk, &patch, -1, 127, 1, 10))
                return;
            words[CDestinations::kPatch] = patch;
        } else {
            return;
        }
        StoreOutputRecord(port, channel, words);
        NotifyDoc(kHintEntries);
        m_selfNotify = TRUE;
        FillMaps();
        m_selfNotify = FALSE;
        return;
    }
    if (id != kRowsList)
        return;
    DrumMapKey key;
    DrumMapEntry e;
    if (m_map->GetEntryAt(cell.row, &key, &e) != S_OK)
        return;
    int value = 0, min = 0, max = 0, large = 1;
    switch (cell.column) {
        case kColInNote:
            value = key.note;
            max = 127;
            // Twelve semitones, so the large step moves the note by an octave.
            large = 12;
            break;
        case kColOutNote:
            value = static_cast<int>(e.note);
            max = 127;
            large = 12;
            break;
        case kColChannel:
            // Counted from 0 here. A row without a channel has -1, which lies outside the range,
            // so the keys leave it alone.
            value = static_cast<std::int32_t>(e.channel);
            max = 15;
            large = 2;
            break;
        case kColPort:
            value = static_cast<int>(e.port);
            // Without ports the range shrinks to 0 alone instead of ending at -1.
            max = std::max(0, PortCount() - 1);
            large = 1;
            break;
        case kColVelOffset:
            value = e.velocityOffset;
            min = -127;
            max = 127;
            large = 10;
            break;
        case kColVelScale:
            value = drum_map_mgr::ScalePercent(e.velocityScale);
            min = 10;
            max = 200;
            large = 10;
            break;
        default:
            return;
    }
    if (!drum_map_mgr::StepValueByKey(vk, &value, min, max, 1, large))
        return;
    bool refilled = false;
    if (cell.column == kColInNote) {
        BOOL replaced = FALSE;
        // The input note identifies the entry, so it cannot be changed like the other fields: it
        // takes the route that may ask about replacing another entry.
        if (!ChangeInNote(key.note, value, &replaced)) {
            WriteRow(cell.row, false);
            return;
        }
        if (replaced) {
            FillRows();
            refilled = true;
        }
    } else {
        // One field of the record read above is changed and the whole record is stored again, so
        // the other fields keep their values.
        switch (cell.column) {
            case kColOutNote:
                e.note = static_cast<std::uint32_t>(value);
                break;
            case kColChannel:
                e.channel = static_cast<std::uint32_t>(value);
                break;
            case kColPort:
                e.port = static_cast<std::uint32_t>(value);
                break;
            case kColVelOffset:
                e.velocityOffset = value;
                break;
            case kColVelScale:
                // The percentage goes back to a factor: from 1.0 a small step up leads over 100
                // and 101 to 1.01.
                e.velocityScale = static_cast<float>(value) / 100.0f;
                break;
            default:
                break;
        }
        if (FAILED(m_map->SetEntry(&key, &e))) {
            WriteRow(cell.row, false);
            return;
        }
    }
    SetEdited(TRUE);
    if (!refilled)
        WriteRow(cell.row, false);
    FillOutputs();
    NotifyDoc(kHintEntries);
    FillMaps();
    UpdateButtons();
}

// ---- Registration ------------------------------------------------------------------------------

namespace {

// Builds the manager for callers that know only the interfaces. The caller owns the result;
// nullptr is answered when the document is of another class or the window cannot be created, and
// in the second case the half-made dialog is destroyed on return.
class CDrumMapManagerCreator final : public IDrumMapManagerCreator {
public:
    std::unique_ptr<IDrumMapManager> CreateDrumMapManager(IProjectDocument* document,
                                                          std::int32_t mapIndex,
                                                          HWND__* owner) override {
        auto* doc = dynamic_cast<CQuorvaneDoc*>(document);
        CWnd* ownerWnd = owner ? CWnd::FromHandle(owner) : nullptr;
        if (!doc)
            return nullptr;
        auto dialog = std::make_unique<CDrumMapMgrDlg>(doc, mapIndex, ownerWnd);
        if (!dialog->Create(CDrumMapMgrDlg::kTemplate, ownerWnd))
            return nullptr;
        return dialog;
    }
};

}  // namespace

void RegisterDrumMapManager() {
    // Static, because only its address is registered: the object has to outlive this call, and
    // calling again registers the same one.
    static CDrumMapManagerCreator creator;
    SetDrumMapManagerCreator(&creator);
}
