// CStreamLoopRemix: the loop-clip settings of one stream (looping, beats,
// native tempo, pitch, slicing), owned by the stream and persisted with it.
// It turns the stream into a loop clip and back, mirrors its settings into
// the stream's audio events, keeps each slice's gain, pan and pitch in its
// audio event, and cuts and joins the slices. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "model/streams/loop_marker_manager.h"

class CStream;
class IAudioEventPayload;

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

    // The loop value (see GetValue): non-zero makes the stream a loop clip.
    void SetValue(std::int32_t value) { SetLoopClip(value != 0 ? 1 : 0); }
    // Settings that older work files keep beside the ones above. They are
    // stored as read (and copied with the rest) so that nothing of such a
    // file is lost; nothing here plays them.
    struct WorkFileFields {
        // The file's third to sixth, eighth, ninth and tenth words.
        std::uint32_t third = 0, fourth = 0, fifth = 0, sixth = 0;
        std::uint32_t eighth = 0, ninth = 0, tenth = 0;
        std::uint64_t seventh = 0;
        std::uint32_t rangeStart = 0, rangeEnd = 0;
        bool operator==(const WorkFileFields&) const = default;
    };
    WorkFileFields& WorkFile() { return m_workFile; }
    const WorkFileFields& WorkFile() const { return m_workFile; }
    void SetRange(std::uint32_t start, std::uint32_t end) {
        m_workFile.rangeStart = start;
        m_workFile.rangeEnd = end;
    }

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

    // --- the loop form; each answers 1 ---
    // A looping loop clip of `beats` beats whose tempo is that of its audio
    // at its current length (a MIDI loop takes the project's first tempo).
    // Nothing happens on a stream that is a loop clip already.
    int MakeLoopClipByBeats(std::uint32_t beats);
    // A loop clip that does not loop, its audio played at `tempo`.
    int MakeLoopClipByTempo(double tempo);
    // Back to a plain stream: the slices are joined and an audio stream's
    // start and length are in seconds again. Only while looping (or a loop
    // clip, respectively).
    int RemoveLooping();
    int RemoveLoopClip();
    int SetBeatsAndTempo(std::uint32_t beats, double tempo);
    // A new native tempo; the clip grows or shrinks around its absolute start.
    int SetTempo(double tempo);
    // Mirrors the settings into every audio event of the stream.
    int PushSettingsToAudioEvents();

    // --- pitch ---
    // Whole semitones (-24..24) and cents of the clip's ratio.
    std::int32_t GetPitchSemitones() const;
    double GetPitchCents() const;
    static std::int32_t RatioToSemitones(double ratio);
    static double RatioToCents(double ratio);
    // 2^(semitones/12) x 2^(cents/1200), within 0.25..4.0.
    static double RatioFromParts(std::int32_t semitones, double cents);
    // The +12 dB ceiling of a slice's gain.
    static float MaxSliceGain();

    // --- per slice: slice i is the stream's i-th audio event. With `all`,
    // i is a slice of the loop and every repetition of it changes. Setters
    // do nothing unless the stream is a loop clip and i is in range;
    // getters answer 0 then. ---
    float GetSliceGain(std::int32_t i) const;
    void SetSliceGain(std::int32_t i, float gain, bool all);
    float GetSlicePan(std::int32_t i) const;
    void SetSlicePan(std::int32_t i, float pan, bool all);
    std::int32_t GetSliceSemitones(std::int32_t i) const;
    void SetSliceSemitones(std::int32_t i, std::int32_t semitones, bool all);
    double GetSliceCents(std::int32_t i) const;
    void SetSliceCents(std::int32_t i, double cents, bool all);
    double GetSlicePitchRatio(std::int32_t i) const;

    // --- slices (nothing happens, 0 or -1, for a stream without audio) ---
    // The transients the first audio event reports.
    int LoadTransients();
    // Records each slice's position and values, and gives them back to the
    // slices at the same positions afterwards (defaults for new positions).
    int CacheSliceSettings();
    int RestoreSliceSettings();
    // The slice (from `first`) holding the frame `offset` of the loop's
    // audio, with its start and the offset inside it; -1 when none.
    std::int32_t FindSliceAtSample(std::int32_t first, std::int64_t offset,
                                   std::int64_t* sliceStart, std::int64_t* offsetInSlice);
    // Cuts slice `index` at frame `cut` of the loop's audio; the second part
    // starts at `markerPosition` (48.16 ticks) in the loop. 1 when cut.
    int SplitSlice(std::int32_t index, std::int64_t cut, std::int64_t markerPosition);
    // Joins slice `index` onto the one before it.
    int MergeSliceIntoPrevious(std::int32_t index);
    // One audio event again.
    int JoinSlices();

    // Versions 0 (settings, transients, markers), 1 (no audio) and 2
    // (per-slice values, read from and applied to the audio events).
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    // Notes how many bytes the version's body holds before reading it.
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;

private:
    // The re-slice brings the stream into its loop placement.
    friend class CLoopMarkerManager;

    HRESULT PersistVersion0(CPersistDDX* ddx);
    HRESULT PersistSlices(CPersistDDX* ddx);

    bool HasAudio() const;
    std::int32_t SampleRate() const;
    // The event indexes of the stream's audio events, in order.
    std::vector<std::int32_t> AudioEventIndexes() const;
    IAudioEventPayload* SliceAt(std::int32_t i) const;
    // The slices a per-slice setter changes; empty when it changes nothing.
    std::vector<IAudioEventPayload*> SlicesToSet(std::int32_t i, bool all) const;
    double FormulaTimeScale() const;
    // Event times: into musical form, and into the form of the start.
    void EventTimesToMusical();
    void EventTimesToStartForm();
    // Start and length of the stream in 48.16 ticks, set in tick form.
    void SetStartTicks(std::int64_t uticks);
    void SetLengthTicks(std::int64_t uticks);
    // The stream's offset moves to its absolute start, its start to 0.
    void OffsetToStart();
    // The steps that open and close both ways of making a loop clip.
    void BeginMakeLoopClip(bool looping);
    void FinishMakeLoopClip();
    int RemoveLoopForm(bool looping);
    void NotifyAudioGraph();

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
    WorkFileFields m_workFile;
    // Size of the body being loaded; ~0 when not loading through a chunk.
    std::uint64_t m_versionBytesLeft = ~std::uint64_t{0};
};
