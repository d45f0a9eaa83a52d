/*
 * Loads a work file into a CSeq by walking a flat run of chunks, each a one-byte identifier, a
 * 32-bit length and a body. ReadWrkFile looks up each identifier in kRows and passes the handler
 * one context: the file, the project and a result that doubles as the loop's stop signal.
 * BeginWrkChunk and EndWrkChunk bracket a body, so the next identifier is found however much of
 * the body was read. The load state and repeat table are process-wide, and ReadWrkFile neither
 * resets nor creates them, so both must be set up before it runs.
 */
#include "files/work_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "files/legacy_header.h"
#include "files/project_file.h"
#include "files/project_tracks.h"
#include "files/work_file_audio.h"
#include "files/work_file_markers.h"
#include "files/work_file_settings.h"
#include "files/work_file_streams.h"
#include "files/work_file_tracks.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_persist.h"

namespace {

using FileResult = CSeq::FileResult;

// Stands where a chunk identifier would and has no length after it; nothing behind it is read.
constexpr std::uint8_t kEndOfChunks = 0xFF;
// ReadWrkFile goes on only with these two header versions; another one fails before the project is
// touched.
constexpr std::uint16_t kVersion2 = 0x200;
constexpr std::uint16_t kVersion3 = 0x300;

// Outlives a load: what chunk 88 stores here stays until ResetWrkLoadState or the next chunk 88.
WrkLoadState g_wrkLoadState;
// Null until CreateWrkRepeatTable succeeds and again after ReleaseWrkRepeatTable.
std::unique_ptr<WrkRepeatTable> g_repeats;

bool FileLength(CStreamFile* file, std::uint64_t* length) {
    return file->GetLength(length) == CStreamFile::Status::kOk;
}

bool Position(CStreamFile* file, std::uint64_t* at) {
    return file->GetPosition(at) == CStreamFile::Status::kOk;
}

// A chunk whose family has no reader in this program yet: stepped over.
void SkipChunkBody(WrkReadContext& context) {
    WrkChunkScope scope;
    if (BeginWrkChunk(&scope, context.file, context.result))
        EndWrkChunk(&scope);
}

// Identifier 104 belongs to a form this program does not open.
void RefuseChunk(WrkReadContext& context) {
    WrkChunkScope scope;
    if (!BeginWrkChunk(&scope, context.file, context.result))
        return;
    EndWrkChunk(&scope);
    // Only a result that is not yet a failure is replaced, so a read failure met while stepping
    // over the body keeps its own code.
    if (*context.result >= kFileFirstWarning)
        *context.result = kFileResultFailed;
}

// Chunk 88: the file's format revision, which decides how later chunks are
// read.
void ReadFileRevision(WrkReadContext& context) {
    WrkChunkScope scope;
    if (!BeginWrkChunk(&scope, context.file, context.result))
        return;
    std::uint8_t bytes[4];
    // A body shorter than four bytes is no error: the revision stays as it was. Chunks placed
    // before this one are read under the earlier value, so order in the file matters.
    if (scope.length >= 4 && ReadWrkBytes(context.file, bytes, 4, context.result)) {
        g_wrkLoadState.revision = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
        CurrentProjectLoadFlags().workFileRevision = static_cast<std::int32_t>(g_wrkLoadState.revision);
    }
    EndWrkChunk(&scope);
}

// Every identifier the table knows, in the table's order. Until a family's
// readers join, its rows step over the chunk.
constexpr WrkChunkRow kRows[] = {
    // tracks
    {1, ReadWrkTrackOldest}, {9, ReadWrkTrackTimeOffset16}, {12, ReadWrkTrackRepeat},
    {14, ReadWrkTrackPatch}, {19, ReadWrkTrackVolumePan}, {24, ReadWrkTrackName},
    {27, ReadWrkTrackTimeOffset32}, {29, ReadWrkTrackValuePair}, {30, ReadWrkTrackBank},
    {36, ReadWrkTrackRecordOlder}, {50, ReadWrkTrackPercLayout}, {54, ReadWrkTrackInstrument},
    {58, ReadWrkTrackInputMasks}, {60, ReadWrkTrackMarks}, {70, ReadWrkTrackTabLayout},
    {92, ReadWrkTrackRecord}, {100, ReadWrkTrackTexts}, {103, ReadWrkTrackMidiConnections},
    {111, ReadWrkTrackGainText},
    // event streams and clips
    {2, ReadWrkFixedEvents}, {18, ReadWrkEvents}, {22, ReadWrkEventKinds},
    {35, ReadWrkNamedStream}, {45, ReadWrkNamedStream}, {48, ReadWrkNamedStream},
    {49, ReadWrkClipSegment}, {71, ReadWrkNoteTablature},
    {89, ReadWrkClipStream}, {98, ReadWrkLoopClipSettings}, {99, ReadWrkClipProperties},
    // tempo, meter, time and project settings
    {3, ReadWrkProjectSettingsOlder}, {4, ReadWrkTempoWhole}, {5, ReadWrkMeterOlder},
    {10, ReadWrkTimebase}, {11, ReadWrkSmpte}, {15, ReadWrkTempoHundredths},
    {16, SkipChunkBody}, {17, ReadWrkMetronomeOldest}, {23, ReadWrkMeterKey},
    {28, ReadWrkMidiFileFormat}, {31, ReadWrkOutputPair}, {43, ReadWrkMetronome14},
    {46, ReadWrkOutputValue}, {47, ReadWrkMetronome13}, {52, ReadWrkLoadComplete},
    {64, ReadWrkCountIn}, {72, ReadWrkProjectValues}, {74, ReadWrkCreatorVersion},
    {75, SkipChunkBody}, {80, ReadWrkLoopPoints}, {88, ReadFileRevision}, {90, ReadWrkTempo32},
    {91, ReadWrkProjectSettings}, {105, ReadWrkPlayRange}, {106, ReadWrkNowTime},
    // markers, texts and system-exclusive banks
    {6, ReadWrkSysxBankOldest}, {8, ReadWrkComments}, {20, ReadWrkSysxBankFlags},
    {21, ReadWrkMarkersOlder}, {25, ReadWrkFaderData}, {26, ReadWrkNamedData},
    {44, ReadWrkSysxBank}, {79, ReadWrkSysxBank}, {55, ReadWrkPitchName},
    {94, ReadWrkMarkers}, {108, ReadWrkMarkerSetting},
    // audio, mixer, plug-ins and connections
    {33, ReadWrkAudioData}, {51, ReadWrkEffectDataOlder}, {56, ReadWrkEffectData2Older},
    {57, ReadWrkAudioInputs}, {59, ReadWrkSendValues}, {62, SkipChunkBody},
    {63, ReadWrkMidiFxChain}, {65, SkipChunkBody}, {66, ReadWrkVideoSettings},
    {67, ReadWrkClipOffsets}, {78, SkipChunkBody}, {81, ReadWrkEffectData},
    {82, ReadWrkEffectData2}, {86, ReadWrkAudioWidths}, {87, ReadWrkAudioPhases},
    {95, SkipChunkBody}, {96, ReadWrkEngineImage}, {97, ReadWrkWaveReferences},
    {101, ReadWrkMidiFxChainLater}, {102, ReadWrkSourceOutputs}, {107, SkipChunkBody},
    {109, ReadWrkBusNames}, {110, ReadWrkOutputConnections}, {112, ReadWrkSynthPorts},
    // a form this program refuses
    {104, RefuseChunk},
};
// Adding or removing a row means changing this count. A repeated identifier passes the check, but
// FindWrkChunkRow would only ever reach its first row.
static_assert(sizeof kRows / sizeof kRows[0] == 91);

// Tracks named by the older project settings' channel table hear only their
// channel, on every input port; a later channel on the same track wins.
void ApplyChannelTracks(CSeq* seq) {
    const CSeqChan2Track& table = seq->GetChan2Track();
    if (!table.enabled)
        return;
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        CTrack* track = nullptr;
        // Entries that name no existing track are passed over. If channels 2 and 9 both name one
        // track, it gets mask 0x4 first and then 0x200, and keeps the second.
        if (SUCCEEDED(seq->GetTrack(table.channelTrack[channel], &track)) && track)
            track->GetStrip().inputFilter.SetChannelMaskOfAllInputs(1u << channel);
    }
}

}  // namespace

// Replaces an existing table, so pointers handed out by GetWrkRepeatTable before this call dangle.
// When memory runs out it returns false and the former table is gone too.
bool CreateWrkRepeatTable() {
    g_repeats.reset(new (std::nothrow) WrkRepeatTable);
    return g_repeats != nullptr;
}

// The table stays owned here; callers must allow for null and must not delete it.
WrkRepeatTable* GetWrkRepeatTable() {
    return g_repeats.get();
}

void ReleaseWrkRepeatTable() {
    g_repeats.reset();
}

WrkLoadState& CurrentWrkLoadState() {
    return g_wrkLoadState;
}

// Without this between two files, one that has no chunk 88 would be read by the revision of the
// file before it.
void ResetWrkLoadState() {
    g_wrkLoadState = WrkLoadState{};
}

// A short read counts as a failure even if the stream reports success; the buffer may then be
// partly filled. The result is written only on failure, so an earlier warning survives a good
// read.
bool ReadWrkBytes(CStreamFile* file, void* bytes, std::uint32_t count, FileResult* result) {
    std::uint32_t got = 0;
    if (file->Read(bytes, count, &got) == CStreamFile::Status::kOk && got == count)
        return true;
    *result = kFileResultReadFailed;
    return false;
}

// The length is stored low byte first and counts only the bytes after itself: 05 01 00 00 is 261,
// so a body starting at 100 ends at 361. Call EndWrkChunk only after a true return; after a false
// one the end is still 0 and it would seek back to the file's start.
bool BeginWrkChunk(WrkChunkScope* scope, CStreamFile* file, FileResult* result) {
    scope->file = file;
    scope->result = result;
    scope->length = 0;
    scope->end = 0;
    std::uint8_t bytes[4];
    if (!ReadWrkBytes(file, bytes, 4, result))
        return false;
    scope->length = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                    (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    std::uint64_t at = 0;
    std::uint64_t length = 0;
    // The sum is made in 64 bits, so even a length of 0xFFFFFFFF cannot wrap round and pass as
    // small.
    if (!Position(file, &at) || !FileLength(file, &length) || at + scope->length > length) {
        // A body that would reach beyond the file is a cut file.
        *result = kFileResultReadFailed;
        return false;
    }
    scope->end = at + scope->length;
    return true;
}

void EndWrkChunk(WrkChunkScope* scope) {
    if (!scope->file)
        return;
    std::uint64_t at = 0;
    if (Position(scope->file, &at) && at == scope->end)
        return;
    // Moves forward over bytes a handler left unread, or back if it read too far. An unknown
    // position also comes here, since the seek is absolute.
    if (scope->file->Seek(static_cast<std::int64_t>(scope->end), SEEK_SET, &at) !=
        CStreamFile::Status::kOk)
        *scope->result = kFileResultReadFailed;
}

// An unknown position and one at or past the end both give 0, which makes the next non-empty
// WrkBodyReader read fail.
std::uint64_t WrkChunkBytesLeft(const WrkChunkScope& scope) {
    std::uint64_t at = 0;
    if (!scope.file || !Position(scope.file, &at) || at >= scope.end)
        return 0;
    return scope.end - at;
}

void SkipWrkChunk(CStreamFile* file, FileResult* result) {
    WrkChunkScope scope;
    if (BeginWrkChunk(&scope, file, result))
        EndWrkChunk(&scope);
}

// One count byte, then up to 255 bytes without a terminator. The text is emptied first and filled
// only once everything is read, so a failure leaves it empty. The chunk's end is not checked here;
// WrkBodyReader::ShortString does that.
bool ReadShortString(std::string* text, CStreamFile* file, FileResult* result) {
    text->clear();
    std::uint8_t count = 0;
    if (!ReadWrkBytes(file, &count, 1, result))
        return false;
    std::string read(count, '\0');
    if (count && !ReadWrkBytes(file, read.data(), count, result))
        return false;
    *text = std::move(read);
    return true;
}

// On null the result is already set, so a handler only has to close its chunk and return.
CTrack* MapWrkTrack(WrkReadContext& context, std::int32_t number) {
    CTrack* track = nullptr;
    if (MapLegacyTrackNumber(context.seq, number, &track, TRUE) != 1 || !track) {
        *context.result = kFileResultNoAudioSide;
        return nullptr;
    }
    return track;
}

bool IsOlderWrkRevision() {
    return g_wrkLoadState.revision < 10;
}

// Every other reader of this class ends up here. The check comes before the read, so a field never
// takes bytes of the next chunk: with 3 bytes left, U32 fails and the position does not move.
bool WrkBodyReader::Bytes(void* out, std::uint32_t count) {
    if (WrkChunkBytesLeft(m_scope) < count) {
        *m_scope.result = kFileResultReadFailed;
        return false;
    }
    return ReadWrkBytes(m_scope.file, out, count, m_scope.result);
}

bool WrkBodyReader::U8(std::uint8_t* value) {
    return Bytes(value, 1);
}

// The cast keeps the bit pattern: 0xFF becomes -1.
bool WrkBodyReader::I8(std::int8_t* value) {
    std::uint8_t raw = 0;
    if (!U8(&raw))
        return false;
    *value = static_cast<std::int8_t>(raw);
    return true;
}

// Built from single bytes, low byte first, so the host's byte order plays no part: 34 12 gives
// 0x1234.
bool WrkBodyReader::U16(std::uint16_t* value) {
    std::uint8_t b[2];
    if (!Bytes(b, 2))
        return false;
    *value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool WrkBodyReader::I16(std::int16_t* value) {
    std::uint16_t raw = 0;
    if (!U16(&raw))
        return false;
    *value = static_cast<std::int16_t>(raw);
    return true;
}

bool WrkBodyReader::U32(std::uint32_t* value) {
    std::uint8_t b[4];
    if (!Bytes(b, 4))
        return false;
    *value = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
             (std::uint32_t{b[3]} << 24);
    return true;
}

bool WrkBodyReader::I32(std::int32_t* value) {
    std::uint32_t raw = 0;
    if (!U32(&raw))
        return false;
    *value = static_cast<std::int32_t>(raw);
    return true;
}

bool WrkBodyReader::F64(double* value) {
    std::uint8_t b[8];
    if (!Bytes(b, 8))
        return false;
    std::uint64_t raw = 0;
    // Goes from the last byte down, as the highest one is stored last: 00 00 00 00 00 00 F0 3F
    // becomes 0x3FF0000000000000, which is 1.0.
    for (int i = 7; i >= 0; --i)
        raw = (raw << 8) | b[i];
    std::memcpy(value, &raw, sizeof raw);
    return true;
}

bool WrkBodyReader::ShortString(std::string* text) {
    text->clear();
    std::uint8_t count = 0;
    if (!U8(&count))
        return false;
    std::string read(count, '\0');
    if (count && !Bytes(read.data(), count))
        return false;
    *text = std::move(read);
    return true;
}

// Leaves at most one track marked special, the first in ProjectTracks order, and tries to give it
// the id kSpecialId. Later marked tracks stay in the project but lose mark and name.
void KeepFirstSpecialTrack(CSeq* seq) {
    CTrack* kept = nullptr;
    for (CTrack* track : ProjectTracks(seq, true)) {
        if (!track->IsSpecial())
            continue;
        if (!kept) {
            kept = track;
            continue;
        }
        track->SetSpecialMark(FALSE);
        track->SetName(CString(u""));
    }
    if (!kept || kept->GetTrackId() == CTrack::kSpecialId)
        return;
    CTrack* taken = nullptr;
    if (SUCCEEDED(seq->GetTrackById(CTrack::kSpecialId, &taken)) && taken)
        return;  // the id is held by an unmarked track: the mark stays where it is
    // The id is changed by cloning under the new one. The original is destroyed only once the
    // clone exists, so a failed clone leaves the kept track marked under its old id.
    CTrack* special = kept->Clone(seq, CStream::kClonePrivate, 1, 0, CTrack::kSpecialId, TRUE,
                                  nullptr, 1, TRUE);
    if (!special)
        return;
    special->SetSpecialMark(TRUE);
    special->SetOutputPort(0);
    CTrack::DestroyTrack(kept);
}

std::span<const WrkChunkRow> WrkChunkTable() {
    return kRows;
}

const WrkChunkRow* FindWrkChunkRow(std::uint32_t id) {
    for (const WrkChunkRow& row : kRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Null arguments return without a result being set. Handlers write to *result, while `final` holds
// what the caller gets at the end.
void ReadWrkFile(CStreamFile* file, CSeq* seq, FileResult* result) {
    if (!file || !seq || !result)
        return;
    FileResult final = kFileSuccess;
    const std::uint16_t version = ReadLegacyFileHeader(file, result);
    if (*result != kFileSuccess)
        return;
    if (version != kVersion3 && version != kVersion2) {
        *result = kFileResultFailed;
        return;
    }
    seq->SetFileKind(kProjectFileWork);
    ClearLoadedStreamDicts();

    WrkReadContext context{file, seq, result};
    while (*result >= kFileFirstWarning) {
        std::uint8_t id = 0;
        std::uint32_t got = 0;
        // A file that stops before the end mark is a read failure, yet what was loaded stays and
        // the closing steps below still run.
        if (file->Read(&id, 1, &got) != CStreamFile::Status::kOk || got != 1) {
            final = kFileResultReadFailed;
            break;
        }
        if (id == kEndOfChunks)
            break;
        if (const WrkChunkRow* row = FindWrkChunkRow(id))
            row->handler(context);
        else
            SkipWrkChunk(file, result);
        if (*result != kFileSuccess) {
            // A warning is kept and reading goes on; a failure ends it.
            final = *result;
            // Setting success again lets the loop go on and the next chunk start clean. Of several
            // warnings the last is reported, and a later failure replaces it.
            if (*result >= kFileFirstWarning)
                *result = kFileSuccess;
        }
    }

    ClearLoadedStreamDicts();
    // Events read in ticks take the time form of their stream's start.
    for (CTrack* track : ProjectTracks(seq, false))
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
            if (CStream* stream = track->GetStreamAt(s))
                stream->NormalizeEventTimeForms(false);
    // Waits until the chunks are done, so the tracks can be found wherever in the file the table
    // stood.
    ApplyChannelTracks(seq);
    DestroyPendingStreams(seq);
    *result = final;
}
