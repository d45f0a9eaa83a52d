// CCmdFitToTime: makes the selected range end at a new time, either by scaling the tempo map
// over the range (tempo mode) or by moving and stretching the selected events and clips about
// From (events mode). CFitToTimeDlg: its dialog. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>

#include "model/time/xtime.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class CSeq;
class ITimePropertyHostProvider;

class CFitToTimeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 2413;
    static constexpr int kNewEnd = 1226, kFitTempo = 1227, kFitEvents = 1228, kStretch = 1229, kMethod = 1926,
                         kShift = 1061, kFrom = 1200, kThru = 1201, kToggleFormat = 466;
    static constexpr int kAudioControls[] = {kMethod, kShift, 2310, 2309, 2308};
    static constexpr UINT kMethodTexts[] = {16250, 16251};
    enum Fit : std::int32_t { kTempo = 0, kEvents = 1 };

    CFitToTimeDlg(ITimePropertyHostProvider* host, CSelection* selection);
    ~CFitToTimeDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    // The format the next dialog starts with (2 SMPTE, 0 measure:beat:tick).
    static std::int32_t GetLastFormat();

    CPropXTime m_newEnd;
    CPropEnum<Fit> m_fit{kEvents, kTempo, kEvents};
    CPropBool m_stretch{FALSE};
    std::int32_t m_method = 2;
    CPropDouble m_shift{0.0, -2.0, 2.0};

private:
    void UpdateAudioControls();
    void ShowRange();

    CSelection* m_selection;
};

// Visit receives the selection, the stream and, in one overload, an index, so whatever else the
// fit needs during a walk has to travel in members.
class CCmdFitToTime : public CCommand, public IForEachEvent, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32872;

    explicit CCmdFitToTime(ITimePropertyHostProvider* host);

    CString GetScriptName() override { return u"EditFitToTime40"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

    // The overload with an index answers the event walk, the one below the stream walk.
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CStream* stream) override;

    void SetNewEnd(const CXTime& end);
    void SetEventsMode(BOOL events) { m_eventsMode = CPropBool(events); }
    const CXTime& GetNewEnd() const { return m_newEnd.Get(); }
    BOOL IsEventsMode() const { return m_eventsMode.Get(); }

private:
    BOOL FitTempos(CSeq* seq);
    // t' = From + trunc((t - From) x r), on 48.16 ticks.
    std::int64_t Scaled(std::int64_t uticks) const;

    ITimePropertyHostProvider* m_host;
    CPropXTime m_newEnd;
    // Starts in tempo mode, unlike the dialog's m_fit, which starts at kEvents, so the two cannot
    // be assumed to agree until one is copied to the other.
    CPropBool m_eventsMode{FALSE};
    CPropBool m_stretchAudio{FALSE};
    CXTime m_from;
    CXTime m_thru;
    CXTime m_oldLength;
    CXTime m_newLength;
    CPropInt m_audioMethod{0, INT32_MIN, INT32_MAX};
    CPropDouble m_audioShift{1.0, -2.0, 2.0};
    std::int32_t m_pass = 0;
    // 1.0 is neutral and leaves times where they are. For Thru to land on the new end the ratio
    // has to be new length over old length: 1920 ticks fitted to 2880 give 1.5. An empty range has
    // no such ratio.
    double m_ratio = 1.0;
    struct ClipRecord {
        std::int64_t offset, start, end;
    };
    // Keyed by address, so a stream has at most one record. The map does not own the streams, and
    // an entry means something only while its stream lives.
    std::map<CStream*, ClipRecord> m_clips;
};
