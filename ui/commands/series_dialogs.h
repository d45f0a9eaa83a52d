// The settings of the insert-series-of-controllers command with their dialog, and the dialog of
// the tempo view's insert-series-of-tempos command. Both are property-bound dialogs over values
// the caller owns; OK leaves the edited values in them, Cancel gives the bound values back. In
// the controllers dialog a change of the controller kind swaps in the values last used with that
// kind and the names the instrument of the selected track offers for it; a controller number
// that is out of range, or that names nothing and is no number, is refused with a beep.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>

#include "midi/instruments/name_list.h"
#include "foundation/containers/wcom_ptr.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class CInstrument;
class CTrkEvtSelection;
class ITimePropertyHostProvider;

// The kinds of controller the insert-series-of-controllers command writes.
enum class EInsertControllerType : std::int32_t { kWheel = 0, kController = 1, kRpn = 2, kNrpn = 3 };

// The command's settings record.
struct CInsertControllersSettings {
    explicit CInsertControllersSettings(ITimePropertyHostProvider* times = nullptr);

    CPropTime from;
    CPropTime thru;
    CPropInt controller;
    CPropInt channel;
    CPropInt startValue;
    CPropInt endValue;
    CPropEnum<EInsertControllerType> type;
    // The kind whose values the start and end value hold.
    std::int32_t lastType = 1;
    // The start and end values last used with each kind.
    std::array<std::int32_t, 4> startByType{};
    std::array<std::int32_t, 4> endByType{};
};

class CSeriesOfControllersDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 237;
    static constexpr int kWheel = 1193;
    static constexpr int kController = 1152;
    static constexpr int kRpn = 1194;
    static constexpr int kNrpn = 1195;
    static constexpr int kNumber = 1196;
    static constexpr int kChannel = 1197;
    static constexpr int kStart = 1198;
    static constexpr int kEnd = 1199;
    static constexpr int kFrom = 1200;
    static constexpr int kThru = 1201;

    CSeriesOfControllersDlg(CTrkEvtSelection* selection, CInsertControllersSettings* settings, CWnd* pParent = nullptr);
    ~CSeriesOfControllersDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    // Refills the number box and the value ranges for the kind the settings hold.
    void UpdateForType();
    CInstrument* GetInstrument() const { return m_instrument; }

private:
    // The instrument of the first selected track that plays a port (the current track when no
    // track is selected), else the default instrument.
    CInstrument* ChooseInstrument() const;
    // The number the box's text gives for the kind; FALSE when it names nothing and is no number.
    BOOL NumberOfText(const CString& text, std::int32_t* number) const;
    std::int32_t HighestNumber() const;

    CTrkEvtSelection* m_selection;
    CInsertControllersSettings* m_settings;
    CInstrument* m_instrument = nullptr;
    CWComPtr<CNameList> m_names;
};

class CSeriesOfTemposDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 294;
    static constexpr int kFrom = 1200;
    static constexpr int kThru = 1201;
    static constexpr int kStartTempo = 1198;
    static constexpr int kEndTempo = 1199;
    static constexpr int kStep = 1424;
    static constexpr int kFlag = 1229;

    CSeriesOfTemposDlg(CPropTime* from, CPropTime* thru, CPropIntFix100* startTempo, CPropIntFix100* endTempo,
                       CPropIntFix100* step, CPropBool* flag, CWnd* pParent);

    // The flag's check box is unchecked and hidden: the flag reads false after OK.
    BOOL OnInitDialog() override;
};
