// The fade and crossfade commands. The fade stretches a gain curve over the
// selected range of every selected clip; the crossfade finds overlapping
// selected clips and fades the earlier one out and the later one in over
// each overlap (cut to the selection), the two gains adding up to 1. The
// curve comes from the fade dialog's gain-curve control; runs without a
// dialog (scripts) have no curve and change nothing. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/data/aud_fx_gain.h"
#include "interfaces/fade_curve_control.h"
#include "ui/commands/cmd_aud.h"

// The creator the clips pane registers; none: the fade commands answer FALSE.
void SetFadeCurveControlCreator(IFadeCurveControlCreator* creator);
IFadeCurveControlCreator* GetFadeCurveControlCreator();

// The fade point list of a curve: one entry per pair of neighbouring points,
// weighted by their x distance, ending with a weight-0 entry. `complement`
// gives 10000 minus every gain (the crossfade's fade-in). Fewer than two
// points give an empty list.
std::vector<FadePoint> FadePointsFromCurve(const std::vector<FadeCurvePoint>& points,
                                           bool complement);

class CCmdAudFade final : public CCmdAud {
public:
    static constexpr std::uint32_t kCommandId = 32862;
    // The kind of the last fade dialog closed with OK (2 at start).
    static std::int32_t& LastKind();

    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL Process(CSelection* selection) override;

    const std::vector<FadePoint>& GetFadePoints() const { return m_points; }

private:
    std::vector<FadePoint> m_points;  // only while RunInteractive runs Do
};

class CCmdAudXFade final : public CCmdAud {
public:
    static constexpr std::uint32_t kCommandId = 32863;
    static constexpr UINT kNoOverlapText = 17258;
    // The kind of the last crossfade dialog closed with OK (3 at start).
    static std::int32_t& LastKind();

    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL Process(CSelection* selection) override;

    BOOL MadeCrossfade() const { return m_made; }

    // One pair: work-list indexes of the earlier and later clip and the
    // overlap [from, to) on the timeline.
    struct Pair {
        std::int32_t earlier, later, from, to;
        bool operator==(const Pair&) const = default;
    };
    // The pairs of a list of clips (start, length) in order of start, within
    // the range [from, thru): a later clip whose part lies strictly inside
    // the earlier one's is passed over, and each clip fades out into at most
    // one later clip.
    static std::vector<Pair> FindPairs(const std::vector<std::pair<std::int32_t, std::int32_t>>& clips,
                                       std::int32_t from, std::int32_t thru);

private:
    std::vector<FadePoint> m_outPoints;
    std::vector<FadePoint> m_inPoints;
    BOOL m_made = FALSE;
};
