/*
 * Turns a curve edited in a modal dialog into lists of weighted gain segments and runs them over
 * the selected audio, as one fade or as paired fades across overlapping clips. RunInteractive
 * stores the lists in the command's members and calls Do; Process reads them from there, so they
 * must stay unchanged until Do returns. The crossfade also swaps the progress sink around Do and
 * learns through m_made whether Process found a pair.
 */
#include "ui/commands/cmd_aud_fade.h"

#include <algorithm>
#include <memory>
#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_progress.h"
#include "audio/data/aud_track.h"
#include "platform/ui/dialog.h"
#include "ui/commands/fade_envelope_dlg.h"
#include "ui/shell/aud_progress_sinks.h"
#include "ui/shell/quorvane_app.h"

namespace {

constexpr UINT kOutOfMemoryText = 17146;
// Borrowed: nothing here deletes it, so whoever registers a creator must keep it alive until
// another one or null is set.
IFadeCurveControlCreator* g_curveCreator = nullptr;

void ShowMessageId(UINT id) {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(id, 0);
}

// Runs the fade dialog over a new curve control; the curve's points after
// OK, or nothing (cancel, no control).
bool RunFadeDialog(std::int32_t* kind, BOOL crossfade, std::vector<FadeCurvePoint>* points) {
    IFadeCurveControlCreator* creator = g_curveCreator;
    if (!creator)
        return false;
    std::unique_ptr<IFadeCurveControl> curve = creator->CreateFadeCurveControl(0, 10000, crossfade);
    if (!curve)
        return false;
    curve->BuildFadeCurvePoints(*kind);
    // The dialog gets a raw pointer to the curve; being declared after it, the dialog is destroyed
    // first.
    CFadeEnvelopeDlg dialog(curve.get(), *kind, crossfade, nullptr);
    if (dialog.DoModal() != IDOK)
        return false;
    *kind = dialog.GetKind();
    *points = curve->GetPoints();
    return true;
}

}  // namespace

void SetFadeCurveControlCreator(IFadeCurveControlCreator* creator) { g_curveCreator = creator; }
IFadeCurveControlCreator* GetFadeCurveControlCreator() { return g_curveCreator; }

// Example: points (0, 0), (4000, 10000), (10000, 10000) give segments of weight 4000 from 0 to
// 10000 and weight 6000 staying at 10000; with complement the first runs from 10000 to 0 and the
// second stays at 0.
std::vector<FadePoint> FadePointsFromCurve(const std::vector<FadeCurvePoint>& points,
                                           bool complement) {
    std::vector<FadePoint> list;
    if (points.size() < 2)
        return list;
    list.reserve(points.size());
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const std::int32_t y0 = complement ? 10000 - points[k].y : points[k].y;
        const std::int32_t y1 = complement ? 10000 - points[k + 1].y : points[k + 1].y;
        const std::int32_t weight = std::max(0, points[k + 1].x - points[k].x);
        if (weight > 0)  // a zero weight would end the list early
            list.push_back({static_cast<std::uint32_t>(weight), y0, y1, 10000});
    }
    // Points that all share one x leave no segment; the list stays empty, without a terminator,
    // because the commands test empty() to see whether there is a curve.
    if (list.empty())
        return list;
    list.push_back({0, 0, 0, 0});
    return list;
}

std::int32_t& CCmdAudFade::LastKind() {
    static std::int32_t kind = 2;
    return kind;
}

BOOL CCmdAudFade::RunInteractive(CSelection* selection) {
    std::vector<FadeCurvePoint> curve;
    if (!RunFadeDialog(&LastKind(), FALSE, &curve))
        return FALSE;
    try {
        m_points = FadePointsFromCurve(curve, false);
    } catch (const std::bad_alloc&) {
        ShowMessageId(kOutOfMemoryText);
        return FALSE;
    }
    // A curve without two points gives no list: nothing to do.
    const BOOL done = !m_points.empty() && Do(selection) ? TRUE : FALSE;
    // Emptied so that a later run without the dialog finds no curve and leaves the audio alone.
    m_points.clear();
    return done;
}

BOOL CCmdAudFade::Process(CSelection*) {
    if (m_points.empty())
        return TRUE;  // a script run has no curve: the audio stays as it is
    CAudFxFade effect(m_points.data());
    return ApplyEffect(&effect);
}

std::int32_t& CCmdAudXFade::LastKind() {
    static std::int32_t kind = 3;
    return kind;
}

// Example with the range 0 to 1000: clips (0, 100), (20, 30), (80, 50) give the single pair {0, 2,
// 80, 100}. Clip 1 lies at 20 to 50, strictly inside clip 0, so the search moves on to clip 2;
// clip 1 itself ends before clip 2 begins and gets no pair.
std::vector<CCmdAudXFade::Pair> CCmdAudXFade::FindPairs(
    const std::vector<std::pair<std::int32_t, std::int32_t>>& clips, std::int32_t from,
    std::int32_t thru) {
    std::vector<Pair> pairs;
    const auto n = static_cast<std::int32_t>(clips.size());
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        const std::int32_t a0 = std::max(from, clips[i].first);
        const std::int32_t a1 = std::min(thru, clips[i].first + clips[i].second);
        for (std::int32_t j = i + 1; j < n; ++j) {
            const std::int32_t b0 = std::max(from, clips[j].first);
            const std::int32_t b1 = std::min(thru, clips[j].first + clips[j].second);
            // The clips are sorted by start, so once one begins at or after the earlier clip's
            // end, no later one can reach it.
            if (b0 >= a1)
                break;
            if (b0 > a0 && b1 < a1)
                continue;
            pairs.push_back({i, j, b0, a1});
            break;
        }
    }
    return pairs;
}

BOOL CCmdAudXFade::RunInteractive(CSelection* selection) {
    std::vector<FadeCurvePoint> curve;
    if (!RunFadeDialog(&LastKind(), TRUE, &curve))
        return FALSE;
    try {
        m_outPoints = FadePointsFromCurve(curve, false);
        m_inPoints = FadePointsFromCurve(curve, true);
    } catch (const std::bad_alloc&) {
        ShowMessageId(kOutOfMemoryText);
        // The first list may already be filled when building the second one fails, so both are
        // dropped.
        m_outPoints.clear();
        m_inPoints.clear();
        return FALSE;
    }
    BOOL result = FALSE;
    if (!m_outPoints.empty()) {
        CNestedAudAdvise& nested = GetNestedAudAdvise();
        nested.Reset();
        SetAudProgressAdvise(&nested);
        const BOOL done = Do(selection);
        SetAudProgressAdvise(&GetSingleAudAdvise());
        // Do can succeed without finding an overlap; m_made tells that case apart, which shows a
        // message and answers FALSE.
        if (done && m_made)
            result = TRUE;
        else if (done)
            ShowMessageId(kNoOverlapText);
    }
    m_outPoints.clear();
    m_inPoints.clear();
    return result;
}

BOOL CCmdAudXFade::Process(CSelection*) {
    m_made = FALSE;
    if (m_outPoints.empty() || m_inPoints.empty())
        return TRUE;  // a script run has no curve: the audio stays as it is
    auto* document = dynamic_cast<CAudDocument*>(m_audioDoc);
    if (!document)
        return FALSE;
    std::vector<std::pair<std::int32_t, std::int32_t>> clips;
    std::vector<CAudEvent*> events;
    for (std::int32_t i = 0; i < m_workList->GetEventCount(); ++i) {
        std::int32_t start = 0;
        CAudEvent* event = nullptr;
        m_workList->GetEventAt(i, &start, &event);
        // An entry is added even for a null event, so a pair's indexes fit the work list, clips
        // and events alike.
        clips.emplace_back(start, event ? event->GetLength() : 0);
        events.push_back(event);
    }
    const std::vector<Pair> pairs = FindPairs(clips, m_fromSamples, m_thruSamples);
    if (pairs.empty())
        return TRUE;
    m_made = TRUE;
    CNestedAudAdvise& nested = GetNestedAudAdvise();
    nested.Reset();
    // Two runs per pair, one out and one in: 3 pairs make 6.
    nested.SetRunCount(static_cast<std::int32_t>(pairs.size()) * 2);
    CAudFxFade fadeOut(m_outPoints.data());
    CAudFxFade fadeIn(m_inPoints.data());
    // In a chain of overlaps a middle clip is faded twice: in as the later clip of one pair, then
    // out as the earlier clip of the next.
    for (const Pair& pair : pairs) {
        CAudEventInTrack earlier(events[pair.earlier], clips[pair.earlier].first);
        CAudEventInTrack later(events[pair.later], clips[pair.later].first);
        // A cancelled fade ends the command quietly; another failure goes through
        // ReportLastAudioError.
        if (!fadeOut.ApplyToEvent(document, m_trackName, earlier.start, &earlier, pair.from,
                                  pair.to))
            return fadeOut.IsCancelled() ? FALSE : ReportLastAudioError();
        if (!fadeIn.ApplyToEvent(document, m_trackName, later.start, &later, pair.from, pair.to))
            return fadeIn.IsCancelled() ? FALSE : ReportLastAudioError();
    }
    return TRUE;
}
