// CCmdSplitClips: cuts every selected clip in two at one or more split points, each piece a
// clip of its own on the same track. The points come from one rule: one given time, every N
// measures from a start measure, every marker, or every gap of at least N whole empty measures.
// MIDI clips split destructively (each piece keeps its own events) or non-destructively (both
// pieces keep all events, only the windows change); audio and looped clips always split
// non-destructively. The options live for the program's run, so the dialog reopens with them;
// the clips pane's split tool calls SplitAt, which uses a private set of options for one call.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "model/time/xtime.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class CSeq;
class ITimePropertyHostProvider;

class CCmdSplitClips;

// The split rules.
enum class ESplitType : std::int32_t { kAtTime = 0, kEveryMeasures = 1, kAtMarkers = 2, kAtSilence = 3 };

// The command's options, shared by the dialog and every interactive run.
struct CSplitClipsOptions {
    explicit CSplitClipsOptions(ITimePropertyHostProvider* times = nullptr);

    // Binds both times to the host (values and display formats kept).
    void BindTimes(ITimePropertyHostProvider* times);
    // A split time of a tick count on the converter.
    void SetSplitTime(const CXTime& time) { splitTime = CPropXTime(splitTime.GetTimeHost(), time, nullptr, nullptr); }
    void SetSecondTime(const CXTime& time) {
        secondTime = CPropXTime(secondTime.GetTimeHost(), time, nullptr, nullptr);
    }

    CPropEnum<ESplitType> type{ESplitType::kAtTime, ESplitType::kAtTime, ESplitType::kAtSilence};
    CPropXTime splitTime;
    CPropXTime secondTime;
    CPropInt startMeasure{1, 1, 2147483647};
    CPropInt everyMeasures{8, 1, 2147483647};
    CPropInt silenceMeasures{1, 1, 2147483647};
    CPropBool nonDestructive{TRUE};
    CPropBool splitTrackAtSecondTime{FALSE};
    // The time format the dialog chose for the split time; 4 before any choice.
    std::int32_t timeFormatChoice = 4;
};

class CCmdSplitClips : public CCommand, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32786;
    static constexpr std::uint32_t kNameText = 16869;
    static constexpr std::uint32_t kNoMemoryText = 17146;

    CCmdSplitClips() = default;

    CString GetName() override;
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CStream* stream) override;

    // The split tool's entry: splits the selected clips at `first` and, with `second`, every MIDI
    // and audio clip of the visited clip's track that holds `second` there. The dialog's options
    // are neither used nor changed.
    virtual BOOL SplitAt(CSelection* selection, const CXTime& first, const CXTime* second);

    // The program's options, made on first use; each fetch binds the times to the host and sets
    // the non-destructive switch from the program's "crop MIDI" option. Null when they cannot
    // be made.
    static CSplitClipsOptions* FetchOptions(ITimePropertyHostProvider* times);
    // The options as they stand (null before the first fetch).
    static CSplitClipsOptions* GetOptions();
    static void DestroyOptions();

    // Cuts one stream at an absolute time: 1 (also when nothing changed), 2 when the clip could
    // not be duplicated.
    int SplitStreamAt(CStream* stream, const CXTime& time);

private:
    int SilenceScan(CStream* stream);
    // Copies the stream's clip onto its track and records every copy in the journal; the copy
    // of the stream, or null. Unless envelopes are kept, the envelope copies of a clip that
    // excludes its envelopes are destroyed instead.
    CStream* DuplicateClip(CStream* stream, bool keepEnvelopes);
    CXTime TicksTime(std::int64_t uticks) const;

    CSeq* m_project = nullptr;  // the working project during DoIt
};
