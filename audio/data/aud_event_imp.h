// CAudEventImp: the data behind one audio clip: a list of contiguous data
// blocks (stretches of a wave file, or silence) and the clip's groove
// settings. Owned by one CAudEvent; edited on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/data/region.h"
#include "interfaces/stream_read_request.h"
#include "platform/com/hresult.h"
#include "platform/media/wave_format.h"

struct IStream;
class CAudEventInTrack;
class CAudFxImp;
struct AudFxContext;

// How ReadSamples delivers frames: the file's own bytes; 32-bit integers
// with the sample in the upper bits; 32-bit floats in -1..1.
enum AudReadMode : std::int32_t {
    kAudReadRaw = 0,
    kAudReadInt32 = 1,
    kAudReadFloat = 2,
};

// Status of a file read that delivered fewer frames than the file promised.
inline constexpr HRESULT AUD_E_SHORT_READ = static_cast<HRESULT>(0x8CA00105);


// The data blocks are contiguous: the first starts at 0 and each starts where
// the one before ends.
class CAudEventImp {
public:
    CAudEventImp();
    // Same settings and blocks; a new identity.
    CAudEventImp(const CAudEventImp& other);
    CAudEventImp& operator=(const CAudEventImp&) = delete;
    ~CAudEventImp() = default;

    // Takes other's settings, slice list and blocks (nothing when it is this).
    bool Assign(const CAudEventImp& other);

    // A number that tells this object apart from every other of the process;
    // project streams name the clip data by it.
    std::uint32_t GetIdentity() const { return m_identity; }

    std::int32_t GetBlockCount() const { return static_cast<std::int32_t>(m_blocks.size()); }
    const CRegion& GetBlock(std::int32_t i) const { return m_blocks[std::size_t(i)]; }
    // End of the last block; 0 without blocks.
    std::int32_t GetLength() const;
    // Index of the block holding the frame; 0 without blocks or for frame 0,
    // the block count at or after the length.
    std::int32_t FindBlock(std::int32_t position) const;
    // Splits the block holding `position` there and opens `room` empty slots;
    // answers the index at which the blocks from the position on start (the
    // first opened slot), -1 when the list cannot grow.
    std::int32_t SplitAt(std::int32_t position, std::int32_t room);
    // Recomputes the starts from the block before `index` on.
    void Renumber(std::int32_t index);
    // Inserts one block at a frame position; false when memory is exhausted.
    bool InsertBlock(const CRegion& block, std::int32_t position);
    // Moves the blocks [first, last) out (into `cut` when given, renumbered
    // from 0) and closes the gap. False when memory is exhausted.
    bool RemoveBlocks(std::int32_t first, std::int32_t last, std::vector<CRegion>* cut);
    void SetBlocks(std::vector<CRegion> blocks);
    // Copies source's blocks [first, last) over this list's blocks from
    // `destination` on, growing it when shorter (never shrinking); source may
    // be this list. False when the list cannot grow.
    bool CopyBlocks(std::int32_t destination, const CAudEventImp& source, std::int32_t first,
                    std::int32_t last);
    // Resizes the list (new slots are empty); false when memory is exhausted.
    bool SetSize(std::int32_t count);

    // The format of the first block whose file has one (zeros when none); 1,
    // or 0 when a file's format cannot be read.
    int GetFormatInto(void* buffer, std::int32_t size) const;
    const WAVEFORMATEX* GetFormat() const;
    // True when `format` (18 bytes) is empty, this data has no format, or
    // both are byte for byte the same.
    bool FormatMatches(const WAVEFORMATEX& format) const;
    // Reads the frames [start, end) in a mode; silence reads as zeros. 1, or
    // 0 with the status in LastAudioError: 0x8CA00103 when a file cannot be
    // opened, 0x8CA00105 when a file delivers fewer frames than asked (the
    // missing frames are zeros and the later blocks are still read).
    int ReadSamples(std::int32_t start, std::int32_t end, void* destination,
                    std::int32_t mode) const;
    // The pitch ratio times the ratio factor, transposed to the key (pitch
    // class from A, or -1) when the root note is known.
    double GetPlaybackRatio(std::int32_t key) const;

    // --- Streaming for the mixer's threads (no allocation, no lock) --------
    // Reads the clip frames [start, end) for a stream: ordinary clips from
    // their files through the disk-read buffers (mode 1 only describes each
    // block's read to the callback); a groove clip held in memory is rendered
    // into `floatBuffer`, fitted to `targetLength` frames and transposed to
    // `key` (pitch class, or -1). 1, or 0 with the status in LastAudioError.
    int StreamSamples(std::int32_t start, std::int32_t end, void* destination, float* floatBuffer,
                      std::int32_t mode, StreamDeliveryCallback callback,
                      StreamReadRequest* request, std::int32_t bytesPerSample,
                      std::int32_t targetLength, std::int32_t key) const;
    // Renders frames [o, o + n) of a held groove clip fitted to T frames and
    // delivers them piece by piece (o + n <= T). Answers n.
    std::int32_t MixGrooveFromMemory(std::int32_t position, std::int32_t dataOffset,
                                     std::int32_t o, std::int32_t n, const void* data,
                                     void* destination, float* floatBuffer,
                                     StreamDeliveryCallback callback, StreamReadRequest* request,
                                     const WAVEFORMATEX& format, std::int32_t T) const;
    // The same played at `ratio` (not 1.0), delivered once.
    std::int32_t MixGrooveFromMemoryPitched(std::int32_t position, std::int32_t dataOffset,
                                            std::int32_t o, std::int32_t n, const void* data,
                                            void* destination, float* floatBuffer,
                                            StreamDeliveryCallback callback,
                                            StreamReadRequest* request, const WAVEFORMATEX& format,
                                            std::int32_t T, double ratio) const;

    // Runs an offline processor over the part of this clip (placed at
    // `position` on the timeline, entry `entry`) that lies in the context's
    // range: the counting pass splits the blocks at the part's edges, counts
    // its frames and prepares the processor; the processing pass runs the
    // blocks through it and, unless it only analyses, replaces them by the
    // output blocks. A groove clip is processed whole, and only in the pass
    // for groove clips. 1, or 0 when stopped or failed.
    int ProcessRange(std::int32_t position, CAudEventInTrack* entry, CAudFxImp* processor,
                     AudFxContext& context);

    // Memory loading of the first block's file range.
    bool IsLoadedInMemory() const;
    int LoadIntoMemory(bool batched);
    int GetLoadProgress() const;
    void Clear() { m_blocks.clear(); }

    // The data's record in a project's audio data section (after its
    // number): marker -1, block count, blocks, groove settings. Load also
    // reads the older form without marker and settings, cuts blocks that
    // reach past their file to it (padding with silence; LastAudioError then
    // holds STG_E_DOCFILECORRUPT) and refuses counts the stream cannot hold.
    HRESULT Save(IStream* stream) const;
    HRESULT Load(IStream* stream);

    // Scratch flags a caller keeps on the blocks while it walks them.
    void SetAllBlockMarks(std::uint32_t word) {
        for (CRegion& block : m_blocks)
            block.mark = word;
    }
    // True when every block carries all of `bits` (false without blocks).
    bool TestBlockMarks(std::uint32_t bits) const {
        if (m_blocks.empty())
            return false;
        for (const CRegion& block : m_blocks)
            if ((block.mark & bits) != bits)
                return false;
        return true;
    }

    std::uint32_t grooveFlag = 0;
    std::uint32_t loopFlag = 0;
    std::int32_t beatCount = 0;
    double tempo = 0.0;
    double timeScale = 0.0;  // UTicks per frame of a groove clip
    std::int64_t groovePosition = 0;
    std::uint64_t grooveValue3 = 0;
    std::vector<std::int32_t> sliceList;
    std::uint32_t rootNoteFlag = 0;
    std::int32_t rootPitchClass = 0;
    double ratioFactor = 1.0;
    double pitchRatio = 1.0;
    std::uint32_t sliceMarkerFlag = 0;
    float gain = 1.0f;
    float pan = 0.5f;

private:
    void CopySettings(const CAudEventImp& other);

    std::uint32_t m_identity;
    std::vector<CRegion> m_blocks;
};

// Reserves the calling thread's scratch for widening packed samples during
// groove fades (F x 8 + 56 bytes for the longest fade at `sampleRate`), so
// that streaming never allocates. Call on each streaming thread before it
// streams; false when memory is exhausted.
bool PrepareGrooveStreaming(std::int32_t sampleRate);
