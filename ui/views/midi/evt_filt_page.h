// The event-filter page: edits one of the program's three filters inside a property sheet.
// The values it shows are the program-wide EventFilterProps (the duration range in the beats
// and ticks of the project its caller bound them to); loading a record converts bank,
// wheel and channel to the forms the user knows (bank and wheel centred, channels from 1) and
// shows the beat and tick ranges at their widest. Filter 2 (the interpolate target) edits only
// value ranges: its kind switches, beat and tick and the reset-to-none button are disabled.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/commands/event_filter_props.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/views/midi/evt_filter.h"

class CSeq;

static_assert(kEventFilterKindCount == kFiltSwitchCount && kEventFilterRangeCount == kFiltRangeCount &&
              kEventFilterDurationRange == kRangeNoteDur && kEventFilterNoteKeyRange == kRangeNoteKey &&
              kEventFilterKeyAftKeyRange == kRangeKeyAftKey,
              "the shared settings follow the filter record");

class CEvtFiltPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 351;
    static constexpr int kResetNone = 1330, kResetAll = 1574;
    // The control of each switch, in the record's order.
    static const int kSwitchIds[kFiltSwitchCount];
    // Per range: the exclude box (0 for none), low and high controls.
    struct RangeIds {
        int exclude, low, high;
    };
    static const RangeIds kRangeIds[kFiltRangeCount];

    CEvtFiltPropPage(CSeq* seq, EventFilterProps* props, int index);

    void SetFilterIndex(int index) { m_index = index; }
    int GetFilterIndex() const { return m_index; }
    bool AttachFilter();
    // Finishes the target's key spellings and hands the filter's script lines to the macro
    // recorder; the lines written.
    std::vector<std::u16string> WriteFilterScript();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The record into the set, and the set into the record.
    void LoadRecord();
    void StoreRecord();
    // fromProps: the switches as the set holds them (after a reset), else as the boxes show.
    void UpdateControlStates(bool fromProps);

private:
    std::int32_t Timebase() const;

    CSeq* m_seq;
    EventFilterProps* m_props;
    EVENT_FILTER* m_record = nullptr;
    int m_index;
    std::int32_t m_keySignature = 0;
};

// Runs, modally, one sheet with a page for each filter index given in turn; TRUE when it was
// confirmed (the filters' script lines have then been recorded).
BOOL RunEventFilterSheet(CSeq* seq, const std::vector<int>& indices);
// The program's filters as the selection reaches them.
void RegisterEventFilterSheet();
