// CCmdInsertTime: opens a gap of a chosen length at a chosen time and pushes what lies behind it
// later: the clips and events of the tracks (a clip that straddles the time is cut in two
// there), and by choice the markers, the meter changes and the tempo changes. A gap longer than
// the tick range is refused. CInsertTimeDlg: its options. SplitEnvelopeShapeAt: cuts one
// envelope shape at a time. User-interface thread only.
#pragma once

#include <cstdint>

#include "model/time/xtime.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class CSeq;
class ITimePropertyHostProvider;

// Cuts shape `index` of an envelope stream at `time` (absolute): 1 when it was cut.
int SplitEnvelopeShapeAt(CStream* stream, std::int32_t index, const CXTime& time, void* none);

class CCmdInsertTimeProps {
public:
    enum Units : std::int32_t { kMeasures = 0, kTicks = 1, kSeconds = 2, kFrames = 3 };

    explicit CCmdInsertTimeProps(ITimePropertyHostProvider* host);

    CPropXTime at;
    CPropInt amount{0, 0, 2147483647};
    CPropEnum<Units> units{kMeasures, kMeasures, kFrames};
    CPropBool events{TRUE};
    CPropBool markers{FALSE};
    CPropBool meter{FALSE};
    CPropBool tempo{FALSE};
};

class CInsertTimeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 503;
    static constexpr int kAt = 1019, kAmount = 1060, kUnits = 1061, kEvents = 1007, kMarkers = 1010,
                         kMeter = 1009, kTempo = 1420;

    explicit CInsertTimeDlg(CCmdInsertTimeProps* options);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CCmdInsertTimeProps* m_options;
};

class CCmdInsertTime : public CCommand,
                       public IForEachStream,
                       public ISelectionMapVisitor,
                       public CCmdInsertTimeProps {
public:
    static constexpr std::uint32_t kCommandId = 33055;
    static constexpr UINT kLockedMarkerQuestion = 17006;

    explicit CCmdInsertTime(ITimePropertyHostProvider* host);

    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

    // One stream behind the time: moved, or cut at the time (0 go on, 2 stop).
    int Visit(CSelection* selection, CStream* stream) override;
    // One marker of the range.
    int Visit(CSelection* selection, int index) override;

    // The dialog's starting choices for the selection (markers, meter and tempo on when every
    // track counts as selected or nothing is), then at := Now, amount 1, measures.
    void SetDialogDefaults(CSelection* selection);
    void SetAt(const CXTime& time);
    void SetAmount(std::int32_t amount, Units units);
    void SetMoveLockedMarkers(BOOL move) { m_moveLockedMarkers = move; }
    // The gap of the last run in ticks.
    std::int64_t GetLengthTicks() const { return m_lengthTicks; }

private:
    // The gap in whole ticks from amount and units; false for a unit outside 0..3 or a gap that
    // does not fit the tick range behind at.
    bool ComputeLength(CSeq* seq);
    // The stream's offset moves by the gap, taken in the offset's form.
    void MoveOffset(CStream* stream);

    ITimePropertyHostProvider* m_host;
    CXTime m_length;
    CXTime m_end;
    std::int64_t m_lengthTicks = 0;
    BOOL m_moveLockedMarkers = FALSE;
};
