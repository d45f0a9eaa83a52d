/*
 * Shows settings of the toolbar project in combos and fields and writes the user's choices back.
 * Updates fetch the project and its maps afresh, so the controls follow a change of project.
 * Handlers go the other way: they check that the project can take the change, write it, then tell
 * the shell. The tempo bar also keeps the state of a running edit, because its steps reach the
 * project while the editor is still open and are folded into one undoable change at the end.
 */
#include "ui/shell/toolbar_setting_bars.h"

#include "foundation/threads/seq_edit_guard.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/shell/transport_commands.h"

namespace {

constexpr UINT kSetTipMarkers = 16473, kSetTipKey = 18340, kSetTipCountIn = 16951, kSetTipTempo = 16478, kSetTipFormat = 33045;
constexpr UINT kSetStrUnnamedMarker = 17648;
constexpr std::int32_t kSetHintMarkers = 1, kSetHintTempo = 2;
// In hundredths of a beat per minute, so the steps are 1 and 10 beats per minute.
constexpr std::int32_t kSetTempoSmallStep = 100, kSetTempoLargeStep = 1000;
constexpr int kSetSmpteFormats = 6;

CString settingString(UINT id) { return CString(resources::loadString(id).c_str()); }

// The handle test allows the question before the combo exists; the answer is then FALSE.
BOOL settingDroppedDown(CComboBoxCD& combo) { return combo.m_hWnd && combo.SendMessage(CB_GETDROPPEDSTATE, 0, 0) != 0; }

int settingComboCount(CComboBoxCD& combo) { return static_cast<int>(combo.SendMessage(CB_GETCOUNT, 0, 0)); }
int settingComboSelection(CComboBoxCD& combo) { return static_cast<int>(combo.SendMessage(CB_GETCURSEL, 0, 0)); }

// Updates call this over and over, so the message is sent only on a difference. Item -1 clears the
// selection and equals what CB_GETCURSEL returns when nothing is selected.
void settingSelectItem(CComboBoxCD& combo, int item) {
    if (settingComboSelection(combo) != item)
        combo.SendMessage(CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

void settingAddItem(CComboBoxCD& combo, const CString& text, LPARAM data) {
    // The returned position is where the item landed, or negative on failure; the data is attached
    // only to an item that was really added.
    const LRESULT at = combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    if (at >= 0)
        combo.SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(at), data);
}

}  // namespace

// The index is the key plus one: key -1 is "None" at 0, key 0 is A at 1 and key 11 is G# at 12.
// Callers convert by adding or subtracting one.
const std::array<CString, 13>& GetKeyNames() {
    static const std::array<CString, 13> names{u"None", u"A", u"A#", u"B", u"C", u"C#", u"D",
                                               u"D#",   u"E", u"F",  u"F#", u"G", u"G#"};
    return names;
}

// ---- CToolBarMarkers

CToolBarMarkers::CToolBarMarkers(const ToolbarServices& services) : CToolBarFamily(services, kResource) {
    onControl(CBN_SELCHANGE, kMarkerCombo, [this] { OnMarkerChosen(); });
    onControl(CBN_SELCHANGE, kKeyCombo, [this] { OnKeyChosen(); });
    // The close notification comes whether or not an item was picked, so the keyboard leaves the
    // bar in both cases.
    for (UINT id : {kMarkerCombo, kKeyCombo})
        onControl(CBN_CLOSEUP, id, [] { FocusMainWindow(); });
    onMessage(WM_CTLCOLORSTATIC, [this](WPARAM dc, LPARAM) -> LRESULT {
        return OnCtlColorStatic(reinterpret_cast<HDC>(dc));
    });
}

// The marker combo goes before the first button and the key combo at the end, where GetCount()
// already includes the first separator. The marker list stays empty here and is filled by the
// first update that finds a project.
BOOL CToolBarMarkers::CreateControls() {
    const int button = GetButtonSize().cx;
    RECT at{};
    // The order of the two calls matters: InsertSeparator fills the rectangle that CreateCombo
    // then uses.
    if (!InsertSeparator(0, kMarkerCombo, 6 * button, &at) ||
        !CreateCombo(m_markers, kMarkerCombo, at, 16, kSetTipMarkers, WS_VSCROLL))
        return FALSE;
    if (!InsertSeparator(GetCount(), kKeyCombo, 3 * button, &at) ||
        !CreateCombo(m_keys, kKeyCombo, at, 16, kSetTipKey, WS_VSCROLL))
        return FALSE;
    FillKeyList();
    return TRUE;
}

// Item positions must keep the order of the names, since selecting and reading a key both work
// from the position.
void CToolBarMarkers::FillKeyList() {
    m_keys.SendMessage(CB_RESETCONTENT, 0, 0);
    for (std::size_t key = 0; key < GetKeyNames().size(); ++key)
        settingAddItem(m_keys, GetKeyNames()[key], static_cast<LPARAM>(key));
}

void CToolBarMarkers::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CToolBarFamily::OnUpdateCmdUI(target, disableIfNoHandler);
    UpdateLists();
}

// Runs at each UI update, so it compares before it changes anything. A list that is dropped down
// keeps its enabled state and its selection, so the user's browsing is not disturbed.
void CToolBarMarkers::UpdateLists() {
    if (!m_markers.m_hWnd || !m_keys.m_hWnd)
        return;
    CSeq* seq = GetToolbarSeq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    // 1.
    for (CComboBoxCD* combo : {&m_markers, &m_keys})
        if (!settingDroppedDown(*combo))
            EnableControl(*combo, map != nullptr);
    // 2.
    if (!map) {
        for (CComboBoxCD* combo : {&m_markers, &m_keys}) {
            // The count test empties each list once instead of at every update. Step 4 fills the
            // key list again when a project is back.
            if (settingComboCount(*combo) > 0) {
                combo->SendMessage(CB_RESETCONTENT, 0, 0);
                combo->Invalidate();
            }
        }
        return;
    }
    // 3.
    if (settingComboCount(m_markers) != map->GetCount() || m_bRebuild || m_nChangeCount != map->GetChangeCount())
        RebuildMarkerList(seq);
    // 4.
    if (settingComboCount(m_keys) != static_cast<int>(GetKeyNames().size()))
        FillKeyList();
    // 5. The marker at or before the now time (none before the first marker).
    if (!settingDroppedDown(m_markers)) {
        int item = -1;
        if (map->GetCount() > 0) {
            const std::int64_t now = seq->GetNowTicks();
            // The found marker's time is still checked against the now time. If the lookup answers
            // with a first marker at tick 1920 while the now time is 0, the item goes back to -1
            // and nothing is selected.
            item = map->FindMarkerAtOrBefore(now);
            if (map->GetMarkerTicks(*map->GetMarker(item)) > now)
                item = -1;
        }
        settingSelectItem(m_markers, item);
        const CString name = item >= 0 ? map->GetMarker(item)->name : CString();
        // The selected item can stay the same while its marker is renamed, so the name decides
        // about the repaint.
        if (name != m_lastName) {
            m_lastName = name;
            m_markers.Invalidate();
        }
    }
    // 6.
    if (!settingDroppedDown(m_keys))
        settingSelectItem(m_keys, map->GetProjectPitch() + 1);
    // 7.
    m_nChangeCount = map->GetChangeCount();
}

// Called when the item count or the map's change count differs from what was last seen, or when a
// hint asked for it. The selection is lost with the old items; the caller sets it again unless the
// list is open.
void CToolBarMarkers::RebuildMarkerList(CSeq* seq) {
    CMarkerMap* map = seq->GetMarkerMap();
    m_markers.SendMessage(WM_SETREDRAW, FALSE, 0);
    m_markers.SendMessage(CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < map->GetCount(); ++i) {
        const CMarker& marker = *map->GetMarker(i);
        CString text = marker.name.IsEmpty() ? settingString(kSetStrUnnamedMarker) : marker.name;
        // Only pitches 0 to 11 get a suffix: a marker "Verse" with pitch 3 takes name 4 and reads
        // "Verse (C)".
        if (marker.pitch >= 0 && marker.pitch < 12)
            text += CString(u" (") + GetKeyNames()[static_cast<std::size_t>(marker.pitch) + 1] + CString(u")");
        // The item data carries the marker's index in the map, which OnMarkerChosen reads back.
        settingAddItem(m_markers, text, i);
    }
    // Turning redraw on again does not paint what changed in the meantime, hence the Invalidate
    // after it.
    m_markers.SendMessage(WM_SETREDRAW, TRUE, 0);
    m_markers.Invalidate();
    m_bRebuild = FALSE;
}

// The rebuild hint only sets a flag and needs no window, so it is kept even if it comes before the
// bar is created.
void CToolBarMarkers::OnBarHook(int hint, int, int) {
    if (hint == kHintRebuild)
        m_bRebuild = TRUE;
    else if (hint == kHintRepaint && m_hWnd)
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CToolBarMarkers::OnMarkerChosen() {
    CSeq* seq = GetToolbarSeq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    // A list whose count differs from the map's is out of step, and its indices could name other
    // markers; the choice is then ignored.
    if (!map || IsRecording() || settingComboCount(m_markers) != map->GetCount())
        return;
    const int item = settingComboSelection(m_markers);
    if (item < 0)
        return;
    const LRESULT index = m_markers.SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(item), 0);
    const CMarker* marker = map->GetMarker(static_cast<int>(index));
    if (!marker)
        return;
    const std::int64_t ticks = map->GetMarkerTicks(*marker);
    // Lives to the end of the function, so it spans both the move of the now time and the shell
    // call.
    CTransportPauser pause(seq);
    // The current time is read only for its converter, which the new time made from the marker's
    // ticks has to share.
    CXTime now;
    seq->GetNow(&now);
    seq->SetNow(CXTime(now.GetConverter(), ticks));
    m_services.shell->SetDocAuxTime(seq, ticks);
}

void CToolBarMarkers::OnKeyChosen() {
    CSeq* seq = GetToolbarSeq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    const int item = settingComboSelection(m_keys);
    if (!map || item < 0)
        return;
    // Reverses the offset of the list: item 0 ("None") stores -1 and item 4 (C) stores 3.
    map->SetProjectPitch(item - 1);
    // A project setting: the project is to be saved.
    m_services.shell->SetDocModified(seq);
}

LRESULT CToolBarMarkers::OnCtlColorStatic(HDC dc) {
    SetTextColor(dc, GetColorFromTable(kColorValueText));
    SetBkColor(dc, kTextBack);
    // The hollow brush leaves the control's background unfilled; kTextBack shows only behind the
    // characters. A stock object must not be deleted.
    return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
}

LRESULT CToolBarMarkers::OnCtlColorEdit(HDC dc, HWND) { return OnCtlColorStatic(dc); }

// ---- CSingleFieldBar

CSingleFieldBar::CSingleFieldBar(const ToolbarServices& services, UINT resource, const FieldLayout& layout)
    : CToolBarFamily(services, resource), m_layout(layout) {
    onCommand(layout.id, [this] { OnEdit(); });
}

// The field is one pixel lower at the top and higher at the bottom than its separator. The
// rectangle is valid only after InsertSeparator succeeds, which the && ensures.
BOOL CSingleFieldBar::CreateControls() {
    RECT at{};
    const int chars = IsJapaneseUI() ? m_layout.japaneseChars : m_layout.chars;
    return InsertSeparator(0, m_layout.id, CharsToPixels(chars), &at) &&
           CreateField(m_field, m_layout.id, RECT{at.left, at.top + 1, at.right, at.bottom - 1}, m_layout.initialText,
                       m_layout.tip);
}

// ---- CToolBarMetronome

CToolBarMetronome::CToolBarMetronome(const ToolbarServices& services)
    : CSingleFieldBar(services, kResource, {kCountInField, 6, 7, u"0", kSetTipCountIn}) {}

// Without a metronome the field is disabled but keeps its last text. The value is formatted with
// the same range as OnEdit uses.
void CToolBarMetronome::UpdateControls() {
    CSeq* seq = GetToolbarSeq();
    CMetronome* metronome = seq ? seq->GetMetronome() : nullptr;
    EnableControl(m_field, metronome && !IsPlaying());
    if (metronome)
        SetControlText(m_field, CPropInt(metronome->m_countInLength, 0, kMaxCountIn).Format());
}

void CToolBarMetronome::OnEdit() {
    CSeq* seq = GetToolbarSeq();
    CMetronome* metronome = seq ? seq->GetMetronome() : nullptr;
    if (!metronome)
        return;
    CPropInt value(metronome->m_countInLength, 0, kMaxCountIn);
    int exitKey = 0;
    // The user may switch projects while the editor is open. The metronome pointer belongs to the
    // project the edit began on, so the value is then dropped.
    if (!EditToolbarField(m_field, value, &exitKey) || GetToolbarSeq() != seq)
        return;
    // Stored before the shell is told, because the shell calls receive only the project and not
    // the value.
    metronome->m_countInLength = value.Get();
    m_services.shell->SetDocModified(seq);
    m_services.shell->ApplyDocMetronome(seq);
    UpdateControls();
}

// ---- CToolBarTempo

CToolBarTempo::CToolBarTempo(const ToolbarServices& services)
    : CSingleFieldBar(services, kResource, {kTempoField, 10, 12, u"", kSetTipTempo}) {
    m_bEditorNotifiesSteps = TRUE;
    // The message parameters are ignored: the stepped value is read from the editor's text. This
    // runs while OnEdit is still waiting for the editor to finish.
    onMessage(WM_VSCROLL, [this](WPARAM, LPARAM) -> LRESULT {
        OnEditorStep();
        return 0;
    });
}

// The text is set only when the tempo differs from the last one shown. That starts at -1, outside
// the tempo range, so the first entry found is displayed.
void CToolBarTempo::UpdateControls() {
    CSeq* seq = GetToolbarSeq();
    EnableControl(m_field, seq != nullptr);
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    const CTempoEntry* entry = map ? map->GetEntry(map->FindEntryByTick(seq->GetNowWholeTicks())) : nullptr;
    if (!entry || entry->tempo == m_nLastShown)
        return;
    m_nLastShown = entry->tempo;
    SetControlText(m_field,
                   CPropIntFix100(entry->tempo, kMinTempo, kMaxTempo, kSetTempoSmallStep, kSetTempoLargeStep).Format());
}

// The entry's index, a copy of it and the now time are taken before the editor opens, so live
// steps and the final change go to the entry the edit began on, even if the now time moves on. A
// set m_pEditSeq marks a running edit and refuses a second one.
void CToolBarTempo::OnEdit() {
    CSeq* seq = GetToolbarSeq();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map || IsRecording() || m_pEditSeq)
        return;
    // 1.
    m_nEditNow = seq->GetNowTicks();
    m_nEntry = map->FindEntryByTick(seq->GetNowWholeTicks());
    const CTempoEntry* entry = map->GetEntry(m_nEntry);
    if (!entry)
        return;
    m_entry = *entry;
    m_pEditSeq = seq;
    m_nLastApplied = m_entry.tempo;
    m_bLiveApplied = FALSE;
    CPropIntFix100 value(m_entry.tempo, kMinTempo, kMaxTempo, kSetTempoSmallStep, kSetTempoLargeStep);
    m_pEditProp = &value;
    // 2. to 4.
    int exitKey = 0;
    const BOOL committed = EditToolbarField(m_field, value, &exitKey);
    // The property is a local of this function, so the pointer is cleared as soon as the editor
    // returns and no late step can reach it.
    m_pEditProp = nullptr;
    if (GetToolbarSeq() == seq) {
        if (committed)
            ApplyFinal(value.Get());
        else if (m_bLiveApplied)
            ApplyFinal(m_nLastApplied);  // a cancelled edit keeps what the spin arrows set
    }
    // Cleared only now, because ApplyFinal takes its project from here.
    m_pEditSeq = nullptr;
    UpdateControls();
}

void CToolBarTempo::OnEditorStep() {
    CCellPropEditCtrl* editor = GetActiveEditor();
    if (!editor || !m_pEditProp || !m_pEditSeq || IsRecording() || GetToolbarSeq() != m_pEditSeq)
        return;
    CString text;
    editor->GetWindowText(text);
    // Text that does not parse, such as a half-typed number, and a value already applied are both
    // skipped, so repeated notifications cause no further writes.
    if (!m_pEditProp->Parse(text.GetString()) || m_pEditProp->Get() == m_nLastApplied)
        return;
    ApplyLive(m_pEditProp->Get());
}

void CToolBarTempo::ApplyLive(std::int32_t tempo) {
    // Starts from the copy taken when the edit began, so the tempo is the one member that changes.
    CTempoEntry entry = m_entry;
    entry.tempo = tempo;
    {
        CSeqEditGuard guard(m_pEditSeq, 0);
        // On failure the last applied value stays as it was, so the same tempo can be tried again
        // at the next step.
        if (!m_pEditSeq->GetTempoMap()->SetEntry(m_nEntry, entry, m_pEditSeq))
            return;
    }
    m_nLastApplied = tempo;
    m_bLiveApplied = TRUE;
    m_services.shell->NotifyDocument(m_pEditSeq, kSetHintTempo, m_nEditNow);
}

// An edit from 12000 stepped live to 12300 is first set back to 12000, and CModifyTempo then makes
// the recorded change from 12000 to 12300. Without the first part the undo step would start from a
// live value.
void CToolBarTempo::ApplyFinal(std::int32_t tempo) {
    CSeq* seq = m_pEditSeq;
    if (m_bLiveApplied) {
        // The live steps leave no undo steps: the entry goes back to where the edit began, and
        // the one undoable change below takes it to the final value.
        CSeqEditGuard guard(seq, 0);
        seq->GetTempoMap()->SetEntry(m_nEntry, m_entry, seq);
    }
    // Stepping to 12300 and back to 12000 needs no undo step, but the document saw live changes
    // and is still notified.
    BOOL changed = m_bLiveApplied;
    if (tempo != m_entry.tempo) {
        CTempoEntry entry = m_entry;
        entry.tempo = tempo;
        // Execute stands left of the || so that it runs even when changed is already TRUE.
        changed = CModifyTempo::Execute(seq, m_nEntry, entry, this, kUndoName) || changed;
    }
    m_nLastApplied = tempo;
    m_bLiveApplied = FALSE;
    if (changed)
        m_services.shell->NotifyDocument(seq, kSetHintTempo, m_nEditNow);
}

// ---- CToolBarSync

CToolBarSync::CToolBarSync(const ToolbarServices& services) : CToolBarFamily(services, kResource) {
    onControl(CBN_SELCHANGE, kFormatCombo, [this] { OnFormatChosen(); });
    onControl(CBN_CLOSEUP, kFormatCombo, [this] { OnClosed(); });
}

BOOL CToolBarSync::CreateControls() {
    RECT at{};
    const int width = CharsToPixels(IsJapaneseUI() ? 12 : 11) + 8;
    if (!InsertSeparator(4, kFormatCombo, width, &at) || !CreateCombo(m_formats, kFormatCombo, at, 10, kSetTipFormat))
        return FALSE;
    // The position in the list is the SMPTE format number written to the tempo map, so the order
    // and the count must agree with kSetSmpteFormats and the map's formats.
    for (LPCWSTR text : {u"24", u"25", u"30 DF", u"30 ND", u"29.97 DF", u"29.97 ND"})
        m_formats.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    return TRUE;
}

void CToolBarSync::UpdateControls() {
    // An open list is left alone, so its selection does not jump back while the user is choosing.
    if (!m_formats.m_hWnd || settingDroppedDown(m_formats))
        return;
    CSeq* seq = GetToolbarSeq();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    EnableControl(m_formats, map && !IsPlaying());
    settingSelectItem(m_formats, map ? static_cast<int>(map->GetSmpteFormat()) : -1);
}

void CToolBarSync::OnFormatChosen() {
    CSeq* seq = GetToolbarSeq();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    const int item = settingComboSelection(m_formats);
    // Playing is tested again here because UpdateControls does not disable a list that is already
    // open when playback starts.
    if (!map || IsPlaying() || item < 0 || item >= kSetSmpteFormats)
        return;
    // Read before the format changes: the rescaling needs the old rate as well as the new one.
    const double oldRate = map->GetFrameRate();
    map->SetSmpteFormat(static_cast<std::uint32_t>(item));
    if (CMarkerMap* markers = seq->GetMarkerMap()) {
        const std::int32_t offset = map->GetSmpteOffset();
        // The same offset goes in twice, so the markers are rescaled for a change of rate only.
        markers->RescaleSmpteMarkers(oldRate, map->GetFrameRate(), offset, offset);
    }
    m_services.shell->NotifyDocument(seq, kSetHintMarkers, -1);
}

void CToolBarSync::OnClosed() {
    FocusMainWindow();
    m_formats.Invalidate();
}
