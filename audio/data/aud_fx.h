// Offline audio effects: a processor (CAudFxImp) rewrites or analyses the
// audio of a track range or of one clip, driven block by block by the event
// list, the clip data and the data blocks; the effect (CAudFx) sets up the
// buffers and the new wave files, runs the passes and finishes the files.
// An apply runs wholly on the calling thread (the user interface's, with
// progress reports); nothing here takes a lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/data/aud_progress.h"
#include "platform/media/wave_format.h"

class CAudDocument;
class CAudEventInTrack;
class CAudTrack;
class CFileRef;
struct AudFxContext;

// Progress title of the offline effects.
inline constexpr std::uint32_t kAudFxProgressTitle = 27002;

// Page memory held for the time of a pass (committed, not locked).
class CAutoBuf {
public:
    // Commits `bytes` (whole pages); data stays null when that fails.
    explicit CAutoBuf(std::size_t bytes);
    virtual ~CAutoBuf();
    CAutoBuf(const CAutoBuf&) = delete;
    CAutoBuf& operator=(const CAutoBuf&) = delete;

    std::size_t size = 0;
    void* data = nullptr;
};

struct CFileBuf {
    // A sample buffer of an effect pass; `frames` says how many it holds.
    class Imp;
};

class CFileBuf::Imp : public CAutoBuf {
public:
    using CAutoBuf::CAutoBuf;
    ~Imp() override = default;

    std::int32_t frames = 0;
};

// A file being read (source) or written (destination) and its buffer; a
// destination may share the source's buffer.
struct AudFxHolder {
    AudFxHolder() = default;
    ~AudFxHolder();
    AudFxHolder(const AudFxHolder&) = delete;
    AudFxHolder& operator=(const AudFxHolder&) = delete;

    // Replaces the held file reference (counted; null releases it).
    void SetFile(CFileRef* ref);

    CFileRef* file = nullptr;  // one reference, or null
    bool shared = false;       // the buffer belongs to the source holder
    CFileBuf::Imp* buffer = nullptr;
    std::int32_t capacity = 0;  // frames one read may bring
};

// The per-buffer algorithm of an effect and the questions that steer the walk.
class CAudFxImp {
public:
    virtual ~CAudFxImp() = default;
    // PCM, one channel, 16 bits by default; the walk does not ask it.
    virtual bool AcceptsFormat(const WAVEFORMATEX& format);
    // A block without a file goes through as silence, unprocessed.
    virtual bool PassesSilence() { return true; }
    // Blocks are read from their end towards their start and the output
    // blocks come out in reverse order.
    virtual bool RunsBackwards() { return false; }
    virtual std::int32_t GetOutputLength(std::int32_t frames) { return frames; }
    // The processor rewrites the source buffer, which both destinations share.
    virtual bool ProcessesInInputBuffer() { return false; }
    // Analysis only: no file is written and the clips keep their data.
    virtual bool WorksInPlace() { return false; }
    // Called for every clip part before its blocks, in the counting and in the
    // processing pass; start and end are frames of the clip. False stops.
    virtual bool Begin(std::int32_t eventPosition, CAudEventInTrack* entry, std::int32_t start,
                       std::int32_t end) {
        return true;
    }
    // Processes the frames now in the source buffer. False stops.
    virtual bool ProcessBuffer(AudFxContext& context) { return false; }
};

// One apply's state.
struct AudFxContext {
    explicit AudFxContext(CAudDocument* doc);
    ~AudFxContext();
    AudFxContext(const AudFxContext&) = delete;
    AudFxContext& operator=(const AudFxContext&) = delete;

    bool IsCancelled() const { return progress.IsCancelled(); }
    // The destination holder for a channel count (1 or 2).
    AudFxHolder* DestinationFor(std::int32_t channels) const {
        return channels == 1 ? mono.get() : stereo.get();
    }

    CAudDocument* document;
    std::int32_t rangeStart = 0;  // timeline frames
    std::int32_t rangeEnd = 0;
    // Timeline frame of the first frame now in the source buffer.
    std::int32_t position = 0;
    std::int32_t total = 0;
    std::int32_t processed = 0;
    std::unique_ptr<AudFxHolder> source;
    std::unique_ptr<AudFxHolder> mono;
    std::unique_ptr<AudFxHolder> stereo;
    std::unique_ptr<float[]> scratch;  // interleaved like the source
    std::size_t scratchFloats = 0;
    bool counting = true;
    std::int32_t grooveSelector = 0;  // 1: only groove clips, 0: only the others
    CAudProgress progress;
};

// Sets the source and destination holders and the scratch up for a pass.
bool AllocateFxBuffers(AudFxContext& context, CAudFxImp& processor);
// Makes the output file of the context's total for a format and puts it into
// the destination of its channel count; nothing for analysis processors or an
// empty pass. An empty name takes a unique "MX" name in the audio folder.
bool CreateFxOutputFile(AudFxContext& context, CAudFxImp& processor, const WAVEFORMATEX& format,
                        const std::u16string& name);
// Closes the output files (loading them into memory for groove clips), gives
// their references back and frees the buffers. True unless a close or open
// failed (its status goes to LastAudioError).
bool FinishFxOutput(AudFxContext& context);

// The sample layout of the source holder's file: channels, bits, block align.
// False when the source has no file or no usable format.
struct AudFxLayout {
    std::int32_t channels = 1;
    std::int32_t bits = 16;
    std::int32_t blockAlign = 2;
};
bool GetFxSourceLayout(const AudFxContext& context, AudFxLayout* layout);
// Sample conversions of the float-computing processors: 16-bit samples at
// 2^-15, every other width as packed 24-bit at 1 / 2^(bits - 1), with the
// extra factor `gain` on the way in; back with saturation.
void FxSamplesToFloat(float* out, const void* in, std::int32_t count, std::int32_t bits,
                      double gain = 1.0);
void FxFloatToSamples(void* out, const float* in, std::int32_t count, std::int32_t bits);

class CAudFx {
public:
    CAudFx() = default;
    virtual ~CAudFx();
    CAudFx(const CAudFx&) = delete;
    CAudFx& operator=(const CAudFx&) = delete;

    // Processes the track's clips between timeline frames start and end (end
    // -1: the track's end) into new files named after `name`. True when done
    // (also for an empty range); false on failure with the status in
    // LastAudioError, or after a cancel with the cancelled flag set.
    virtual bool ApplyToTrackRange(CAudTrack* track, const std::u16string& name, std::int32_t start,
                                   std::int32_t end);
    // The same for the part [start, end) of one clip placed at eventPosition
    // (end -1 or past the clip: its end; a start before it: its position).
    virtual bool ApplyToEvent(CAudDocument* document, const std::u16string& name,
                              std::int32_t eventPosition, CAudEventInTrack* entry,
                              std::int32_t start, std::int32_t end);

    bool IsCancelled() const { return cancelled != 0; }
    CAudFxImp* GetProcessor() const { return processor.get(); }

protected:
    // Checks a track range and resolves end -1: 1 to process, 0 when it is
    // empty (nothing to do), -1 on failure with the status in LastAudioError.
    int CheckTrackRange(CAudTrack* track, std::int32_t start, std::int32_t* end) const;
    // One counting walk over the range for a groove selector; the frames
    // counted go to *total. False when the walk failed.
    bool CountRange(CAudTrack* track, AudFxContext& context, std::int32_t selector,
                    std::int32_t start, std::int32_t end, std::int32_t* total);

    std::unique_ptr<CAudFxImp> processor;
    int cancelled = 0;
};
