// CStreamLoopRemix: the loop-clip settings of one stream (looping, beats,
// native tempo, pitch, slicing), owned by the stream and persisted with it.
// For now its fields, copying and persistence; converting a stream into and
// out of the loop form comes with the loop clip code. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "model/streams/loop_marker_manager.h"

class CStream;

class CStreamLoopRemix : public CZrbPersistObject {
public:
    struct Transient {
        std::int32_t samplePosition = 0;
        float strength = 0.0f;
        bool operator==(const Transient&) const = default;
    };
    struct CachedSlice {
        std::int64_t position = 0;
        float gain = 1.0f;
        float pan = 0.5f;
        double pitchRatio = 1.0;
    };
    // One slice's values as the version-2 body carries them.
    struct SliceValues {
        float gain = 1.0f;
        float pan = 0.5f;
        std::int32_t semitones = 0;
        double cents = 0.0;
        bool operator==(const SliceValues&) const = default;
    };

    static constexpr double kMinPitchRatio = 0.25;
    static constexpr double kMaxPitchRatio = 4.0;
    // 48.16 ticks in one beat (a quarter note).
    static constexpr std::int64_t kBeatUTicks = 0x3C00000;

    explicit CStreamLoopRemix(CStream* stream);
    CStreamLoopRemix(const CStreamLoopRemix&) = delete;
    CStreamLoopRemix& operator=(const CStreamLoopRemix&) = delete;

    CStream* GetStream() const { return m_stream; }
    // Points the settings and their markers at another stream.
    void SetStream(CStream* stream);
    void SetOwner(CStream* stream) { SetStream(stream); }
    // Every setting of other, for newStream.
    void CopyFrom(const CStreamLoopRemix& other, CStream* newStream);

    BOOL IsEnabled() const { return m_looping; }
    void SetEnabled(BOOL on) { m_looping = on ? 1 : 0; }
    BOOL IsLoopClip() const { return m_loopClip; }
    // A change is mirrored into the stream's clip first.
    void SetLoopClip(BOOL on);
    BOOL GetFollowPitch() const { return m_followPitch; }
    void SetFollowPitch(BOOL on) { m_followPitch = on ? 1 : 0; }
    BOOL GetSwitch4() const { return m_switch4; }
    void SetSwitch4(BOOL on) { m_switch4 = on ? 1 : 0; }
    BOOL GetSwitch5() const { return m_switch5; }
    void SetSwitch5(BOOL on) { m_switch5 = on ? 1 : 0; }
    BOOL HasNoAudio() const { return m_noAudio; }
    void SetNoAudio(BOOL on) { m_noAudio = on ? 1 : 0; }
    std::uint32_t GetBeats() const { return m_beats; }
    void SetBeats(std::uint32_t beats) { m_beats = beats; }
    double GetNativeTempo() const { return m_nativeTempo; }
    void SetNativeTempo(double bpm) { m_nativeTempo = bpm; }
    std::uint32_t GetRootNote() const { return m_rootNote; }
    void SetRootNote(std::uint32_t note) { m_rootNote = note; }
    double GetPitchRatio() const { return m_pitchRatio; }
    // Kept within 0.25..4.0.
    void SetPitchRatio(double ratio);
    std::uint32_t GetSliceGrid() const { return m_sliceGrid; }
    void SetSliceGrid(std::uint32_t grid) { m_sliceGrid = grid; }
    std::uint32_t GetTransientThreshold() const { return m_threshold; }
    void SetTransientThreshold(std::uint32_t percent) { m_threshold = percent; }
    std::vector<Transient>& Transients() { return m_transients; }
    const std::vector<Transient>& Transients() const { return m_transients; }
    CLoopMarkerManager& GetMarkerManager() { return m_markers; }
    std::vector<CachedSlice>& SliceCache() { return m_sliceCache; }
    // The per-slice values the settings carry for the slices of one loop.
    std::vector<SliceValues>& SliceValueTable() { return m_sliceValues; }

    // Slices in one loop: the stream's audio events (or all its events when it
    // has none), cut at the loop's length when honourLooping and looping are
    // set and beats is not 0.
    std::int32_t GetSlicesPerLoop(bool honourLooping) const;
    // The slices of one loop repetition: GetSlicesPerLoop (flag != 0).
    std::int32_t GetEventCountAt(int honourLooping) const {
        return GetSlicesPerLoop(honourLooping != 0);
    }
    // The loop value: the loop-clip switch (0 or 1).
    std::int32_t GetValue() const { return m_loopClip ? 1 : 0; }
    // The kind word: the no-audio switch. Zero for an audio loop, whose
    // origin stays put and whose repetitions do not shift.
    std::uint32_t GetKindWord() const { return m_noAudio ? 1u : 0u; }
    // 48.16 ticks per sample: the first event's audio clip's own factor
    // when it has one, else native tempo x 1048576 / sample rate (0 without
    // a rate).
    double GetTimeScale() const;
    // The loop's length: with audio events the sum of their lengths in
    // samples, else the latest end in 48.16 ticks over the time scale;
    // walking the events as GetSlicesPerLoop does.
    std::int64_t GetLoopLength(bool honourLooping) const;
    // 48.16 ticks: beats x one beat while looping; else, for a loop clip,
    // the loop length in ticks; else 0.
    std::int64_t GetEffectiveLength() const;

    // Versions 0 (settings, transients, markers), 1 (no audio) and 2
    // (per-slice values).
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    // Notes how many bytes the version's body holds before reading it.
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;

private:
    HRESULT PersistVersion0(CPersistDDX* ddx);
    HRESULT PersistSlices(CPersistDDX* ddx);

    CStream* m_stream;  // not owned
    BOOL m_looping = 0;
    BOOL m_loopClip = 0;
    BOOL m_followPitch = 0;
    BOOL m_switch4 = 0;
    BOOL m_switch5 = 0;
    BOOL m_noAudio = 0;
    std::uint32_t m_beats = 0;
    double m_nativeTempo = 0.0;
    std::uint32_t m_rootNote = 0;
    double m_pitchRatio = 1.0;
    std::uint32_t m_sliceGrid = 0;
    std::uint32_t m_threshold = 0;
    std::vector<Transient> m_transients;
    CLoopMarkerManager m_markers;
    std::vector<CachedSlice> m_sliceCache;
    // Per-slice values: applied to the stream's audio events once they carry
    // them; kept here so that loading and saving loses none.
    std::vector<SliceValues> m_sliceValues;
    // Size of the body being loaded; ~0 when not loading through a chunk.
    std::uint64_t m_versionBytesLeft = ~std::uint64_t{0};
};
