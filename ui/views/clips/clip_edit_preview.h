// CClipEditPreview: the would-be extents and fades of the clips a crop gesture drags, kept by the
// clips pane while the gesture lasts. Every query of the pane's geometry, its paint pass and the
// crop tool goes through it: a stream with an entry answers from the entry, any other from
// itself. Nothing here writes a stream or a clip's extent or fades: the audio engine reads those
// on its own threads while a drag is painted, and an uncommitted edit must neither be heard nor
// read half-written. The paint pass draws from the entries instead (BeginPaint only brackets a
// pass and keeps the streams' own values for it). Automatic crossfades of a drag give the
// overlapped neighbour a passive entry of its own (its extent unchanged, its new fades), which
// goes with the gesture like every other entry.
// Times are CXTime bound to the project's converter; fades are sample counts. User-interface
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "model/time/xtime.h"
#include "platform/com/hresult.h"

class CEvent;
class CStream;
class IStreamTrack;

struct ClipEditState {
    CXTime origin;
    CXTime startOffset;
    CXTime length;
    std::int32_t fadeIn = 0;
    std::int32_t fadeOut = 0;
    CXTime absStart;
    CXTime absEnd;
    CXTime savedStart;
    CXTime savedLength;
    std::int32_t savedFadeIn = 0;
    std::int32_t savedFadeOut = 0;
    // Curve kinds an automatic crossfade proposes for the clip's fade-in and fade-out; 0 keeps
    // the clip's own. Like the fades they reach the clip only with the gesture's undo step.
    std::int32_t fadeInCurve = 0;
    std::int32_t fadeOutCurve = 0;
    // An entry made for a crossfade neighbour: it is shown, but never scanned for crossfades of
    // its own.
    bool passive = false;
};

class CClipEditPreview {
public:
    // ---- entries
    void Set(CStream* stream, const CXTime& origin, const CXTime& startOffset, const CXTime& length,
             std::int32_t fadeIn, std::int32_t fadeOut);
    // An entry for a neighbour whose fades a crossfade changes: its own extent, the given fades.
    void SetPassive(CStream* stream, std::int32_t fadeIn, std::int32_t fadeOut);
    bool Has(CStream* stream) const { return m_entries.count(stream) != 0; }
    bool IsPassive(CStream* stream) const;
    void Remove(CStream* stream) {
        m_entries.erase(stream);
        if (m_primary == stream)
            m_primary = nullptr;
    }
    void Clear() {
        m_entries.clear();
        m_primary = nullptr;
    }
    // The entry whose crossfade partner ComputeCrossfades reports through its outputs (the
    // grabbed clip); the first entry of the map when none is set.
    void SetPrimary(CStream* stream) { m_primary = stream; }
    bool IsEmpty() const { return m_entries.empty(); }
    std::size_t GetCount() const { return m_entries.size(); }

    // ---- queries: the entry's values, else the stream's own
    CXTime GetOrigin(CStream* stream);
    CXTime GetStartOffset(CStream* stream);
    CXTime GetLength(CStream* stream);
    // In the form of the entry's start offset (tick form when that is ticks).
    CXTime GetAbsStart(CStream* stream);
    CXTime GetAbsStartAs(CStream* stream, bool seconds);
    CXTime GetAbsEnd(CStream* stream);
    CXTime GetAbsEndAs(CStream* stream, bool seconds);
    std::int64_t GetAbsStartTicks(CStream* stream) { return GetAbsStartAs(stream, false).GetTicks64(); }
    std::int64_t GetAbsEndTicks(CStream* stream) { return GetAbsEndAs(stream, false).GetTicks64(); }
    std::int64_t GetAbsStartSamples(CStream* stream) { return GetAbsStart(stream).GetSamples(nullptr, 0); }
    std::int64_t GetAbsEndSamples(CStream* stream) { return GetAbsEnd(stream).GetSamples(nullptr, 0); }
    // S_OK with the entry; else the clip's answer (E_FAIL without a clip, the outputs 0).
    HRESULT GetFadeLengths(CStream* stream, std::int32_t* fadeIn, std::int32_t* fadeOut);
    // The proposed curve kinds where the entry has them, else the clip's own (1 without a clip).
    void GetFadeCurves(CStream* stream, std::int32_t* fadeIn, std::int32_t* fadeOut);
    // Whether the entry proposes a curve kind for either fade.
    bool HasProposedCurves(CStream* stream) const;
    // Samples: the absolute start plus the fade-in, the absolute end less the fade-out.
    HRESULT GetFadeRange(CStream* stream, std::int64_t* fadeInEnd, std::int64_t* fadeOutStart);
    // Samples from the clip's visible start back to its contents' origin (0 for an unlooped
    // stream whose saved start is 0 while the preview has entries).
    std::int64_t GetContentShift(CStream* stream);
    // The event at the index with its absolute time moved by the previewed origin (48.16 ticks).
    const CEvent* GetEvent(CStream* stream, std::int32_t index, std::int64_t* time);
    // The event's sample range moved by the previewed origin.
    const CEvent* GetEventSampleRange(CStream* stream, std::int32_t index, std::int32_t* start,
                                      std::int32_t* end);
    // The previewed origin less the stream's own, in 48.16 ticks and in samples.
    std::int64_t GetOriginShiftTicks(CStream* stream);
    std::int64_t GetOriginShiftSamples(CStream* stream);

    // ---- a paint pass; nested pairs count, only the outermost pair takes the streams' values
    void BeginPaint();
    void EndPaint();
    int GetPaintDepth() const { return m_nPaintDepth; }
    // The entry (null without one); for tests and the crop tool's commit.
    const ClipEditState* Find(CStream* stream) const;

    // ---- crossfades
    // The right stream's fade-in and the left stream's fade-out (each only with an entry) become
    // the length; when it is not 0, their entries propose the given kinds for those fades.
    void SetCrossfade(std::int64_t length, std::int32_t fadeInKind, std::int32_t fadeOutKind, CStream* right,
                      CStream* left);
    // For every active audio entry, the crossfades with the audio clips of its track that it
    // partly overlaps (mode 1: only where the entry is the right clip, 2: only where it is the
    // left clip, else both). The partner of the first entry comes back through the outputs
    // (right or left, with its fades before the change); partners of later entries are appended
    // to the lists. A partner with an active entry of its own has that entry's fades changed;
    // any other partner gets a passive entry with its new fades. A right clip without a fade-in
    // is proposed the given fade-in kind, a left clip without a fade-out the fade-out kind.
    void ComputeCrossfades(std::vector<CStream*>* rightPartners, std::vector<CStream*>* leftPartners,
                           std::vector<std::int32_t>* partnerFadeIns, std::vector<std::int32_t>* partnerFadeOuts,
                           std::int32_t fadeInKind, std::int32_t fadeOutKind, CStream** rightPartner,
                           CStream** leftPartner, IStreamTrack* track, int mode, std::int32_t* partnerFadeIn,
                           std::int32_t* partnerFadeOut, const std::set<CStream*>* skip);

private:
    ClipEditState* Entry(CStream* stream);
    void Refresh(ClipEditState& e);

    std::map<CStream*, ClipEditState> m_entries;
    std::int32_t m_nPaintDepth = 0;
    CStream* m_primary = nullptr;
};
