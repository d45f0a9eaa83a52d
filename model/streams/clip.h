// CClip: the unit a user edits on a track's timeline. It binds the streams of
// one clip (the MIDI or audio stream first, its envelope streams after it) and
// holds what belongs to the clip as a whole: GUID, extent in samples, fades
// and their curves, state flags and, on demand, its automatable parameters.
// User-interface thread; playback reads the flags through TestFlags only.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/persist/persist_object.h"
#include "platform/com/unknown.h"

class CStream;
class IClipAutomationHost;
class IClipParamCollection;
class IStreamTrack;

struct IClip : IUnknown {
    VEXIL_INTERFACE_ID(IClip, "34CF3200-81B3-4113-8083-29ECF3B58B0A");
    using InterfaceBase = IUnknown;

    virtual HRESULT GetGuid(GUID* out) = 0;
    virtual HRESULT HasAutomationTargets() = 0;
    virtual HRESULT GetAutomationTargets(IClipParamCollection** out) = 0;
    virtual HRESULT CreateAutomationTargets(IClipAutomationHost* audioDocument) = 0;
    virtual HRESULT SetRange(std::int32_t start, std::int32_t end) = 0;
    virtual HRESULT GetRange(std::int32_t* start, std::int32_t* end) = 0;
    virtual HRESULT SetFades(std::int32_t fadeIn, std::int32_t fadeOut) = 0;
    virtual HRESULT GetInnerRange(std::int32_t* start, std::int32_t* end) = 0;
    virtual HRESULT GetFades(std::int32_t* fadeIn, std::int32_t* fadeOut) = 0;
    virtual HRESULT SetFadeCurves(std::int32_t inCurve, std::int32_t outCurve) = 0;
    virtual HRESULT GetFadeCurves(std::int32_t* inCurve, std::int32_t* outCurve) = 0;
    virtual BOOL GetLoopClipMirror() = 0;
    virtual HRESULT SetLoopClipMirror(BOOL on) = 0;
    virtual HRESULT GetContentOffset(std::int64_t* samples) = 0;
    virtual HRESULT SetContentOffset(std::int64_t samples) = 0;
    virtual HRESULT AddStream(CStream* stream) = 0;
    virtual HRESULT RemoveStream(CStream* stream) = 0;
    virtual HRESULT CheckStreams(IStreamTrack* track) = 0;
    virtual HRESULT GetStreamCount(std::int32_t* count) = 0;
    virtual HRESULT GetStream(std::int32_t index, CStream** out) = 0;
    virtual HRESULT CopyAttributesTo(IClip* other) = 0;
    virtual HRESULT SetFlags(std::uint32_t mask, std::uint32_t value) = 0;
    virtual std::int32_t TestFlags(std::uint32_t mask) = 0;
    // Whether the clip's envelopes stay behind when the clip is split: the pieces cut off it
    // get none of them. Off for a new clip.
    virtual BOOL IsEnvelopeExcluded() = 0;
    virtual HRESULT SetEnvelopeExcluded(BOOL on) = 0;

protected:
    ~IClip() = default;
};
inline constexpr IID IID_IClip = IClip::iid;

class CClip : public IClip, public CZrbPersistCOMObject {
public:
    // Flag bits. The pump skips a clip with any of them.
    static constexpr std::uint32_t kMuted = 0x1;
    static constexpr std::uint32_t kLeftOutBySelection = 0x2;
    static constexpr std::uint32_t kFrozen = 0x4;
    static constexpr std::uint32_t kSkipInPlayback = 0x7;

    // Fade curve kinds; anything else is stored as kCurveDefault.
    static constexpr std::int32_t kCurveDefault = 1;

    // A new clip with one reference; E_FAIL (and *out null) when it cannot be
    // made, E_POINTER without out.
    static HRESULT Create(CClip** out);

    // IUnknown. Release deletes the clip when the count reaches 0.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IClip.
    HRESULT GetGuid(GUID* out) override;
    // A loaded clip takes back the identity it was saved with.
    void RestoreGuid(const GUID& guid) { m_guid = guid; }
    HRESULT HasAutomationTargets() override;
    HRESULT GetAutomationTargets(IClipParamCollection** out) override;
    HRESULT CreateAutomationTargets(IClipAutomationHost* audioDocument) override;
    HRESULT SetRange(std::int32_t start, std::int32_t end) override;
    HRESULT GetRange(std::int32_t* start, std::int32_t* end) override;
    // Negative lengths count as 0. When the two exceed the clip's length they
    // shrink together; a share one of them cannot give (it would go below 0)
    // is taken from the other, so neither ever becomes negative.
    HRESULT SetFades(std::int32_t fadeIn, std::int32_t fadeOut) override;
    HRESULT GetInnerRange(std::int32_t* start, std::int32_t* end) override;
    HRESULT GetFades(std::int32_t* fadeIn, std::int32_t* fadeOut) override;
    HRESULT SetFadeCurves(std::int32_t inCurve, std::int32_t outCurve) override;
    HRESULT GetFadeCurves(std::int32_t* inCurve, std::int32_t* outCurve) override;
    BOOL GetLoopClipMirror() override;
    HRESULT SetLoopClipMirror(BOOL on) override;
    HRESULT GetContentOffset(std::int64_t* samples) override;
    HRESULT SetContentOffset(std::int64_t samples) override;
    HRESULT AddStream(CStream* stream) override;
    HRESULT RemoveStream(CStream* stream) override;
    HRESULT CheckStreams(IStreamTrack* track) override;
    HRESULT GetStreamCount(std::int32_t* count) override;
    HRESULT GetStream(std::int32_t index, CStream** out) override;
    HRESULT CopyAttributesTo(IClip* other) override;
    HRESULT SetFlags(std::uint32_t mask, std::uint32_t value) override;
    std::int32_t TestFlags(std::uint32_t mask) override;
    BOOL IsEnvelopeExcluded() override { return m_envelopeExcluded; }
    HRESULT SetEnvelopeExcluded(BOOL on) override {
        m_envelopeExcluded = on ? TRUE : FALSE;
        return S_OK;
    }

    // A copy of this clip with copies of its streams on targetTrack (the
    // first argument is not used). The primary stream is cloned in `mode`,
    // the envelope streams privately where mode is 1. map receives source ->
    // copy for every stream.
    virtual HRESULT Duplicate(IStreamTrack* ignored, IStreamTrack* targetTrack, std::int32_t mode,
                              CDict<CStream*, CStream*>* map);
    // Exchanges the whole state of two clips (for the change journal).
    virtual HRESULT SwapWith(CClip* other);

    // Persistence: version 0 the extent, fades, mirror and curves; version 1
    // the low byte of the flags.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // The layer the clip is shown on when its track shows layers; a clip
    // that was never given one has no layer data and counts as layer 0.
    bool HasLayerData() const { return m_hasLayer; }
    std::int32_t GetLayer() const { return m_hasLayer ? m_layer : 0; }
    void SetLayer(std::int32_t layer) {
        m_layer = layer;
        m_hasLayer = true;
    }

    // Moves the time origin of the first stream so that the window starts
    // `samples` after it, events keeping their project times: S_FALSE when
    // it already does, E_INVALIDARG when the origin would lie before time
    // zero, E_FAIL without a stream or for a window whose start is in ticks.
    HRESULT SetStartOffset(std::int64_t samples);

    // The audio start offset: samples from the start of the first stream's
    // first audio event to the clip's start. 0 (S_OK) without a stream, for
    // a start held in ticks or without audio; E_POINTER for null.
    HRESULT GetStartOffsetSamples(std::int32_t* samples);
    // Moves the clip's start (its length kept) so that the audio start
    // offset becomes `samples`, the events keeping their project times.
    // E_FAIL without a stream, audio or for a start held in ticks; S_FALSE
    // when the offset is already that; E_INVALIDARG when the start would
    // fall before time zero.
    HRESULT SetStartOffsetSamples(std::int32_t samples);

    std::uint32_t GetFlags() const { return m_flags; }
    // The streams of the clip, primary first.
    const std::vector<CStream*>& GetStreams() const { return m_streams; }
    // The media mode word: nonzero means the clip's streams have no linked
    // audio. The media word: zero means the clip lacks media. Neither is
    // part of the clip's chunk.
    std::uint32_t GetMediaMode() const { return m_mediaMode; }
    void SetMediaMode(std::uint32_t mode) { m_mediaMode = mode; }
    bool LacksMedia() const { return m_mediaWord == 0; }
    void SetMediaWord(std::uint32_t word) { m_mediaWord = word; }
    // The snap offset of an audio clip in samples from its start; 0 none.
    std::int64_t GetSnapOffset() const { return m_snapOffset; }
    void SetSnapOffset(std::int64_t samples) { m_snapOffset = samples; }
    // Trim and start values that older work files keep for a clip; stored
    // as read, not played.
    struct WorkFileTrim {
        std::uint32_t trimStart = 0, trimEnd = 0, start = 0;
        bool operator==(const WorkFileTrim&) const = default;
    };
    const WorkFileTrim& GetWorkFileTrim() const { return m_workFileTrim; }
    // A word the clip-properties change reads from the clip and hands back
    // through the loop settings; kept and copied with the clip, not played.
    std::uint32_t GetClipValue() const { return m_clipValue; }
    void SetClipValue(std::uint32_t value) { m_clipValue = value; }
    void SetWorkFileTrim(const WorkFileTrim& trim) { m_workFileTrim = trim; }

private:
    CClip();
    virtual ~CClip();
    CClip(const CClip&) = delete;
    CClip& operator=(const CClip&) = delete;

    std::atomic<ULONG> m_refs{0};
    IUnknown* m_outer = nullptr;
    GUID m_guid{};
    IClipParamCollection* m_targets = nullptr;  // owned reference
    std::int32_t m_start = 0;
    std::int32_t m_end = 0x7FFFFFFF;
    std::int32_t m_fadeIn = 0;
    std::int64_t m_snapOffset = 0;
    std::int32_t m_fadeOut = 0;
    std::int32_t m_fadeInCurve = kCurveDefault;
    std::int32_t m_fadeOutCurve = kCurveDefault;
    BOOL m_loopClipMirror = 0;
    BOOL m_envelopeExcluded = FALSE;
    std::uint32_t m_flags = 0;
    std::uint32_t m_mediaMode = 0;
    std::uint32_t m_mediaWord = 0;
    std::vector<CStream*> m_streams;  // not owned
    WorkFileTrim m_workFileTrim;
    std::uint32_t m_clipValue = 0;
    std::int32_t m_layer = 0;
    bool m_hasLayer = false;
};
