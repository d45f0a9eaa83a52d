// The reader of older work files: the chunk framing after the file head, the
// table that binds chunk identifiers to their readers, the state the readers
// share during one load, and the steps after the last chunk. Chunk readers
// report only through the file result they are handed. One load at a time,
// on the user-interface thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/persist/stream_file.h"
#include "model/project/proj_metrics.h"
#include "model/seq/seq.h"

// The state the chunk readers share while one work file is read; reset by
// the open before every load.
struct WrkLoadState {
    // The file's format revision (chunk 88); 0 until it is met.
    std::uint32_t revision = 0;
    // The creating program's version (chunk 74).
    std::int32_t versionMajor = 0;
    std::int32_t versionMiddle = 0;
    std::int32_t versionLast = 0;
    // The event kinds of MCI-command, text, lyric and wave events in the
    // variable-length event streams; 0xFF: none.
    std::uint8_t eventKinds[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Sharps (positive) or flats (negative) for older meter records.
    std::int32_t keySignature = 0;
};
WrkLoadState& CurrentWrkLoadState();
void ResetWrkLoadState();

// The repeat counts older files keep per track instead of copies of the
// track's clip, in the order the tracks were first named; an entry already
// there keeps its count. Made by the open for a work file only and released
// at the end of that load; null outside.
using WrkRepeatTable = std::vector<std::pair<CTrack*, std::int32_t>>;
bool CreateWrkRepeatTable();
WrkRepeatTable* GetWrkRepeatTable();
void ReleaseWrkRepeatTable();

// What every chunk reader is handed: the file positioned after the chunk's
// identifier byte, the project and the file result (in and out).
struct WrkReadContext {
    CStreamFile* file = nullptr;
    CSeq* seq = nullptr;
    CSeq::FileResult* result = nullptr;
};

// Whether the load is still clean: every chunk reader stops at the first
// result other than success.
inline bool Succeeded(const WrkReadContext& context) {
    return *context.result == CSeq::kFileResultSuccess;
}

// One chunk being read: its body length and where it ends.
struct WrkChunkScope {
    CStreamFile* file = nullptr;
    CSeq::FileResult* result = nullptr;
    std::uint32_t length = 0;
    std::uint64_t end = 0;
};

// Reads the chunk's u32 length and notes its end. A short read, or a length
// that reaches beyond the file, sets the result to 4 and answers false.
bool BeginWrkChunk(WrkChunkScope* scope, CStreamFile* file, CSeq::FileResult* result);
// Puts the file at the chunk's end, wherever its reader stopped (a failing
// seek: 4).
void EndWrkChunk(WrkChunkScope* scope);
// The body bytes between the file position and the chunk's end (0 past it).
std::uint64_t WrkChunkBytesLeft(const WrkChunkScope& scope);
// Steps over a whole chunk after its identifier: u32 length, then the body
// (a short read or a body beyond the file: 4).
void SkipWrkChunk(CStreamFile* file, CSeq::FileResult* result);
// Exactly `count` bytes, or false with the result 4.
bool ReadWrkBytes(CStreamFile* file, void* bytes, std::uint32_t count, CSeq::FileResult* result);
// A u8 count, then that many bytes of 8-bit text (no terminator in the
// file). *text is emptied first; false with the result 4 on a short read.
bool ReadShortString(std::string* text, CStreamFile* file, CSeq::FileResult* result);

// Little-endian fields of one chunk's body. A field that would reach past
// the chunk's end is a short read: the result becomes 4 and the call
// answers false.
class WrkBodyReader {
public:
    explicit WrkBodyReader(WrkChunkScope& scope) : m_scope(scope) {}
    bool Bytes(void* out, std::uint32_t count);
    bool U8(std::uint8_t* value);
    bool I8(std::int8_t* value);
    bool U16(std::uint16_t* value);
    bool I16(std::int16_t* value);
    bool U32(std::uint32_t* value);
    bool I32(std::int32_t* value);
    bool F64(double* value);
    bool ShortString(std::string* text);
    std::uint64_t Left() const { return WrkChunkBytesLeft(m_scope); }
    WrkChunkScope& Scope() { return m_scope; }

private:
    WrkChunkScope& m_scope;
};

// Runs a chunk reader's body in the chunk's scope; the scope is closed
// whatever the body read.
template <class Body>
void InWrkChunk(WrkReadContext& context, Body body) {
    WrkChunkScope scope;
    if (!BeginWrkChunk(&scope, context.file, context.result))
        return;
    WrkBodyReader in(scope);
    body(in);
    EndWrkChunk(&scope);
}

// The tracks by position, up to the number of track records the pre-scan
// counted; stops at the first position without a track or when `each`
// answers false.
template <class Each>
void ForEachCountedTrack(WrkReadContext& context, Each each) {
    const std::int32_t count = CurrentProjectMetrics().trackCount;
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (FAILED(context.seq->GetTrack(position, &track)) || !track)
            return;
        if (!each(track))
            return;
    }
}

// The track an older file names by number, made when missing; null with
// the result 0 when it cannot be had.
CTrack* MapWrkTrack(WrkReadContext& context, std::int32_t number);

// Whether the file being read is older than revision 10, whose chunks keep
// levels, timebase and settings in their older forms.
bool IsOlderWrkRevision();

using WrkChunkHandler = void (*)(WrkReadContext& context);
struct WrkChunkRow {
    std::uint32_t id;
    WrkChunkHandler handler;
};
// The 91 rows, searched from the first; identifiers without a row are
// skipped by their length.
std::span<const WrkChunkRow> WrkChunkTable();
const WrkChunkRow* FindWrkChunkRow(std::uint32_t id);

// Older work files may mark any track, or several, as the one that drove
// the mixer by controllers: after the load the first marked track in id
// order becomes the project's special track 2047 (unless an unmarked track
// holds that id: the mark then stays where it is), every other marked
// track loses its mark and its name.
void KeepFirstSpecialTrack(CSeq* seq);

// Reads a whole work file, from its head, into the project. *result must be
// 21 on entry and is the outcome: 2 for a head of another kind or an
// identifier the program refuses, 4 for a short read, a reader's failure,
// or the last warning a reader raised. What was read before a failure
// stays in the project.
void ReadWrkFile(CStreamFile* file, CSeq* seq, CSeq::FileResult* result);
