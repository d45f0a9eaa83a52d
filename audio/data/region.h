// CRegion: one data block of an audio clip: a stretch of a wave file (or
// silence, without a file) placed at a frame position of the clip. A block
// holds a counted reference on its file's record, so copying a block shares
// the file and never copies it. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/media/wave_format.h"
#include "platform/system/text.h"

class CAudDocument;
class CAudFxImp;
class CFileRef;
struct AudFxContext;
struct IStream;

struct CRegion {
    CRegion() = default;
    CRegion(const CRegion& other);
    CRegion(CRegion&& other) noexcept;
    CRegion& operator=(const CRegion& other);
    CRegion& operator=(CRegion&& other) noexcept;
    ~CRegion();

    // Holds the file's record (counted); the block covers the whole file.
    // 0 when the record cannot be had.
    int BindToFile(CAudDocument* document, const WCHAR* name);
    // Replaces the file reference (counted); null makes the block silence.
    void SetFile(CFileRef* ref);
    CFileRef* GetFile() const { return file; }

    // The file's format into `buffer` (all zeros without a file). 1 on
    // success.
    int GetBlockFormat(void* buffer, std::int32_t size) const;
    const WAVEFORMATEX* GetBlockFormatPtr() const;
    // Gives the file a format (which rewrites its header); 0 without a file.
    int SetBlockFormat(const WAVEFORMATEX* format);
    // Fits the block to a file that may have shrunk: 1 when it fits; else 0
    // with the cut part's clip position and length (the whole block when it
    // starts past the file's end). Without a file 1; without a file offset 0.
    int ClipToFileLength(std::int32_t* cutStart, std::int32_t* cutLength);

    // Stream form inside a project's audio data section: u32 file index
    // (1-based place in the section's file list, 0 for silence), start, file
    // offset, length. Writing lists the file and marks it saved; the status
    // of the last write. Reading takes a reference on the listed file; 1
    // when all four values were read.
    HRESULT WriteBlock(IStream* stream);
    int ReadBlock(IStream* stream);

    // Runs an offline processor over the block's frames from *position (within
    // the block) to its end, run by run through the context's buffers; unless
    // the processor only analyses, `output` becomes the block of the written
    // audio. *position ends at the block's end in every case. 1, or 0 when a
    // read, the processor or a write stopped it.
    int ProcessBlockWithFx(CAudFxImp* processor, AudFxContext& context, std::int32_t* position,
                           CRegion* output) const;

    std::int32_t start = 0;        // frame position in the clip
    std::int32_t fileOffset = -1;  // first frame in the file; -1: none
    std::int32_t length = 0;       // frames
    CFileRef* file = nullptr;      // counted; null for silence
    std::uint32_t mark = 0;
    std::uint32_t pair = 0;  // always 0
};
