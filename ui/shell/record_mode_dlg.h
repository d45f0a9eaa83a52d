// CRecordModeDlg: the record options of a project: whether recording adds to or replaces what
// is there, loop recording on or off with its start and end (whole ticks, shown as times of the
// project), and whether the takes of a loop recording stay in one track or each get a track
// of their own. The values cross in and out as a Values record; nothing reaches the project
// here. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class ITimePropertyHostProvider;

class CRecordModeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 281;
    static constexpr int kAdd = 1363;
    static constexpr int kReplace = 1364;
    static constexpr int kLoopOn = 1365;
    static constexpr int kLoopStartLabel = 1337;
    static constexpr int kLoopEndLabel = 1338;
    static constexpr int kLoopStart = 1200;
    static constexpr int kLoopEnd = 1201;
    static constexpr int kLoopRecord = 1701;
    static constexpr int kLoopRecordNewTracks = 1702;

    enum ERecordMode : std::int32_t { kModeAdd = 0, kModeReplace = 1 };
    enum ELoopRecord : std::int32_t { kTakesInOneTrack = 0, kTakesOnNewTracks = 1 };

    struct Values {
        ERecordMode recordMode = kModeAdd;
        BOOL loopOn = FALSE;
        // Whole ticks.
        std::int32_t loopStart = 0;
        std::int32_t loopEnd = 0;
        ELoopRecord loopRecord = kTakesInOneTrack;
    };

    CRecordModeDlg(ITimePropertyHostProvider* timeHost, const Values& values, CWnd* pParent);
    ~CRecordModeDlg() override;

    // The values as the dialog holds them (after OK: as the user left them).
    Values GetValues() const;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The two times and their labels are enabled exactly while loop recording is checked.
    void UpdateLoopControls();

private:
    CPropEnum<ERecordMode> m_recordMode;
    CPropBool m_loopOn;
    CPropTime m_loopStart;
    CPropTime m_loopEnd;
    CPropEnum<ELoopRecord> m_loopRecord;
};
