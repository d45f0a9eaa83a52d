// CNoteNameListDlg: chooses where the piano roll's keyboard takes its note names from: the
// instrument assigned to the track (mode 0) or one of the named note-name lists (mode 1, picked
// in the list box). The caller presets the mode and the chosen list and reads both after OK.
// The instruments button opens the instrument assignments for the track's port and channel.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/wcom_ptr.h"
#include "midi/instruments/name_list.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CNoteNameListDlg : public CGenDialog {
public:
    enum EMode : std::int32_t { kInstrumentNames = 0, kNamedList = 1 };
    static constexpr UINT kTemplate = 265;
    enum : int {
        kInstrumentRadio = 1285,
        kListRadio = 1286,
        kListCombo = 1287,
        kOldNote = 1288,
        kInstrumentsButton = 428
    };

    CNoteNameListDlg(std::int32_t port, std::int32_t channel, CWnd* parent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropEnum<EMode> m_mode{kInstrumentNames, kInstrumentNames, kNamedList};
    // Preset by the caller; after OK the named list picked (kept when no list matches the text).
    CWComPtr<CNameList> m_chosen;
    std::int32_t m_port;
    std::int32_t m_channel;

private:
    void enableForMode(bool namedList);
};
