/*
 * Keeps, per stream, a map entry with a proposed extent and fades, and lets geometry, fade and
 * event queries answer from it before falling back to the stream. Set and SetPassive fill the
 * entries; the absolute start and end are derived from origin, offset and length by Refresh, which
 * the absolute-time getters rerun on each call. ComputeCrossfades reads extents through those same
 * getters, finds partial overlaps on a track and writes the resulting fades back into entries,
 * adding passive ones for neighbours. BeginPaint must run before GetContentShift can rely on the
 * saved start. Null streams are never stored, so a lookup with null finds nothing.
 */
#include "ui/views/clips/clip_edit_preview.h"

#include <algorithm>

#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"

namespace {

// Both outputs are written through unchecked, so they must not be null. They are zeroed first so
// that a stream without a clip yields 0 and 0 along with E_FAIL.
HRESULT OwnFades(CStream* stream, std::int32_t* fadeIn, std::int32_t* fadeOut) {
    *fadeIn = *fadeOut = 0;
    CClip* clip = stream ? stream->GetClipPtr() : nullptr;
    return clip ? clip->GetFades(fadeIn, fadeOut) : E_FAIL;
}

// Works on its own copy of the time, so converting for a caller leaves the form held in the entry
// as it was.
CXTime InForm(CXTime t, bool seconds) {
    if (seconds)
        t.MakeSeconds();
    else
        t.MakeTicks();
    return t;
}

bool HoldsAudio(CStream* s) { return s && s->GetStreamClass() == CStream::kClassAudio; }

}  // namespace

// Looks up without creating. The pointer stays good while other entries are added, since map nodes
// do not move, but not past Remove or Clear of this stream.
ClipEditState* CClipEditPreview::Entry(CStream* stream) {
    auto it = m_entries.find(stream);
    return it == m_entries.end() ? nullptr : &it->second;
}

const ClipEditState* CClipEditPreview::Find(CStream* stream) const {
    auto it = m_entries.find(stream);
    return it == m_entries.end() ? nullptr : &it->second;
}

bool CClipEditPreview::IsPassive(CStream* stream) const {
    const ClipEditState* e = Find(stream);
    return e && e->passive;
}

// With origin 1000, offset 200 and length 4000 in one unit, the start is 1200 and the end 5200.
// The start is put in its final form before the length is added, so the end is worked out from the
// converted start.
void CClipEditPreview::Refresh(ClipEditState& e) {
    CXTime start = e.origin;
    start += e.startOffset;
    if (!e.startOffset.IsTickForm())
        start.MakeSeconds();
    e.absStart = start;
    e.absEnd = start + e.length;
}

// Replaces the proposal whole, whether or not the stream already had an entry. Only the saved
// values survive from an earlier call, as those belong to the paint pass.
void CClipEditPreview::Set(CStream* stream, const CXTime& origin, const CXTime& startOffset, const CXTime& length,
                           std::int32_t fadeIn, std::int32_t fadeOut) {
    if (!stream)
        return;
    ClipEditState& e = m_entries[stream];
    // All seven times get the stream's converter before Refresh adds them up. The saved ones are
    // included because GetContentShift may read savedStart on an entry that no paint pass has
    // filled yet.
    ITimeConvert* conv = stream->GetConverter();
    for (CXTime* t : {&e.origin, &e.startOffset, &e.length, &e.absStart, &e.absEnd, &e.savedStart, &e.savedLength})
        t->SetConverter(conv);
    e.origin = origin;
    e.startOffset = startOffset;
    e.length = length;
    e.fadeIn = fadeIn;
    e.fadeOut = fadeOut;
    // Each step of a gesture works its crossfades out afresh, their curves with them.
    e.fadeInCurve = e.fadeOutCurve = 0;
    // A neighbour that had a passive entry becomes active here, and so is scanned by
    // ComputeCrossfades from then on.
    e.passive = false;
    Refresh(e);
}

void CClipEditPreview::SetPassive(CStream* stream, std::int32_t fadeIn, std::int32_t fadeOut) {
    if (!stream)
        return;
    // An existing entry takes only the new fades. Its extent, its proposed curves and its active
    // or passive state stay, so a dragged clip is not demoted to a neighbour.
    if (ClipEditState* e = Entry(stream)) {
        e->fadeIn = fadeIn;
        e->fadeOut = fadeOut;
        return;
    }
    Set(stream, stream->GetAbsOffset(), stream->GetStart(), stream->GetLength(), fadeIn, fadeOut);
    // Has to follow Set, which clears the flag.
    m_entries[stream].passive = true;
}

CXTime CClipEditPreview::GetOrigin(CStream* stream) {
    if (ClipEditState* e = Entry(stream))
        return e->origin;
    return stream ? stream->GetAbsOffset() : CXTime();
}

CXTime CClipEditPreview::GetStartOffset(CStream* stream) {
    if (ClipEditState* e = Entry(stream))
        return e->startOffset;
    return stream ? stream->GetStart() : CXTime();
}

CXTime CClipEditPreview::GetLength(CStream* stream) {
    if (ClipEditState* e = Entry(stream))
        return e->length;
    return stream ? stream->GetLength() : CXTime();
}

// Recomputes before answering, so the result follows the entry's present origin, offset and length
// rather than an earlier sum.
CXTime CClipEditPreview::GetAbsStart(CStream* stream) {
    if (ClipEditState* e = Entry(stream)) {
        Refresh(*e);
        return e->absStart;
    }
    return stream ? stream->GetAbsStart() : CXTime();
}

CXTime CClipEditPreview::GetAbsStartAs(CStream* stream, bool seconds) {
    if (ClipEditState* e = Entry(stream)) {
        Refresh(*e);
        return InForm(e->absStart, seconds);
    }
    // The stream's own query takes 0 for seconds and 1 for ticks, the reverse of how the bool
    // reads as a number.
    return stream ? stream->GetAbsStartAs(seconds ? 0 : 1) : CXTime();
}

CXTime CClipEditPreview::GetAbsEnd(CStream* stream) {
    if (ClipEditState* e = Entry(stream)) {
        Refresh(*e);
        return e->absEnd;
    }
    return stream ? stream->GetAbsEnd() : CXTime();
}

CXTime CClipEditPreview::GetAbsEndAs(CStream* stream, bool seconds) {
    if (ClipEditState* e = Entry(stream)) {
        Refresh(*e);
        return InForm(e->absEnd, seconds);
    }
    return stream ? stream->GetAbsEndAs(seconds ? 0 : 1) : CXTime();
}

// Either output may be null; the values are gathered in locals first. A failure still writes the
// outputs, so the result code is what tells "no clip" from "no fades".
HRESULT CClipEditPreview::GetFadeLengths(CStream* stream, std::int32_t* fadeIn, std::int32_t* fadeOut) {
    std::int32_t in = 0, out = 0;
    HRESULT hr = S_OK;
    if (ClipEditState* e = Entry(stream)) {
        in = e->fadeIn;
        out = e->fadeOut;
    } else {
        hr = OwnFades(stream, &in, &out);
    }
    if (fadeIn)
        *fadeIn = in;
    if (fadeOut)
        *fadeOut = out;
    return hr;
}

// For a clip from 1000 to 5000 with fades of 200 and 300, the outputs are 1200 and 4700. When the
// fade lookup fails without a clip, both fades are 0 and the outputs fall on the clip's start and
// end.
HRESULT CClipEditPreview::GetFadeRange(CStream* stream, std::int64_t* fadeInEnd, std::int64_t* fadeOutStart) {
    std::int32_t in = 0, out = 0;
    const HRESULT hr = GetFadeLengths(stream, &in, &out);
    if (fadeInEnd)
        *fadeInEnd = GetAbsStartSamples(stream) + in;
    if (fadeOutStart)
        *fadeOutStart = GetAbsEndSamples(stream) - out;
    return hr;
}

std::int64_t CClipEditPreview::GetContentShift(CStream* stream) {
    const ClipEditState* e = Find(stream);
    // The test uses the stream's own start as BeginPaint noted it, not the entry's proposed
    // offset. Looped streams are left out here just as BeginPaint leaves them out.
    if (!m_entries.empty() && e && stream && !stream->IsLoopEnabled() && e->savedStart.GetSamples(nullptr, 0) == 0)
        return 0;
    // Negative when the visible start lies after the origin: origin 1000 and start 1200 give -200.
    return GetOrigin(stream).GetSamples(nullptr, 0) - GetAbsStart(stream).GetSamples(nullptr, 0);
}

std::int64_t CClipEditPreview::GetOriginShiftTicks(CStream* stream) {
    const ClipEditState* e = Find(stream);
    if (!e || !stream)
        return 0;
    // Compares the proposal with the stream's present offset, so the shift drops to 0 once the
    // stream itself holds the proposed origin.
    return e->origin.GetTicks64() - stream->GetAbsOffset().GetTicks64();
}

std::int64_t CClipEditPreview::GetOriginShiftSamples(CStream* stream) {
    const ClipEditState* e = Find(stream);
    if (!e || !stream)
        return 0;
    return e->origin.GetSamples(nullptr, 0) - stream->GetAbsOffset().GetSamples(nullptr, 0);
}

const CEvent* CClipEditPreview::GetEvent(CStream* stream, std::int32_t index, std::int64_t* time) {
    if (!stream)
        return nullptr;
    const CEvent* e = stream->GetEvent(index, time);
    // The time is moved only when an event was found; otherwise it stays as the stream's GetEvent
    // left it.
    if (e && time)
        *time += GetOriginShiftTicks(stream);
    return e;
}

// Shifted bounds are written even when no event is found, so callers must check the returned
// pointer before using them. The sum is made in 64 bits and then narrowed, so the moved range has
// to fit in 32.
const CEvent* CClipEditPreview::GetEventSampleRange(CStream* stream, std::int32_t index, std::int32_t* start,
                                                    std::int32_t* end) {
    if (!stream)
        return nullptr;
    std::int32_t s = 0, t = 0;
    const CEvent* e = stream->GetEventSamples(index, &s, &t);
    const std::int64_t shift = GetOriginShiftSamples(stream);
    if (start)
        *start = static_cast<std::int32_t>(s + shift);
    if (end)
        *end = static_cast<std::int32_t>(t + shift);
    return e;
}

void CClipEditPreview::BeginPaint() {
    // The depth rises on nested calls too, so each BeginPaint needs its EndPaint. A missing one
    // would keep later passes from taking fresh values.
    if (m_nPaintDepth++ != 0)
        return;
    // The pass draws from the entries; the streams keep their own values (the engine may be
    // reading them), which are noted here for the pass's content shift.
    for (auto& [stream, e] : m_entries) {
        if (!stream || stream->IsLoopEnabled())
            continue;
        e.savedStart = stream->GetStart();
        e.savedLength = stream->GetLength();
        OwnFades(stream, &e.savedFadeIn, &e.savedFadeOut);
    }
}

void CClipEditPreview::EndPaint() {
    // An unmatched call is ignored. Were the depth to reach -1, the next BeginPaint would see a
    // nonzero depth and skip taking the streams' values.
    if (m_nPaintDepth > 0)
        --m_nPaintDepth;
}

// Three layers, each overriding the one before: the default kind, the clip's own kinds, then any
// nonzero proposal. Unlike in GetFadeLengths, neither output may be null.
void CClipEditPreview::GetFadeCurves(CStream* stream, std::int32_t* fadeIn, std::int32_t* fadeOut) {
    *fadeIn = *fadeOut = CClip::kCurveDefault;
    if (CClip* clip = stream ? stream->GetClipPtr() : nullptr)
        clip->GetFadeCurves(fadeIn, fadeOut);
    if (const ClipEditState* e = Find(stream)) {
        if (e->fadeInCurve)
            *fadeIn = e->fadeInCurve;
        if (e->fadeOutCurve)
            *fadeOut = e->fadeOutCurve;
    }
}

bool CClipEditPreview::HasProposedCurves(CStream* stream) const {
    const ClipEditState* e = Find(stream);
    return e && (e->fadeInCurve || e->fadeOutCurve);
}

// Creates no entries, and sets the kinds whether or not the clip already had a fade, unlike
// ComputeCrossfades. A length of 0 removes both the fade and its proposed kind.
void CClipEditPreview::SetCrossfade(std::int64_t length, std::int32_t fadeInKind, std::int32_t fadeOutKind,
                                    CStream* right, CStream* left) {
    const auto low = static_cast<std::int32_t>(length);
    // The kinds are proposed, not written: the engine reads the clips' curves while the drag is
    // painted, and the gesture's undo step writes them with the fades.
    if (ClipEditState* e = Entry(right)) {
        e->fadeIn = low;
        e->fadeInCurve = low ? fadeInKind : 0;
    }
    if (ClipEditState* e = Entry(left)) {
        e->fadeOut = low;
        e->fadeOutCurve = low ? fadeOutKind : 0;
    }
}

// The lists are appended to, not cleared. Only the two partner pointers are reset; partnerFadeIn
// and partnerFadeOut keep the caller's values when the primary entry has no partner, so check the
// pointers first.
void CClipEditPreview::ComputeCrossfades(std::vector<CStream*>* rightPartners, std::vector<CStream*>* leftPartners,
                                         std::vector<std::int32_t>* partnerFadeIns,
                                         std::vector<std::int32_t>* partnerFadeOuts, std::int32_t fadeInKind,
                                         std::int32_t fadeOutKind, CStream** rightPartner, CStream** leftPartner,
                                         IStreamTrack* track, int mode, std::int32_t* partnerFadeIn,
                                         std::int32_t* partnerFadeOut, const std::set<CStream*>* skip) {
    if (rightPartner)
        *rightPartner = nullptr;
    if (leftPartner)
        *leftPartner = nullptr;
    // Entries added for partners while walking must not be walked themselves.
    std::vector<CStream*> active;
    for (auto& [stream, e] : m_entries)
        if (!e.passive && HoldsAudio(stream))
            active.push_back(stream);
    // The primary entry (the grabbed clip) reports through the outputs, whatever its place in
    // the map's pointer order.
    CStream* primary = Has(m_primary) ? m_primary : (active.empty() ? nullptr : active.front());
    for (CStream* stream : active) {
        const bool first = stream == primary;
        // A given track is scanned for every active entry in place of the stream's own. An entry
        // whose track is not a CTrack gets no crossfades.
        auto* own = dynamic_cast<CTrack*>(track ? track : stream->GetTrack());
        if (!own)
            continue;
        // Read once per entry, which holds because the scan below changes fades and curves but no
        // extent.
        const std::int64_t s0 = GetAbsStartSamples(stream);
        const std::int64_t e0 = GetAbsEndSamples(stream);
        bool foundLeft = false, foundRight = false;
        const std::int32_t count = own->GetStreamCount();
        // Stops as soon as a partner has been found on each side, going by the track's stream
        // order.
        for (std::int32_t i = 0; i < count && !(foundLeft && foundRight); ++i) {
            CStream* other = own->GetStreamAt(i);
            if (!other || other == stream || !HoldsAudio(other) || (skip && skip->count(other)))
                continue;
            // The partner's extent is its own unless it is being dragged too.
            const ClipEditState* oe = Find(other);
            const bool otherDragged = oe && !oe->passive;
            const std::int64_t s1 = otherDragged ? GetAbsStartSamples(other) : other->GetAbsStart().GetSamples(nullptr, 0);
            const std::int64_t e1 = otherDragged ? GetAbsEndSamples(other) : other->GetAbsEnd().GetSamples(nullptr, 0);
            bool entryIsLeft = false;
            std::int64_t x = 0;
            // Only partial overlaps count. For an entry at 1000 to 5000, a clip at 4000 to 8000
            // overlaps by 1000 on the right and one at 0 to 1500 by 500 on the left. Clips that
            // merely touch, share a start or an end, or lie one inside the other match neither
            // case.
            if (s1 > s0 && s1 < e0 && e1 > e0) {
                entryIsLeft = true;
                x = e0 - s1;
            } else if (s1 < s0 && e1 > s0 && e1 < e0) {
                x = e1 - s0;
            } else {
                continue;
            }
            // Comes before the found flags are set, so an overlap the mode rules out does not help
            // end the scan.
            if ((mode == 1 && entryIsLeft) || (mode == 2 && !entryIsLeft))
                continue;
            if (entryIsLeft)
                foundRight = true;
            else
                foundLeft = true;
            // The partner's fades as they stand now (its preview when it has one).
            std::int32_t pin = 0, pout = 0;
            GetFadeLengths(other, &pin, &pout);
            if (first) {
                if (partnerFadeIn)
                    *partnerFadeIn = pin;
                if (partnerFadeOut)
                    *partnerFadeOut = pout;
                if (entryIsLeft && rightPartner)
                    *rightPartner = other;
                if (!entryIsLeft && leftPartner)
                    *leftPartner = other;
            } else {
                if (entryIsLeft && rightPartners)
                    rightPartners->push_back(other);
                if (!entryIsLeft && leftPartners)
                    leftPartners->push_back(other);
                // One pair of fades is added per partner in the order found, whichever side it is
                // on, while the partners themselves go to separate right and left lists. Indexes
                // therefore match only when the partners are all on one side.
                if (partnerFadeIns)
                    partnerFadeIns->push_back(pin);
                if (partnerFadeOuts)
                    partnerFadeOuts->push_back(pout);
            }
            std::int32_t ein = 0, eout = 0;
            // Read anew for each partner, because a crossfade found earlier in this scan may
            // already have changed the entry's fades.
            GetFadeLengths(stream, &ein, &eout);
            CStream* left = entryIsLeft ? stream : other;
            CStream* right = entryIsLeft ? other : stream;
            const std::int64_t leftLength = entryIsLeft ? e0 - s0 : e1 - s1;
            const std::int64_t rightLength = entryIsLeft ? e1 - s1 : e0 - s0;
            std::int64_t a = entryIsLeft ? ein : pin;   // the left clip's fade-in
            std::int64_t b = entryIsLeft ? pout : eout;  // the right clip's fade-out
            // The overlap takes precedence and the fade at the clip's far end gives way. With a
            // length of 4000, an overlap of 1000 and a fade-in of 3500, the sum of 4500 is too
            // long and the fade-in becomes 3000.
            if (a + x > leftLength)
                a = std::max<std::int64_t>(leftLength - x, 0);
            if (b + x > rightLength)
                b = std::max<std::int64_t>(rightLength - x, 0);
            const auto X = static_cast<std::int32_t>(x);
            const auto A = static_cast<std::int32_t>(a);
            const auto B = static_cast<std::int32_t>(b);
            // The entry's stream, then the partner (an entry of its own when dragged, else a
            // passive one; its real clip is left alone).
            ClipEditState* entry = Entry(stream);
            if (entryIsLeft) {
                entry->fadeIn = A;
                entry->fadeOut = X;
            } else {
                entry->fadeIn = X;
                entry->fadeOut = B;
            }
            // When both clips are dragged the pair can come up twice, once from each entry. The
            // second visit finds the same overlap and fades already trimmed to fit, so it writes
            // the same lengths again.
            if (otherDragged) {
                ClipEditState* pe = Entry(other);
                if (entryIsLeft) {
                    pe->fadeIn = X;
                    pe->fadeOut = B;
                } else {
                    pe->fadeIn = A;
                    pe->fadeOut = X;
                }
            } else if (entryIsLeft) {
                // A neighbour lying between two dragged clips keeps a single passive entry. The
                // second overlap starts from the fades the first one left, so both crossfades end
                // up in it.
                SetPassive(right, X, B);
            } else {
                SetPassive(left, A, X);
            }
            // A fade the crossfade makes where the clip had none takes the crossfade's kind; a
            // fade the clip had keeps its own.
            if ((entryIsLeft ? pin : ein) == 0)
                Entry(right)->fadeInCurve = fadeInKind;
            // The tests use the fades read before the writes above; the entries themselves now
            // hold the overlap and would never look empty. Both lookups succeed because a partner
            // without an entry has just been given one.
            if ((entryIsLeft ? eout : pout) == 0)
                Entry(left)->fadeOutCurve = fadeOutKind;
        }
    }
}
