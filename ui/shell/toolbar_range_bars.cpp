/*
 * Runs the bars that show and edit a start and an end time, and sets up the automation and
 * transport bars. CTimePairBar owns the two fields and the flow: an idle pass gets both times from
 * the derived ReadTimes and shows them through a cache per field, and a field command calls the
 * derived EditField and then refreshes. Each EditField runs the in-place editor, makes sure the
 * project is still the same, keeps the range in order and sends out a notification. The loop and
 * record ranges are stored as 48.16 ticks but edited as whole ticks, while the selection is edited
 * as CXTime.
 */
#include "ui/shell/toolbar_range_bars.h"

#include <utility>

#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/xtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/transport_commands.h"

namespace {

constexpr std::int32_t kRangeLatestTick = 0x7FFFFFFF;
constexpr std::int32_t kRangeHintRanges = 1;
constexpr UINT kRangeStrRecordAdd = 17233, kRangeStrRecordReplace = 17231;
constexpr UINT kRangeTipLoopStart = 16471, kRangeTipLoopEnd = 16472, kRangeTipRecordStart = 16474, kRangeTipRecordEnd = 16475,
               kRangeTipSelectStart = 16476, kRangeTipSelectEnd = 16477, kRangeTipRecordMode = 16873;
constexpr int kRangeTab = 9;

// The two halves of a rectangle, a little inside it.
std::pair<RECT, RECT> rangeSplitInHalves(const RECT& r) {
    // Leaves two pixels between the halves: 0 to 100 splits into 0 to 49 and 51 to 100.
    const int middle = (r.left + r.right) / 2;
    return {RECT{r.left, r.top + 1, middle - 1, r.bottom - 1}, RECT{middle + 1, r.top + 1, r.right, r.bottom - 1}};
}

CString rangeString(UINT id) { return CString(resources::loadString(id).c_str()); }

}  // namespace

// ---- CTimePairBar

CTimePairBar::CTimePairBar(const ToolbarServices& services, UINT resource, const FieldLayout& layout)
    : CToolBarFamily(services, resource), m_layout(layout) {
    onCommand(kStartField, [this] { OnFieldCommand(0); });
    onCommand(kEndField, [this] { OnFieldCommand(1); });
}

BOOL CTimePairBar::CreateControls() {
    RECT over{};
    const int chars = IsJapaneseUI() ? m_layout.japaneseChars : m_layout.chars;
    // Both fields lie over this one separator, which carries the start field's id, so the
    // character count covers the pair.
    if (!InsertSeparator(m_layout.position, kStartField, CharsToPixels(chars), &over))
        return FALSE;
    const auto [start, end] = rangeSplitInHalves(over);
    return CreateField(m_fields[0], kStartField, start, u"1:1:000", m_layout.startTip) &&
           CreateField(m_fields[1], kEndField, end, u"1:1:000", m_layout.endTip);
}

void CTimePairBar::UpdateControls() {
    CSeq* seq = GetToolbarSeq();
    // Asked even when there is no project, here and in OnFieldCommand, so FieldsEnabled has to
    // accept null.
    const BOOL enabled = FieldsEnabled(seq);
    std::int64_t times[2] = {0, 0};
    // Without a project, or when ReadTimes declines, the fields keep their last text and only
    // their enabled state follows.
    const BOOL shown = seq && ReadTimes(seq, &times[0], &times[1]);
    for (int i = 0; i < 2; ++i) {
        EnableControl(m_fields[i], enabled);
        if (shown)
            ShowTimeField(m_fields[i], m_caches[i], times[i]);
    }
}

void CTimePairBar::OnFieldCommand(int which) {
    CSeq* seq = GetToolbarSeq();
    if (!FieldsEnabled(seq))
        return;
    int exitKey = 0;
    EditField(seq, which, &exitKey);
    // Tab in the start field leads on to the end field. The project and the enabled state are
    // tested again because the first edit may have outlasted either; exitKey stays 0 if no editor
    // opened.
    if (which == 0 && exitKey == kRangeTab && GetToolbarSeq() == seq && FieldsEnabled(seq)) {
        // The first edit may have pushed the end time along, so the end field is brought up to
        // date before it is edited.
        UpdateControls();
        EditField(seq, 1, &exitKey);
    }
    UpdateControls();
}

// ---- CToolBarLoop

CToolBarLoop::CToolBarLoop(const ToolbarServices& services)
    : CTimePairBar(services, kResource, {kRangeTipLoopStart, kRangeTipLoopEnd, 1, 22, 26}) {}

BOOL CToolBarLoop::ReadTimes(CSeq* seq, std::int64_t* start, std::int64_t* end) {
    const CSeqShuttleProps& range = seq->GetShuttleProps();
    *start = range.from;
    *end = range.thru;
    return TRUE;
}

void CToolBarLoop::EditField(CSeq* seq, int which, int* exitKey) {
    // A copy, so that both ends are settled here before ApplyShuttleProps receives them in one
    // call.
    CSeqShuttleProps range = seq->GetShuttleProps();
    CPropTime time(GetTimeHost(), RoundTicks(which == 0 ? range.from : range.thru), 0, kRangeLatestTick, FALSE);
    // The order of the tests matters: the project may change while the editor is open, so it is
    // compared only after the edit. On a mismatch seq is not used again.
    if (!EditToolbarField(GetField(which), time, exitKey) || !SameProjectAfterEdit(seq))
        return;
    // Widened before multiplying, because a whole tick is 65536 in 48.16: tick 40,000 becomes
    // 2,621,440,000, more than a signed 32-bit value holds.
    const std::int64_t value = static_cast<std::int64_t>(time.Get()) * CSeqShuttleProps::kOneTick;
    if (which == 0) {
        range.from = value;
        // A start at or past the end moves the end to one tick after it: in ticks, start 960 on
        // the range 0 to 480 gives 960 to 961.
        if (range.from >= range.thru)
            range.thru = range.from + CSeqShuttleProps::kOneTick;
    } else {
        range.thru = value;
        if (range.thru < range.from)
            range.from = range.thru;
    }
    if (m_services.commands)
        m_services.commands->ApplyShuttleProps(seq, range);
    m_services.shell->NotifyDocument(seq, kRangeHintRanges, -1);
}

// ---- CToolBarRecord

CToolBarRecord::CToolBarRecord(const ToolbarServices& services)
    : CTimePairBar(services, kResource, {kRangeTipRecordStart, kRangeTipRecordEnd, 0, 22, 26}) {
    SetComboColors(ComboColors::kHollow);
    onControl(CBN_SELCHANGE, kModeCombo, [this] { OnModeChosen(); });
    onControl(CBN_CLOSEUP, kModeCombo, [this] { OnModeClosed(); });
}

BOOL CToolBarRecord::CreateControls() {
    if (!CTimePairBar::CreateControls())
        return FALSE;
    RECT comboAt{};
    // The index counts the separator the base class inserted at 0, so the base controls must be
    // created first. The list is five buttons wide.
    if (!InsertSeparator(4, kModeCombo, 5 * GetButtonSize().cx, &comboAt))
        return FALSE;
    if (!CreateCombo(m_mode, kModeCombo, comboAt, 8, kRangeTipRecordMode))
        return FALSE;
    // The item index doubles as the record mode: add is 0 and replace is 1, so the order of these
    // two calls matters. Each temporary string lives until its SendMessage returns.
    m_mode.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rangeString(kRangeStrRecordAdd).GetString()));
    m_mode.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rangeString(kRangeStrRecordReplace).GetString()));
    return TRUE;
}

void CToolBarRecord::UpdateControls() {
    CTimePairBar::UpdateControls();
    // While the list is open its highlighted item is a choice in progress, and resetting it to the
    // stored mode on an idle pass would take it from the user.
    if (!m_mode.m_hWnd || m_mode.SendMessage(CB_GETDROPPEDSTATE, 0, 0))
        return;
    CSeq* seq = GetToolbarSeq();
    EnableControl(m_mode, seq && !IsPlaying());
    // Item -1 clears the selection when there is no project, and equals what CB_GETCURSEL answers
    // for none. A nonzero mode shows as item 1.
    const int item = !seq ? -1 : seq->GetRecordMode() != 0 ? 1 : 0;
    if (static_cast<int>(m_mode.SendMessage(CB_GETCURSEL, 0, 0)) != item)
        m_mode.SendMessage(CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

// This bar works on the project's loop start and end, whereas CToolBarLoop reads the shuttle
// properties.
BOOL CToolBarRecord::ReadTimes(CSeq* seq, std::int64_t* start, std::int64_t* end) {
    *start = seq->GetLoopStart();
    *end = seq->GetLoopEnd();
    return TRUE;
}

void CToolBarRecord::EditField(CSeq* seq, int which, int* exitKey) {
    CPropTime time(GetTimeHost(), RoundTicks(which == 0 ? seq->GetLoopStart() : seq->GetLoopEnd()), 0, kRangeLatestTick,
                   FALSE);
    if (!EditToolbarField(GetField(which), time, exitKey) || !SameProjectAfterEdit(seq))
        return;
    const std::int64_t value = static_cast<std::int64_t>(time.Get()) * CSeqShuttleProps::kOneTick;
    if (which == 0) {
        seq->SetLoopStart(value);
        // Here the two ends may meet: in ticks, start 1200 on the range 480 to 960 gives 1200 to
        // 1200.
        if (value > seq->GetLoopEnd())
            seq->SetLoopEnd(value);
    } else {
        seq->SetLoopEnd(value);
        if (value < seq->GetLoopStart())
            seq->SetLoopStart(value);
    }
    m_services.shell->NotifyAllDocs(kRangeHintRanges, -1);
}

void CToolBarRecord::OnModeChosen() {
    CSeq* seq = GetToolbarSeq();
    const int item = static_cast<int>(m_mode.SendMessage(CB_GETCURSEL, 0, 0));
    // The list is disabled only on an idle pass, so playback is tested again here. The item test
    // also rejects -1, the answer when nothing is selected.
    if (!seq || IsPlaying() || (item != 0 && item != 1))
        return;
    seq->SetRecordMode(item);
    m_services.shell->SetDocModified(seq);
}

// CBN_CLOSEUP also arrives when the list closes without a new choice, so the keyboard is given
// back here and not in OnModeChosen.
void CToolBarRecord::OnModeClosed() {
    FocusMainWindow();
    m_mode.Invalidate();
}

// ---- CToolBarSelect

CToolBarSelect::CToolBarSelect(const ToolbarServices& services)
    : CTimePairBar(services, kResource, {kRangeTipSelectStart, kRangeTipSelectEnd, 1, 22, 26}) {
    m_bBlackInHighContrast = TRUE;
}

BOOL CToolBarSelect::ReadTimes(CSeq* seq, std::int64_t* start, std::int64_t* end) {
    CXTime from, thru;
    // FALSE makes the base class leave both texts as they are.
    if (!m_services.shell->GetSelectionTimes(seq, &from, &thru))
        return FALSE;
    *start = from.GetTicks64();
    *end = thru.GetTicks64();
    return TRUE;
}

void CToolBarSelect::EditField(CSeq* seq, int which, int* exitKey) {
    ITransportShell* shell = m_services.shell;
    CXTime from, thru;
    // Both ends are read before the edit; the one not being edited goes back with this value
    // unless the order rule below moves it.
    if (!shell->GetSelectionTimes(seq, &from, &thru))
        return;
    CPropXTime time(GetTimeHost(), which == 0 ? from : thru, nullptr, nullptr);
    if (!EditToolbarField(GetField(which), time, exitKey) || !SameProjectAfterEdit(seq))
        return;
    const CXTime value = time.Get();
    // The range stays ordered: a start past the end takes the end along, an end before the
    // start the start.
    if (which == 0) {
        from = value;
        if (value.GetTicks64() > thru.GetTicks64())
            thru = value;
    } else {
        thru = value;
        if (value.GetTicks64() < from.GetTicks64())
            from = value;
    }
    // If the shell does not take the range, the document is not notified.
    if (!shell->SetSelectionTimes(seq, from, thru))
        return;
    if (IProjectDocument* doc = shell->GetProjectDocument(seq))
        doc->NotifySelectionChanged(this);
}

// ---- CToolBarAutomation and CToolBarTransport

CToolBarAutomation::CToolBarAutomation(const ToolbarServices& services) : CToolBarFamily(services, kResource) {
    SetComboColors(ComboColors::kFlatBar);
}

CToolBarTransport::CToolBarTransport(const ToolbarServices& services) : CToolBarFamily(services, kResource) {
    CBitmap bitmap;
    if (bitmap.LoadBitmap(kPlaySelectionFaces)) {
        m_playSelection = ImageList_Create(23, 22, ILC_COLOR32 | ILC_MASK, 5, 0);
        // Magenta pixels become transparent. The image list keeps its own copy of the picture, so
        // the local bitmap may go at the end of the constructor. A negative result means nothing
        // was added, and the empty list is then dropped so that later null tests hold.
        if (m_playSelection && ImageList_AddMasked(m_playSelection, static_cast<HBITMAP>(bitmap.m_hObject),
                                                   RGB(255, 0, 255)) < 0) {
            ImageList_Destroy(m_playSelection);
            m_playSelection = nullptr;
        }
    }
}

CToolBarTransport::~CToolBarTransport() {
    if (m_playSelection)
        ImageList_Destroy(m_playSelection);
}

// Null for the other buttons, and for the play button too when play-selection is off or its faces
// could not be added.
HIMAGELIST CToolBarTransport::GetButtonImageList(int index) {
    if (index == kPlayButton && m_services.shell && m_services.shell->IsPlaySelection())
        return m_playSelection;
    return nullptr;
}

void CToolBarTransport::UpdateControls() {
    // The && yields 0 or 1, so it compares exactly with the stored flag, and the button is
    // repainted only when the state flips instead of on each idle pass.
    const BOOL playSelection = m_services.shell && m_services.shell->IsPlaySelection();
    if (playSelection == m_bShowsPlaySelection)
        return;
    m_bShowsPlaySelection = playSelection;
    RepaintButton(kPlayButton, TRUE);
}
