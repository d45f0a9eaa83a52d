/*
 * Edits event filter records in a property page and runs the modal sheet that holds such pages.
 * Data passes through two stages: LoadRecord converts a record into the property set the controls
 * are bound to, and UpdateData carries the set to the window. On the way back, DoDataExchange
 * fills the set from the controls and StoreRecord converts it into the record. A record must be
 * attached first, because both conversions return at once without one. The record is edited in
 * place, so a save reaches the filter table directly. Once the sheet is confirmed, its pages turn
 * their filters into script lines.
 */
#include "ui/views/midi/evt_filt_page.h"

#include <algorithm>
#include <memory>

#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "platform/system/text.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/event_filters.h"
#include "ui/commands/script_args.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/framework/props/pitch_str.h"

namespace {

// Last tick on the record's own scale, which counts 960 for one project timebase: 4 * 960 - 1.
constexpr std::int32_t kMaxTick = 3839;

bool IsKeyRange(int r) {
    return r == kRangeNoteKey || r == kRangeKeyAftKey;
}
// Meaningful only after IsKeyRange has said yes, since any other range would also land in slot 1.
int KeySlot(int r) {
    return r == kRangeNoteKey ? 0 : 1;
}

// The ranges of each kind whose controls follow the kind's switch.
struct KindRanges {
    int filterSwitch;
    std::vector<int> ranges;
};
const KindRanges kKindRanges[] = {
    {kFiltNote, {kRangeNoteKey, kRangeNoteVel, kRangeNoteDur}},
    {kFiltKeyAft, {kRangeKeyAftKey, kRangeKeyAftPressure}},
    {kFiltControl, {kRangeCtrlNumber, kRangeCtrlValue}},
    {kFiltPatch, {kRangePatch, kRangeBank}},
    {kFiltChanAft, {kRangeChanAft}},
    {kFiltWheel, {kRangeWheel}},
    {kFiltRpn, {kRangeRpnNumber, kRangeRpnValue}},
    {kFiltNrpn, {kRangeNrpnNumber, kRangeNrpnValue}},
};

// The main kinds' boxes: a click stores the set and refreshes the states.
constexpr int kMainKindBoxes[] = {1506, 1516, 1523, 1530, 1537, 1544, 1551, 1555};

// Pulls the value into its limits before building the property, so a record value of 0 for a beat
// range of 1 to 4 is shown as 1.
CPropInt IntProp(std::int32_t value, std::int32_t min, std::int32_t max) {
    return CPropInt(std::clamp(value, min, max), min, max);
}

}  // namespace

const int CEvtFiltPropPage::kSwitchIds[kFiltSwitchCount] = {
    1506, 1516, 1523, 1544, 1551, 1555, 1560, 1561, 1562,
    1563, 1559, 1564, 1565, 1566, 1567, 1575, 1530, 1537,
};

// Rows are indexed by range number. A 0 in the exclude column means there is no such box: nothing
// is bound, and StoreRecord leaves that range's exclude flag as it was.
const CEvtFiltPropPage::RangeIds CEvtFiltPropPage::kRangeIds[kFiltRangeCount] = {
    {1507, 1508, 1509}, {1510, 1511, 1512}, {1513, 1514, 1515}, {1517, 1518, 1519},
    {1520, 1521, 1522}, {1524, 1525, 1526}, {1527, 1528, 1529}, {1548, 1549, 1550},
    {1552, 1553, 1554}, {1556, 1557, 1558}, {0, 1568, 1569},    {0, 1570, 1571},
    {0, 1572, 1573},    {1545, 1546, 1547}, {1531, 1532, 1533}, {1534, 1535, 1536},
    {1538, 1539, 1540}, {1541, 1542, 1543},
};

// Starts with the bounds at their widest. The limits given here matter later as well: the default
// case of LoadRecord reads them back instead of stating its own. Entries are in range order; those
// of the two key ranges are placeholders, because keys live in keyLow and keyHigh.
EventFilterProps::EventFilterProps()
    : keyLow{CPropPitch(0, 0, 0, 127), CPropPitch(0, 0, 0, 127)},
      keyHigh{CPropPitch(127, 0, 0, 127), CPropPitch(127, 0, 0, 127)},
      low{IntProp(0, 0, 127),       IntProp(0, 0, 127),   IntProp(0, 0, 2147483647), IntProp(0, 0, 127),
          IntProp(0, 0, 127),       IntProp(0, 0, 127),   IntProp(0, 0, 127),        IntProp(0, 0, 127),
          IntProp(0, 0, 127),       IntProp(-8192, -8192, 8191), IntProp(1, 1, 16),  IntProp(1, 1, 99),
          IntProp(0, 0, kMaxTick),  IntProp(-1, -1, 16383), IntProp(0, 0, 16383),    IntProp(0, 0, 16383),
          IntProp(0, 0, 16383),     IntProp(0, 0, 16383)},
      high{IntProp(127, 0, 127),    IntProp(127, 0, 127), IntProp(2147483647, 0, 2147483647), IntProp(127, 0, 127),
           IntProp(127, 0, 127),    IntProp(127, 0, 127), IntProp(127, 0, 127),      IntProp(127, 0, 127),
           IntProp(127, 0, 127),    IntProp(8191, -8192, 8191), IntProp(16, 1, 16),  IntProp(99, 1, 99),
           IntProp(kMaxTick, 0, kMaxTick), IntProp(16383, -1, 16383), IntProp(16383, 0, 16383),
           IntProp(16383, 0, 16383), IntProp(16383, 0, 16383), IntProp(16383, 0, 16383)} {}

EventFilterProps& GetEventFilterProps() {
    static EventFilterProps props;
    return props;
}

// Ties the controls to the property set, not to the record, so the set must outlive the page. With
// a null set nothing is bound, and loading and storing do nothing.
CEvtFiltPropPage::CEvtFiltPropPage(CSeq* seq, EventFilterProps* props, int index)
    : CGenPropertyPage(kTemplate, 0), m_seq(seq), m_props(props), m_index(index) {
    if (!m_props)
        return;
    for (int s = 0; s < kFiltSwitchCount; ++s)
        BindProperty(kSwitchIds[s], &m_props->kinds[s]);
    for (int r = 0; r < kFiltRangeCount; ++r) {
        const RangeIds& ids = kRangeIds[r];
        if (ids.exclude)
            BindProperty(ids.exclude, &m_props->exclude[r]);
        if (IsKeyRange(r)) {
            BindProperty(ids.low, &m_props->keyLow[KeySlot(r)]);
            BindProperty(ids.high, &m_props->keyHigh[KeySlot(r)]);
        } else {
            BindProperty(ids.low, &m_props->low[r]);
            BindProperty(ids.high, &m_props->high[r]);
        }
    }
}

// The record stays owned by the filter table. FreeEventFilters would leave m_record dangling until
// this is called again.
bool CEvtFiltPropPage::AttachFilter() {
    m_record = GetEventFilter(m_index);
    return m_record != nullptr;
}

// The result is above zero in every case, which StoreRecord needs because it divides by it.
std::int32_t CEvtFiltPropPage::Timebase() const {
    const std::int32_t tb = m_seq ? m_seq->GetTimebase() : 960;
    return tb > 0 ? tb : 960;
}

void CEvtFiltPropPage::LoadRecord() {
    if (!m_record || !m_props)
        return;
    EVENT_FILTER& f = *m_record;
    EventFilterProps& p = *m_props;
    for (int s = 0; s < kFiltSwitchCount; ++s)
        p.kinds[s] = CPropBool(f.kinds[s] != 0);
    const std::int32_t beats =
        GetMaxBeatsPerMeasure(m_seq ? m_seq->GetMeterMap() : nullptr);
    const std::int32_t tb = Timebase();
    // Scales a stored tick to the project's timebase, rounding down: at timebase 480, 3839 becomes
    // 1919. The 64-bit parameter keeps the product from overflowing.
    const auto shownTick = [tb](std::int64_t stored) {
        return static_cast<std::int32_t>(stored * tb / 960);
    };
    for (int r = 0; r < kFiltRangeCount; ++r) {
        const FILTER_RANGE& range = f.ranges[r];
        p.exclude[r] = CPropBool(range.exclude != 0);
        const auto lo = static_cast<std::int32_t>(range.low);
        const auto hi = static_cast<std::int32_t>(range.high);
        switch (r) {
            case kRangeNoteKey:
            case kRangeKeyAftKey:
                // The low word holds the key in its low byte and the chosen spelling in the byte
                // above, so both go to the pitch property.
                p.keyLow[KeySlot(r)] = CPropPitch(lo & 0xFFFF, m_keySignature, 0, 127);
                p.keyHigh[KeySlot(r)] = CPropPitch(hi & 0xFFFF, m_keySignature, 0, 127);
                break;
            // Stored banks are one higher than shown, which leaves room for "no bank": stored 0
            // shows as -1, and 16384 as 16383.
            case kRangeBank:
                p.low[r] = IntProp(lo - 1, -1, 16383);
                p.high[r] = IntProp(hi - 1, -1, 16383);
                break;
            case kRangeWheel:
                // Stored 8192 is the wheel's rest position and shows as 0.
                p.low[r] = IntProp(lo - 8192, -8192, 8191);
                p.high[r] = IntProp(hi - 8192, -8192, 8191);
                break;
            case kRangeChannel:
                p.low[r] = IntProp(lo + 1, 1, 16);
                p.high[r] = IntProp(hi + 1, 1, 16);
                break;
            case kRangeBeat:
                // Every load shows the widest beat range, and the record takes it.
                p.low[r] = IntProp(lo, 1, beats);
                p.high[r] = IntProp(beats, 1, beats);
                f.ranges[r] = FILTER_RANGE{1, static_cast<std::uint32_t>(beats), range.exclude};
                break;
            case kRangeTick:
                p.low[r] = IntProp(shownTick(lo), 0, shownTick(kMaxTick));
                p.high[r] = IntProp(shownTick(kMaxTick), 0, shownTick(kMaxTick));
                f.ranges[r] = FILTER_RANGE{0, static_cast<std::uint32_t>(kMaxTick), range.exclude};
                break;
            // Works from the unsigned high bound. A value such as 4294967295 is -1 in hi and would
            // be clamped to 0; capped first, it shows as 2147483647.
            case kRangeNoteDur:
                p.low[r] = IntProp(lo, 0, 2147483647);
                p.high[r] = IntProp(static_cast<std::int32_t>(std::min<std::uint32_t>(range.high, 2147483647u)), 0,
                                    2147483647);
                break;
            // The remaining ranges need no conversion and keep the limits their property already
            // has.
            default: {
                std::int32_t mn = 0, mx = 0;
                p.low[r].GetMinMax(&mn, &mx);
                p.low[r] = IntProp(lo, mn, mx);
                p.high[r] = IntProp(hi, mn, mx);
                break;
            }
        }
    }
    // Before the window exists only the set is filled.
    if (m_hWnd)
        UpdateData(FALSE);
}

// Undoes the conversions of LoadRecord, so a change to an offset or scale in one needs the same
// change in the other.
void CEvtFiltPropPage::StoreRecord() {
    if (!m_record || !m_props)
        return;
    EVENT_FILTER& f = *m_record;
    EventFilterProps& p = *m_props;
    for (int s = 0; s < kFiltSwitchCount; ++s)
        f.kinds[s] = p.kinds[s].Get() ? 1 : 0;
    const std::int64_t tb = Timebase();
    for (int r = 0; r < kFiltRangeCount; ++r) {
        FILTER_RANGE& range = f.ranges[r];
        if (kRangeIds[r].exclude)
            range.exclude = p.exclude[r].Get() ? 1 : 0;
        // Signed 64-bit values hold the negative wheel and bank numbers and the tick products
        // until the offsets are applied.
        std::int64_t lo = 0, hi = 0;
        if (IsKeyRange(r)) {
            lo = p.keyLow[KeySlot(r)].Get();
            hi = p.keyHigh[KeySlot(r)].Get();
        } else {
            lo = p.low[r].Get();
            hi = p.high[r].Get();
        }
        switch (r) {
            case kRangeBank: lo += 1; hi += 1; break;
            case kRangeWheel: lo += 8192; hi += 8192; break;
            case kRangeChannel: lo -= 1; hi -= 1; break;
            // One shown tick may cover several record ticks, so the high bound is the start of the
            // next shown tick less one. At timebase 480, 1919 gives 1920 * 960 / 480 - 1 = 3839;
            // converting 1919 directly would give 3838 and lose the last tick.
            case kRangeTick:
                lo = lo * 960 / tb;
                hi = static_cast<std::int64_t>(static_cast<std::uint16_t>(hi + 1)) * 960 / tb - 1;
                break;
            default: break;
        }
        range.low = static_cast<std::uint32_t>(lo);
        range.high = static_cast<std::uint32_t>(hi);
    }
}

// The range controls follow their kind's switch even for filter 2, whose switches are disabled but
// still readable. The channel controls are not touched here.
void CEvtFiltPropPage::UpdateControlStates(bool fromProps) {
    if (!m_hWnd)
        return;
    auto on = [&](int s) {
        if (fromProps)
            return m_props && m_props->kinds[s].Get() != FALSE;
        return ::IsDlgButtonChecked(m_hWnd, kSwitchIds[s]) == BST_CHECKED;
    };
    auto enable = [&](int id, bool yes) {
        if (id)
            ::EnableWindow(::GetDlgItem(m_hWnd, id), yes ? TRUE : FALSE);
    };
    const bool target = m_index == 2;
    for (const KindRanges& k : kKindRanges) {
        const bool kindOn = on(k.filterSwitch);
        for (int r : k.ranges) {
            enable(kRangeIds[r].exclude, kindOn && !target);
            enable(kRangeIds[r].low, kindOn);
            enable(kRangeIds[r].high, kindOn);
        }
    }
    for (int s = 0; s < kFiltSwitchCount; ++s)
        enable(kSwitchIds[s], !target);
    // The low and high controls of the beat and tick ranges.
    for (int id : {1570, 1571, 1572, 1573})
        enable(id, !target);
    enable(kResetNone, !target);
}

BOOL CEvtFiltPropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    if (m_index < 0 || m_index > 2 || !AttachFilter())
        return FALSE;
    // Must be settled before LoadRecord, which builds the pitch properties with it. The first
    // meter entry supplies the key; without one it stays 0.
    m_keySignature = 0;
    if (m_seq && m_seq->GetMeterMap() && m_seq->GetMeterMap()->GetEntryCount() > 0)
        m_keySignature = m_seq->GetMeterMap()->GetEntry(0)->key;
    LoadRecord();
    UpdateControlStates(true);
    if (m_index == 2) {
        ::SetFocus(::GetDlgItem(m_hWnd, kRangeIds[kRangeNoteKey].high));
        ::SetFocus(::GetDlgItem(m_hWnd, kRangeIds[kRangeNoteKey].low));
        // FALSE tells the dialog manager that the focus has been set here and must be left alone.
        return FALSE;
    }
    return TRUE;
}

// The base call comes first because it moves the values between controls and set. Storing before
// it would write the previous values into the record.
void CEvtFiltPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (pDX && pDX->m_bSaveAndValidate)
        StoreRecord();
    else
        UpdateControlStates(false);
}

BOOL CEvtFiltPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (id == kResetNone) {
        // Passing 0 switches every kind off and puts the ranges back to their defaults.
        if (m_index != 2 && m_record) {
            ResetEventFilter(m_record, 0);
            LoadRecord();
            UpdateControlStates(true);
        }
        return TRUE;
    }
    if (id == kResetAll) {
        if (m_record) {
            // Filter 2 passes -1, which resets its ranges but leaves the kind switches, since the
            // user cannot change those on this page.
            ResetEventFilter(m_record, m_index == 2 ? -1 : 1);
            LoadRecord();
            UpdateControlStates(true);
        }
        return TRUE;
    }
    if (std::find(std::begin(kMainKindBoxes), std::end(kMainKindBoxes), id) != std::end(kMainKindBoxes)) {
        CGenPropertyPage::OnCommand(wParam, lParam);
        // Saves the whole page, not just the clicked box, so edits made in other fields survive a
        // later reload from the record.
        UpdateData(TRUE);
        UpdateControlStates(false);
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// Looks the record up again, and returns no lines if there is none. It reads the record and not
// the controls, so the page must have been saved before.
std::vector<std::u16string> CEvtFiltPropPage::WriteFilterScript() {
    if (!AttachFilter())
        return {};
    EVENT_FILTER& f = *m_record;
    if (m_index == 2) {
        // A one-key target keeps the spelling the key has in the page's key signature.
        for (int r : {kRangeNoteKey, kRangeKeyAftKey}) {
            FILTER_RANGE& range = f.ranges[r];
            // Skips real ranges and keys that already carry a spelling in bits 8 to 15.
            if (range.low != range.high || ((range.low >> 8) & 0xFF) != 0)
                continue;
            const auto key = static_cast<std::int32_t>(range.low & 0x7F);
            const std::uint32_t spelling = NoteToSpelling(key, m_keySignature, 0) & 0x7FFF;
            std::int32_t choice = 0;
            SpellingToNote(spelling, 7, &choice);
            // The search upwards found no alternative, so the other direction is tried. If that
            // gives 0 too, the spelling byte stays 0.
            if (choice == 0)
                SpellingToNote(spelling, -7, &choice);
            // The choice goes into the byte above the key as a signed byte: for key 61 (0x3D), a
            // choice of 1 gives 0x13D and -1 gives 0xFF3D. KeyPasses cuts this byte off, so
            // matching is unaffected.
            const std::uint32_t bits = static_cast<std::uint32_t>(choice & 0xFF) << 8;
            range.low = (range.low & ~0xFF00u) | bits;
            range.high = (range.high & ~0xFF00u) | bits;
        }
    }
    std::vector<std::u16string> lines = EventFilterScriptLines(m_index, f);
    for (const std::u16string& line : lines)
        RecordScriptText(u"%s", line.c_str());
    return lines;
}

BOOL RunEventFilterSheet(CSeq* seq, const std::vector<int>& indices) {
    // Declared before the sheet so that it is destroyed after it; the sheet is given plain
    // pointers to these pages.
    std::vector<std::unique_ptr<CEvtFiltPropPage>> pages;
    CGenPropertySheet sheet(nullptr, nullptr, 0);
    for (int index : indices) {
        pages.push_back(std::make_unique<CEvtFiltPropPage>(seq, &GetEventFilterProps(), index));
        sheet.AddPage(pages.back().get());
    }
    if (sheet.DoModal() != IDOK)
        return FALSE;
    for (auto& page : pages)
        page->WriteFilterScript();
    return TRUE;
}

namespace {

class CProgramEventFilters final : public IEventFilters {
public:
    BOOL EventMatchesFilter(std::int32_t index, const CEvent* event) override {
        // The leading :: picks the global function. Without it the member would call itself.
        return ::EventMatchesFilter(index, event) ? TRUE : FALSE;
    }
    BOOL RunSelectionFilterSheet(IProjectDocument* document) override {
        // Opens filter 0. With no document the page falls back to a timebase of 960, key signature
        // 0 and one beat.
        return RunEventFilterSheet(document ? document->GetSeq() : nullptr, {0});
    }
};

}  // namespace

void RegisterEventFilterSheet() {
    // Static because only its address is registered, and that must stay valid after this function
    // returns.
    static CProgramEventFilters filters;
    SetEventFilters(&filters);
}
