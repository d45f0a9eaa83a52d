// CStream: placement in time shared by the streams of one clip (offset,
// start, length, fades), loop repetitions of loop clips and the queries
// about a stream's neighbours on its track.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "interfaces/seq_aud_bridge.h"
#include "interfaces/stream_track.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/time_math.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"

using vexil_time::SaturatingAdd;
using vexil_time::SaturatingMul;
using vexil_time::SaturatingSub;

namespace {

// One 4/4 bar, the loop length of a loop without a beat count.
constexpr std::int64_t kDefaultLoopUTicks = 0xF000000;
// 960 ticks of 65,536 units: a quarter note.
constexpr double kQuarterUTicks = 62914560.0;

// The time moved by a delta in its own form: UTicks, or seconds.
CXTime Moved(const CXTime& time, std::int64_t deltaUTicks, double deltaSeconds) {
    CXTime moved(time);
    if (time.IsTickForm()) {
        moved.SetRawValue(CXTime(nullptr, SaturatingAdd(time.GetTicks64(), deltaUTicks)).GetRawValue());
    } else {
        const double seconds = time.GetSeconds() + deltaSeconds;
        std::uint64_t raw;
        std::memcpy(&raw, &seconds, sizeof raw);
        moved.SetRawValue(raw);
    }
    return moved;
}

CXTime FromSamples(ITimeConvert* converter, std::int64_t samples) {
    CXTime t(converter, std::int32_t{0});
    t.SetSamples(samples, 0);
    return t;
}

}  // namespace

// --- helpers ------------------------------------------------------------------

void CStream::TellClipRange() {
    if (!m_clip)
        return;
    m_clip->SetRange(vexil_time::ClampToInt32(GetAbsStart().GetSamples(nullptr, 0)),
                     vexil_time::ClampToInt32(GetAbsEnd().GetSamples(nullptr, 0)));
}

CXTime CStream::InFormOfStart(const CXTime& absolute, bool seconds) {
    const CXTime origin(GetAbsOffset());
    CXTime rel(absolute);
    rel -= origin;
    if (seconds)
        rel.MakeSeconds(&origin);
    else
        rel.MakeTicks(&origin);
    return rel;
}

// --- clip links ---------------------------------------------------------------

const std::vector<CStream*>& CStream::GetLinkedStreams() const {
    static const std::vector<CStream*> none;
    return m_clip ? m_clip->GetStreams() : none;
}

CStream* CStream::FindPrimaryLinkedStream() const {
    for (CStream* s : GetLinkedStreams()) {
        const std::int32_t cls = s->GetStreamClass();
        if (cls == kClassMidi || cls == kClassAudio)
            return s;
    }
    return nullptr;
}

int CStream::GetPrimaryLinkedContentEnd(CXTime* out) {
    CStream* primary = FindPrimaryLinkedStream();
    if (!primary || !out)
        return 0;
    primary->GetContentEnd(out, 1, false);
    return 1;
}

bool CStream::HasLinkedAudio() const {
    if (m_kind == kDetached)
        return m_detachedAudioFlag != 0;
    if (!m_clip || m_clip->GetMediaMode() != 0)
        return false;
    std::int32_t last = kClassEmpty;
    for (CStream* s : GetLinkedStreams()) {
        const std::int32_t cls = s->GetStreamClass();
        if (cls == kClassMidi || cls == kClassAudio)
            last = cls;
    }
    if (last == kClassAudio)
        return true;
    return last == kClassEmpty && !m_clip->LacksMedia();
}

void CStream::GetClipGuid(GUID* out) const {
    if (!out)
        return;
    *out = GUID{};
    if (m_clip)
        m_clip->GetGuid(out);
}

// --- offset, start and length -------------------------------------------------------

HRESULT CStream::SetOffset(const CXTime& time) {
    CSeqContBusyGuard guard(&m_busy);
    CXTime offset(GetConverter(), std::int32_t{0});
    offset = time;
    offset.MakeTicks(nullptr);
    const std::int64_t target = offset.GetTicks64();
    std::vector<CStream*> linked = GetLinkedStreams();
    if (linked.empty())
        linked.push_back(this);
    for (CStream* s : linked) {
        if (s->GetAbsOffset().GetTicks64() != target) {
            const bool audio = s->GetAudioEventCount() > 0;
            ISeqAudBridge* bridge = s->GetSeqAudBridge();
            if (audio && bridge)
                bridge->OnStreamRemoved(s);
            const CXTime old(s->GetAbsOffset());
            s->CBaseSeqCont::SetOffset(offset);
            if (audio) {
                s->TellClipRange();
                if (bridge) {
                    bridge->AddStreamEvents(s, old);
                    bridge->ResortTrackEvents(s);
                }
            }
            s->MarkEventsChanged();
        }
        if (!s->m_track)
            return E_POINTER;
    }
    return S_OK;
}

void CStream::SetStart(const CXTime& time) {
    CSeqContBusyGuard guard(&m_busy);
    ITimeConvert* converter = GetConverter();
    const bool seconds = HasLinkedAudio();
    // The origin is read in place (each copy of a time counts a converter
    // reference up and down); only moving the origin below changes it, and
    // it is looked up again after that.
    const CXTime* origin = &GetAbsOffset();
    auto inForm = [&](CXTime& t) {
        if (seconds)
            t.MakeSeconds(origin);
        else
            t.MakeTicks(origin);
    };
    CXTime start(converter, std::int32_t{0});
    start = time;
    inForm(start);
    inForm(m_fadeInEnd);
    inForm(m_fadeOutStart);

    // A loop keeps its start within the first repetition by moving its origin.
    if (IsLoopEnabled() && start.GetTicks64(origin) != GetStart().GetTicks64(origin)) {
        const std::int64_t loop = m_loopRemix->GetEffectiveLength();
        const std::int64_t s = start.GetTicks64(origin);
        std::int64_t shift = 0;
        if (loop > 0 && s < 0)
            shift = -SaturatingMul(GetLoopRepetitionsUpTo(SaturatingSub(0, s)), loop);
        else if (loop > 0 && s >= loop)
            shift = SaturatingMul(std::max<std::int64_t>(s / loop, 1), loop);
        if (shift != 0) {
            CSeq* loading = GetSeqBeingLoaded();
            ISeqAudBridge* bridge = GetSeqAudBridge();
            if (loading && static_cast<CBaseSeqCont*>(loading) == GetGrandParent() && bridge)
                bridge->SortTrackClips(this);
            const std::int64_t oldOffset = (*origin).GetTicks64();
            const std::int64_t newOffset = SaturatingAdd(oldOffset, shift);
            SetOffset(CXTime(converter, newOffset));
            origin = &GetAbsOffset();
            start = CXTime(converter, SaturatingSub(s, shift));
            inForm(start);
            for (CStream* linked : GetLinkedStreams())
                if (linked != this && linked->GetStreamClass() == kClassAutomation)
                    linked->ShiftAllEvents(SaturatingSub(oldOffset, newOffset));
        }
    }

    if (start.GetTicks64(origin) != GetStart().GetTicks64(origin))
        m_contentEndStale = 1;
    const CXTime length(GetLength());
    // Re-timing a linked stream leaves the clip's list of streams alone, so
    // the list is walked in place rather than copied on every start change.
    auto restart = [&](CStream* s) {
        const bool wasTicks = s->GetStart().IsTickForm();
        s->CBaseSeqCont::SetStart(start);
        if (wasTicks == start.IsTickForm() || !s->m_data)
            return;
        s->CBaseSeqCont::SetLength(length, 0);
        const CXTime sOrigin(s->GetAbsOffset());
        for (std::int32_t i = s->m_data->GetCount(); i-- > 0;)
            s->m_data->GetEventPtr(i)->ConvertTimeBase(start, &sOrigin);
        s->MarkEventsChanged();
    };
    const std::vector<CStream*>& linked = GetLinkedStreams();
    if (linked.empty())
        restart(this);
    for (CStream* s : linked)
        restart(s);
    TellClipRange();
    ISeqAudBridge* bridge = GetSeqAudBridge();
    if (m_kind != kDetached && bridge)
        bridge->ResortTrackEvents(this);
}

void CStream::SetLength(const CXTime& time, int flag) {
    CSeqContBusyGuard guard(&m_busy);
    const CXTime absStart = GetAbsStart();
    const std::int64_t requested = time.GetTicks64(&absStart);
    if (requested != GetLength().GetTicks64(&absStart)) {
        std::vector<CStream*> linked = GetLinkedStreams();
        if (linked.empty())
            linked.push_back(this);
        for (CStream* s : linked) {
            s->CBaseSeqCont::SetLength(time, flag);
            s->MarkEventsChanged();
        }
        TellClipRange();
        ISeqAudBridge* bridge = GetSeqAudBridge();
        if (m_kind != kDetached && bridge)
            bridge->ResortTrackEvents(this);
    }
    const CXTime origin(GetAbsOffset());
    RenderLoopsForOwners(SaturatingAdd(GetStart().GetTicks64(&origin), requested), flag != 0);
}

HRESULT CStream::MoveOriginKeepEvents(const CXTime& origin) {
    if (m_loopRemix && m_loopRemix->GetKindWord() == 0 && GetLoopValue() != 0)
        return E_FAIL;
    CSeqContBusyGuard guard(&m_busy);
    ITimeConvert* converter = GetConverter();
    CXTime target(converter, std::int32_t{0});
    target = origin;
    const CXTime old(GetAbsOffset());
    const std::int64_t deltaU = SaturatingSub(old.GetTicks64(), target.GetTicks64());
    const double deltaS = old.GetSeconds() - target.GetSeconds();
    std::vector<CStream*> linked = GetLinkedStreams();
    if (linked.empty())
        linked.push_back(this);
    for (auto it = linked.rbegin(); it != linked.rend(); ++it) {
        CStream* s = *it;
        if (!s->m_data)
            continue;
        const CXTime sStart(s->GetStart());
        for (std::int32_t i = 0; i < s->m_data->GetCount(); ++i) {
            CEvent& event = *s->m_data->GetEventPtr(i);
            event.SetTime(Moved(event.GetTime(converter), deltaU, deltaS));
            if (event.IsTickTime() != sStart.IsTickForm())
                event.ConvertTimeBase(sStart, &target);
        }
        const CSet<IStreamDataOwner*>& owners = s->m_data->GetOwners();
        for (int k = 0; k < owners.GetCount(); ++k) {
            CStream* owner = owners.GetAt(k)->GetOwnerStream();
            owner->CBaseSeqCont::SetStart(Moved(owner->GetStart(), deltaU, deltaS));
            if (owner == s) {
                owner->CBaseSeqCont::SetOffset(target);
            } else {
                const CXTime ownerOffset(owner->GetAbsOffset());
                owner->CBaseSeqCont::SetOffset(CXTime(converter, SaturatingSub(ownerOffset.GetTicks64(), deltaU)));
            }
            owner->MarkEventsChanged();
        }
    }
    return S_OK;
}

void CStream::FixLengthAfterLoad() {
    // Storing the length over itself assigns nothing, so it is passed in
    // place rather than copied.
    CBaseSeqCont::SetLength(m_length, 0);
    const bool ticks = m_clip && m_clip->GetMediaMode() == 0 &&
                       (GetAudioEventCount() > 0 || !m_clip->LacksMedia());
    CXTime start(GetStart());
    const CXTime& origin = GetAbsOffset();
    if (ticks)
        start.MakeTicks(&origin);
    else
        start.MakeSeconds(&origin);
    SetStart(start);
}

void CStream::AlignToPrimaryStream() {
    if (m_kind == kDetached)
        return;
    if (CStream* primary = FindPrimaryLinkedStream()) {
        const CXTime offset(primary->GetAbsOffset());
        primary->SetOffset(offset);
    } else {
        CBaseSeqCont::SetOffset(CXTime(GetConverter(), std::int32_t{0}));
    }
}

// --- neighbours and fades ---------------------------------------------------------------

bool CStream::IsPartlyOverlapped() {
    if (!m_track)
        return false;
    const std::int64_t s = GetAbsStart().GetTicks64();
    const std::int64_t e = GetAbsEnd().GetTicks64();
    for (std::int32_t i = 0; i < m_track->GetStreamCount(); ++i) {
        CStream* x = m_track->GetStreamAt(i);
        if (!x || x == this || x->GetAudioEventCount() == 0)
            continue;
        const std::int64_t xs = x->GetAbsStart().GetTicks64();
        const std::int64_t xe = x->GetAbsEnd().GetTicks64();
        if ((xs < s && xe > s && xe < e) || (xs > s && xs < e && xe > e))
            return true;
    }
    return false;
}

bool CStream::IsTrimmedAtStart() {
    CXTime first(GetConverter(), std::int32_t{0});
    GetFirstEventTime(&first);
    const CXTime start = GetAbsStart();
    if (!start.IsTickForm())
        return first.GetSamples(nullptr, 0) < start.GetSamples(nullptr, 0);
    return first.GetTicks64() < start.GetTicks64();
}

bool CStream::IsTrimmedAtEnd() {
    CXTime end(GetConverter(), std::int32_t{0});
    GetContentEnd(&end, 1, false);
    const CXTime windowEnd = GetAbsEnd();
    if (!GetStart().IsTickForm())
        return end.GetSamples(nullptr, 0) > windowEnd.GetSamples(nullptr, 0);
    return end.GetTicks64() > windowEnd.GetTicks64();
}

HRESULT CStream::GetFadeLengths(CXTime* fadeIn, CXTime* fadeOut) {
    if (!fadeIn || !fadeOut)
        return E_POINTER;
    if (!m_clip)
        return E_FAIL;
    std::int32_t in = 0, out = 0;
    m_clip->GetFades(&in, &out);
    ITimeConvert* converter = GetConverter();
    CXTime a = FromSamples(converter, in);
    CXTime b = FromSamples(converter, out);
    if (GetStart().IsTickForm()) {
        const CXTime start = GetAbsStart();
        a.MakeTicks(&start);
        const CXTime outStart =
            FromSamples(converter, GetAbsEnd().GetSamples(nullptr, 0) - std::int64_t{out});
        b.MakeTicks(&outStart);
    }
    fadeIn->SetConverter(converter);
    fadeOut->SetConverter(converter);
    *fadeIn = a;
    *fadeOut = b;
    return S_OK;
}

void CStream::SetFadePoints(const CXTime& fadeInEnd, const CXTime& fadeOutStart) {
    m_fadeInEnd = fadeInEnd;
    m_fadeOutStart = fadeOutStart;
}

HRESULT CStream::SetFadeLengths(const CXTime& fadeIn, const CXTime& fadeOut) {
    CSeqContBusyGuard guard(&m_busy);
    const bool seconds = !GetStart().IsTickForm();
    const CXTime start = GetAbsStart();
    CXTime inEnd(start);
    inEnd += fadeIn;
    CXTime outStart = GetAbsEnd() - fadeOut;
    const CXTime inRel = InFormOfStart(inEnd, seconds);
    const CXTime outRel = InFormOfStart(outStart, seconds);
    std::vector<CStream*> linked = GetLinkedStreams();
    if (linked.empty())
        linked.push_back(this);
    for (CStream* s : linked)
        s->SetFadePoints(inRel, outRel);
    if (!m_clip)
        return E_FAIL;
    const std::int64_t in = fadeIn.GetSamples(&start, 0);
    const std::int64_t out = fadeOut.GetSamples(fadeOut.IsTickForm() ? &outStart : nullptr, 0);
    m_clip->SetFades(vexil_time::ClampToInt32(in), vexil_time::ClampToInt32(out));
    return S_OK;
}

void CStream::UpdateFadePoints(bool propagate) {
    const bool seconds = !GetStart().IsTickForm();
    if (!m_clip) {
        m_fadeInEnd = GetStart();
        CXTime end(GetConverter(), std::int32_t{0});
        GetEnd(&end);
        m_fadeOutStart = end;
        return;
    }
    std::int32_t inEnd = 0, outStart = 0;
    m_clip->GetInnerRange(&inEnd, &outStart);
    ITimeConvert* converter = GetConverter();
    const CXTime inRel = InFormOfStart(FromSamples(converter, inEnd), seconds);
    const CXTime outRel = InFormOfStart(FromSamples(converter, outStart), seconds);
    if (!propagate) {
        SetFadePoints(inRel, outRel);
        return;
    }
    for (CStream* s : GetLinkedStreams())
        s->SetFadePoints(inRel, outRel);
}

void CStream::CrossfadeWithNeighbours(std::int32_t fadeInKind, std::int32_t fadeOutKind,
                                      CStream** right, CStream** left, IStreamTrack* track,
                                      std::int32_t mode, std::int32_t* fadeIn,
                                      std::int32_t* fadeOut, const CSet<CStream*>* exclude) {
    if (GetAudioEventCount() == 0)
        return;
    if (right)
        *right = nullptr;
    if (left)
        *left = nullptr;
    IStreamTrack* owner = track ? track : m_track;
    if (!owner)
        return;
    ITimeConvert* converter = GetConverter();
    const std::int64_t s0 = GetAbsStart().GetSamples(nullptr, 0);
    const std::int64_t s1 = GetAbsEnd().GetSamples(nullptr, 0);
    bool seenLeft = false, seenRight = false;
    for (std::int32_t i = 0; i < owner->GetStreamCount(); ++i) {
        CStream* x = owner->GetStreamAt(i);
        if (!x || x == this || x->GetAudioEventCount() == 0 || (exclude && exclude->Contains(x)))
            continue;
        const std::int64_t x0 = x->GetAbsStart().GetSamples(nullptr, 0);
        const std::int64_t x1 = x->GetAbsEnd().GetSamples(nullptr, 0);
        CStream* l = nullptr;
        CStream* r = nullptr;
        if (x0 < s0 && s0 < x1 && x1 < s1) {
            l = x;
            r = this;
            seenLeft = true;
        } else if (s0 < x0 && x0 < s1 && s1 < x1) {
            l = this;
            r = x;
            seenRight = true;
        } else {
            continue;
        }
        const bool skipped = (mode == 1 && l == this) || (mode == 2 && r == this);
        if (!skipped) {
            if (l != this && left)
                *left = l;
            if (r != this && right)
                *right = r;
            if (mode == 3)
                return;
            CClip* lClip = l->m_clip;
            CClip* rClip = r->m_clip;
            if (lClip && rClip) {
                const std::int64_t overlap = l->GetAbsEnd().GetSamples(nullptr, 0) -
                                             r->GetAbsStart().GetSamples(nullptr, 0);
                std::int32_t xIn = 0, xOut = 0;
                x->m_clip->GetFades(&xIn, &xOut);
                if (fadeIn)
                    *fadeIn = xIn;
                if (fadeOut)
                    *fadeOut = xOut;
                std::int32_t rIn = 0, rOut = 0, lIn = 0, lOut = 0;
                rClip->GetFades(&rIn, &rOut);
                lClip->GetFades(&lIn, &lOut);
                std::int32_t inCurve = 0, outCurve = 0;
                if (rIn == 0) {
                    rClip->GetFadeCurves(&inCurve, &outCurve);
                    rClip->SetFadeCurves(fadeInKind, outCurve);
                }
                if (lOut == 0) {
                    lClip->GetFadeCurves(&inCurve, &outCurve);
                    lClip->SetFadeCurves(inCurve, fadeOutKind);
                }
                const CXTime lStart = l->GetAbsStart();
                const CXTime rStart = r->GetAbsStart();
                const std::int64_t lLength = l->GetLength().GetSamples(&lStart, 0);
                const std::int64_t rLength = r->GetLength().GetSamples(&rStart, 0);
                std::int64_t a = lIn;
                std::int64_t b = rOut;
                if (a + overlap > lLength)
                    a = lLength - overlap;
                if (b + overlap > rLength)
                    b = rLength - overlap;
                l->SetFadeLengths(FromSamples(converter, a), FromSamples(converter, overlap));
                r->SetFadeLengths(FromSamples(converter, overlap), FromSamples(converter, b));
            }
        }
        if (seenLeft && seenRight)
            return;
    }
}

// --- loops -----------------------------------------------------------------------

bool CStream::IsLoopEnabled() const {
    return m_loopRemix && m_loopRemix->IsEnabled();
}

std::int32_t CStream::GetLoopValue() const {
    return m_loopRemix ? m_loopRemix->GetValue() : 0;
}

std::int64_t CStream::GetLoopLengthUTicks() const {
    const std::uint32_t beats = m_loopRemix ? m_loopRemix->GetBeats() : 0;
    return beats == 0 ? kDefaultLoopUTicks
                      : SaturatingMul(static_cast<std::int64_t>(beats), CStreamLoopRemix::kBeatUTicks);
}

std::int64_t CStream::GetLoopRepetitionsUpTo(std::int64_t uticks) const {
    const std::int64_t loop = GetLoopLengthUTicks();
    std::int64_t count = uticks / loop;
    if (uticks % loop != 0)
        ++count;
    return count;
}

void CStream::RenderLoopRepetitions(std::int64_t endUTicks, bool shift) {
    if (!m_data)
        return;
    const bool shiftMode = shift && m_loopRemix && m_loopRemix->GetKindWord() != 0;
    // One repetition in whole ticks; a loop without beats repeats every bar.
    const std::int64_t repeat = GetLoopLengthUTicks() / 65536;
    const std::int64_t loop = m_loopRemix ? m_loopRemix->GetEffectiveLength() : 0;
    auto distance = [&](std::int32_t i) -> std::int64_t {
        const std::int64_t key = KeyAt(i);
        return (key >> 16) + ((key >> 15) & 1);
    };
    std::int32_t perRepetition = 0;
    while (perRepetition < GetEventCount() && distance(perRepetition) < repeat)
        ++perRepetition;
    std::int64_t limit = kMaxLoopRepetitions;
    if (perRepetition > 0)
        limit = std::min<std::int64_t>(limit, (CStreamImp::kCountLimit - 1) / perRepetition);
    const std::int32_t newCount = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(GetLoopRepetitionsUpTo(endUTicks), 0, limit));
    const std::int32_t old = m_data->GetRenderedLoopCount();
    m_data->SetRenderedLoopCount(newCount);
    if (old == newCount)
        return;
    const std::int32_t from = std::max(old, 1);
    const std::int32_t to = std::max(newCount, 1);
    const bool quiet = m_kind == kDetached;
    const CXTime origin(GetAbsOffset());
    auto copyFirstRepetition = [&](std::int64_t r) {
        for (std::int32_t i = 0; i < perRepetition; ++i) {
            CEvent copy(*m_data->GetEventPtr(i));
            copy.SetTickValue(SaturatingMul(SaturatingAdd(distance(i), SaturatingMul(r, repeat)), 65536));
            if (!m_data->InsertEvents(GetEventCount(), copy, 1, quiet))
                return;
        }
    };
    if (to > from && !shiftMode) {
        for (std::int64_t r = from; r < to; ++r)
            copyFirstRepetition(r);
    } else if (to > from) {
        const std::int64_t n = to - from;
        m_data->ShiftEventsFrom(origin, loop, SaturatingMul(n, loop));
        for (std::int64_t r = 1; r <= n; ++r)
            copyFirstRepetition(r);
        Resort();
    } else if (!shiftMode) {
        const std::int64_t keepBelow = SaturatingMul(to, repeat);
        for (std::int32_t i = GetEventCount() - 1; i >= 1 && distance(i) >= keepBelow; --i)
            DeleteEvents(i, 1);
    } else {
        const std::int64_t n = from - to;
        const std::int32_t cut = m_data->FindFirstAtOrAfter(origin, SaturatingMul(n, loop));
        if (cut > 0) {
            for (std::int32_t i = cut - 1; i >= 0; --i)
                DeleteEvents(i, 1);
            m_data->ShiftAllEvents(origin, -SaturatingMul(n, loop));
            Resort();
        }
    }
}

void CStream::RenderLoopsForOwners(std::int64_t endUTicks, bool shift) {
    if (!IsLoopEnabled() || !m_data)
        return;
    if (!SplitSharingByProject())
        return;
    std::int64_t end = endUTicks;
    const CSet<IStreamDataOwner*>& owners = m_data->GetOwners();
    for (int k = 0; k < owners.GetCount(); ++k) {
        CStream* s = owners.GetAt(k)->GetOwnerStream();
        if (s == this)
            continue;
        const CXTime origin(s->GetAbsOffset());
        const CXTime start(s->GetAbsStart());
        end = std::max(end, SaturatingAdd(s->GetStart().GetTicks64(&origin), s->GetLength().GetTicks64(&start)));
    }
    RenderLoopRepetitions(end, shift);
}

void CStream::SyncDataRange() {
    if (!m_data)
        return;
    const CXTime origin(GetAbsOffset());
    const CXTime start(GetAbsStart());
    const std::int64_t end =
        SaturatingAdd(GetStart().GetTicks64(&origin), GetLength().GetTicks64(&start));
    const std::int64_t needed =
        std::min<std::int64_t>(GetLoopRepetitionsUpTo(end), kMaxLoopRepetitions);
    if (needed > m_data->GetRenderedLoopCount())
        m_data->SetRenderedLoopCount(static_cast<std::int32_t>(needed));
}

void CStream::EstimateLoopBeats(std::int32_t* beats, double* tempo, std::int32_t mode) {
    if (!beats || !tempo || mode < 0 || mode > 1)
        return;
    ITimeConvert* converter = GetConverter();
    std::int64_t samples = 0;
    std::int64_t uticks = 0;
    if (GetLoopValue() != 0) {
        samples = m_loopRemix->GetLoopLength(true);
        uticks = vexil_time::TruncToInt64(static_cast<double>(samples) *
                                          m_loopRemix->GetTimeScale());
    } else if (IsWindowEmpty() == 1) {
        const CXTime start = GetAbsStart();
        samples = GetLength().GetSamples(&start, 0);
        uticks = GetLength().GetTicks64(&start);
    } else {
        CXTime a = GetAbsStart();
        CXTime b = GetAbsEnd();
        if (GetAudioEventCount() > 0) {
            CXTime first(converter, std::int32_t{0});
            GetFirstEventTime(&first);
            if (first.GetTicks64() > a.GetTicks64())
                a = first;
            CXTime end(converter, std::int32_t{0});
            GetContentEnd(&end, 1, false);
            if (end.GetTicks64() < b.GetTicks64())
                b = end;
        }
        samples = b.GetSamples(nullptr, 0) - a.GetSamples(nullptr, 0);
        uticks = SaturatingSub(b.GetTicks64(), a.GetTicks64());
    }
    const std::int32_t rate = converter ? converter->GetSampleRate() : 0;
    const bool audio = GetAudioEventCount() > 0;
    if (mode == 0 && !audio) {
        ITimeServer* server = nullptr;
        if (!converter || FAILED(converter->QueryInterface(platform::com::uuidof<ITimeServer>(),
                                                           reinterpret_cast<void**>(&server))) ||
            !server)
            return;
        CMeterMap* meters = server->GetMeterMap();
        CTempoMap* tempos = server->GetTempoMap();
        const std::int32_t tick = GetAbsStart().GetTick();
        if (meters && tempos) {
            std::int64_t perBeat = meters->GetTicksPerBeatAt(tick);
            if (perBeat <= 1)
                perBeat = 1;
            const std::int64_t wholeTicks = (uticks >> 16) + ((uticks >> 15) & 1);
            const std::int64_t measures = (wholeTicks + perBeat - 1) / perBeat;
            static const std::int32_t kNoteValues[] = {1, 2, 4, 8, 16, 32};
            const std::int32_t code = meters->GetEntry(meters->FindEntryByTick(tick))->denominatorCode;
            const std::int32_t noteValue = code >= 0 && code <= 5 ? kNoteValues[code] : 4;
            *beats = vexil_time::ClampToInt32(4 * measures / noteValue);
            *tempo = tempos->GetEntry(tempos->FindEntryByTick(tick))->tempo * 0.01;
        }
        server->Release();
        return;
    }
    // Without samples or a rate the loop has no duration to measure.
    if (samples <= 0 || rate <= 0)
        return;
    const double minutes = static_cast<double>(samples) / rate / 60.0;
    if (mode == 0) {
        const double n = std::trunc(
            std::log10(static_cast<double>(samples) / (rate * 0.5)) / std::log10(2.0) + 0.5);
        const std::int32_t b = vexil_time::TruncToInt32(std::pow(2.0, n));
        *beats = b;
        *tempo = b / minutes;
    } else {
        *beats = 0;
        *tempo = static_cast<double>(uticks) / kQuarterUTicks / minutes;
    }
}
