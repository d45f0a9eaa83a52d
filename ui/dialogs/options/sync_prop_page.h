// CSyncPropPage: what a project sends to other equipment while it plays: MIDI clock (with Start
// instead of Continue, and a song position pointer followed by a wait of 54 ms steps) and MIDI
// time code, each to the ticked MIDI output ports of its list, and the SMPTE frame format of the
// time code, which the clock page shows too (the last page left decides it). The sheet fills
// the values before the run and reads them after OK. A list takes at most 64 ports: a further
// tick is taken back with a beep. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/check_list_box.h"
#include "ui/dialogs/options/clock_prop_page.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CSyncPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 762;
    static constexpr int kSendClock = 1133, kSendStart = 1134, kSendSongPosition = 1135, kSongPositionDelay = 1136,
                         kSendMtc = 1137;
    static constexpr int kClockPorts = 2197, kMtcPorts = 2198, kFormat = 2199, kDelayUnit = 2200,
                         kFormatLabel = 2202;
    // The combo's items, in format order.
    static constexpr UINT kFormatNames[6] = {17250, 17251, 17252, 17253, 17254, 17255};
    static constexpr std::size_t kMaxPorts = 64;

    CSyncPropPage();

    // The clock page's format, which this page's choice is copied into (null: none).
    void SetClockFormat(CPropEnum<ESmpteFormat>* clockFormat) { m_clockFormat = clockFormat; }

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The selected combo item: the SMPTE format, -1 for none.
    std::int32_t m_format = -1;
    CPropBool m_sendClock;
    CPropBool m_sendStart;
    CPropBool m_sendSongPosition;
    CPropInt m_songPositionDelay{0, 0, 0x7FFFFFFF};
    CPropBool m_sendMtc;
    // Output port indices, in list order; at most 64 each.
    std::vector<std::uint8_t> m_clockPorts;
    std::vector<std::uint8_t> m_mtcPorts;

private:
    void FillPortList(CCheckListBox& list, const std::vector<std::uint8_t>& ticked);
    static void ReadPortList(CCheckListBox& list, std::vector<std::uint8_t>* ports);
    void UpdateEnabling();
    // With its switch on, a list with nothing ticked gets its first row ticked.
    void EnsureOnePort(CCheckListBox& list);
    // A tick beyond the 64th is taken back; `known` holds the rows' ticks as last seen.
    static void LimitTicks(CCheckListBox& list, std::vector<int>* known);

    CPropEnum<ESmpteFormat>* m_clockFormat = nullptr;
    CCheckListBox m_clockList;
    CCheckListBox m_mtcList;
    std::vector<int> m_clockTicks;
    std::vector<int> m_mtcTicks;
};
