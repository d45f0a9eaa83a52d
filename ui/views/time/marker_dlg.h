// CMarkerDlg: edits one marker: its name, its time, whether it is locked to SMPTE time, and its
// pitch (none, or a pitch class counted from A). Checking the lock box shows the same time as
// SMPTE, clearing it as measure:beat:tick. EditMarkerDialog runs it for a marker record and
// writes the result back on OK; the caller then adds or replaces the marker with undo.
// SetNowFromMarker moves a project's now time to a marker's time. UI thread only.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"

class CMarkerMap;
class CSeq;
class ITimePropertyHostProvider;
struct CMarker;

class CMarkerDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 258;
    enum : int { kName = 1044, kLocked = 1277, kTime = 1019, kPitch = 2016 };
    // The pitch list's first entry, for no pitch.
    static constexpr UINT kNoPitchText = 17317;
    // Display formats of the time: measure:beat:tick, and SMPTE for a locked marker.
    static constexpr std::int32_t kMbtFormat = 0;
    static constexpr std::int32_t kSmpteFormat = 2;

    CMarkerDlg(ITimePropertyHostProvider* host, CMarkerMap* map, const CMarker& marker, CWnd* parent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropText m_name;
    CPropBool m_locked;
    CPropXTime m_time;
    // 0 no pitch, 1..12 the pitch classes 0..11.
    std::int32_t m_pitchIndex;

private:
    void LookUpPitch();
};

// Runs the dialog for the record; on OK stores the name, lock, pitch and time into it (TRUE).
// Cancel leaves the record as it was (FALSE).
BOOL EditMarkerDialog(CMarkerMap* map, CMarker* marker, ITimePropertyHostProvider* host, CWnd* parent = nullptr);

// Moves the project's now time to a 48.16 time.
HRESULT SetNowFromMarker(CSeq* seq, std::int64_t uticks);
