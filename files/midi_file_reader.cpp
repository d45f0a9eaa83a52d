#include "files/midi_file_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "files/midi_file_options.h"
#include "files/midi_track_parser.h"
#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "foundation/text/path_utils.h"
#include "model/events/event.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/tempo_map.h"

#include <sys/mman.h>

namespace {

using FileResult = CSeq::FileResult;
constexpr std::size_t kHeaderPrefix = 128;
// 120.00 beats per minute: the tempo a Standard MIDI File plays at until its
// first tempo event, and throughout when its times are frames.
constexpr std::int32_t kMidiFileDefaultTempo = 12000;

// The bytes of a file: those of a file held in memory where they lie, else
// a copy read into a buffer of their own (left unwritten until read into).
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> copy;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// A large buffer about to be filled whole has its pages made present in one
// call, rather than one fault at a time as the read reaches them. Advice
// only: a refusal changes nothing.
void PrefaultBytes(std::uint8_t* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t kPage = 4096;
    if (size < (std::size_t{256} << 10))
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (start + size) & ~(kPage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

// The bytes from the file's position on, at most `limit` of them.
bool ReadToLimit(CStreamFile* file, std::uint64_t limit, std::uint64_t* start, FileBytes* bytes) {
    std::uint64_t length = 0;
    if (file->GetPosition(start) != CStreamFile::Status::kOk ||
        file->GetLength(&length) != CStreamFile::Status::kOk || *start > length)
        return false;
    const std::uint64_t count = std::min(length - *start, limit);
    if (count > std::numeric_limits<std::uint32_t>::max())
        return false;
    bytes->size = static_cast<std::size_t>(count);
    // A file held in memory is read where its bytes lie, its position moved
    // past them as a read moves it: nothing else changes the file until the
    // read is over.
    if (auto* memory = dynamic_cast<CMemStreamFile*>(file); memory && count > 0) {
        bytes->data = memory->GetBytes().data() + *start;
        std::uint64_t moved = 0;
        return memory->Seek(static_cast<std::int64_t>(*start + count), SEEK_SET, &moved) == CStreamFile::Status::kOk;
    }
    bytes->copy = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(bytes->size, 1));
    bytes->data = bytes->copy.get();
    PrefaultBytes(bytes->copy.get(), bytes->size);
    std::uint32_t got = 0;
    return count == 0 || (file->Read(bytes->copy.get(), static_cast<std::uint32_t>(count), &got) ==
                              CStreamFile::Status::kOk &&
                          got == count);
}

std::uint16_t BigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Each track's events become one clip starting at its first event, or, for
// a single track with loop information, a loop clip of the looped beats.
void ShapeClips(const CStreamFile* file) {
    MidiReadState& state = GetMidiReadState();
    const bool loop = state.loop.present && state.tracks.size() == 1;
    for (CTrack* track : state.tracks) {
        CStream* stream = GetFirstStream(track, true);
        if (!stream || stream->GetEventCount() == 0)
            continue;
        ITimeConvert* converter = stream->GetConverter();
        if (!loop) {
            std::int32_t first = 0;
            stream->GetEventAndTick(0, &first);
            CXTime end;
            stream->GetContentEnd(&end, 1, false);
            const std::int64_t endTicks = end.GetTick();
            if (first != 0)
                stream->MoveOriginKeepEvents(CXTime(converter, first));
            stream->SetStart(CXTime(converter, std::int32_t{0}));
            stream->SetLength(CXTime(converter, static_cast<std::int32_t>(
                                                    std::clamp<std::int64_t>(endTicks - first + 1, 0, 0x7FFFFFFF))),
                              0);
            continue;
        }
        const std::int32_t beats = state.loop.beats;
        stream->SetOffset(CXTime(converter, std::int32_t{0}));
        stream->SetStart(CXTime(converter, std::int32_t{0}));
        stream->SetLength(CXTime(converter, beats * 960), 0);
        if (CStreamLoopRemix* remix = stream->EnsureLoopRemix()) {
            remix->MakeLoopClipByBeats(static_cast<std::uint32_t>(beats));
            remix->SetFollowPitch(state.loop.bitSetting);
            remix->SetRootNote(static_cast<std::uint32_t>(state.loop.fourBitSetting & 0x0F));
        }
        stream->SyncDataRange();
        if (!file->GetFilePath().empty()) {
            CString name(file->GetFilePath().filename().u16string().c_str());
            RemoveExtension(&name);
            stream->SetName(name);
        }
    }
}

void ReadMidiBytes(CStreamFile* file, CSeq* seq, std::uint64_t limit, FileResult* result) {
    CImportNestingScope bulk;
    ReadMidiFileOptions();
    *result = kFileSuccess;
    std::uint64_t start = 0;
    FileBytes bytes;
    if (!ReadToLimit(file, limit, &start, &bytes)) {
        *result = kFileResultReadFailed;
        return;
    }
    MidiByteSource in(bytes.data, bytes.size);
    std::uint32_t length = 0;
    FileResult probe = kFileSuccess;
    if (ReadMidiChunkHeader(in, &length, &probe) != kMidiChunkHeader || length < 6) {
        probe = kFileSuccess;
        if (!in.Seek(kHeaderPrefix) || ReadMidiChunkHeader(in, &length, &probe) != kMidiChunkHeader || length < 6) {
            *result = kFileResultFailed;
            return;
        }
    }
    std::uint8_t header[6];
    if (!in.Read(header, sizeof header) || !in.Skip(length - 6)) {
        *result = kFileResultReadFailed;
        return;
    }
    const std::uint16_t format = BigEndian16(header);
    std::int32_t trackCount = BigEndian16(header + 2);
    const std::uint16_t division = BigEndian16(header + 4);
    if (format == 0)
        seq->SetFileKind(kProjectFileMidi0);
    else if (format == 1)
        seq->SetFileKind(kProjectFileMidi1);
    // A division of 0 times nothing.
    if ((format != 0 && format != 1) || !StartMidiRead(seq, division)) {
        *result = kFileResultFailed;
        return;
    }
    MidiReadState& state = GetMidiReadState();
    // Events are read in the internal unit already.
    seq->SetTimebase(960);
    // The project's own default tempo is not the file's: a file without a
    // tempo event at its start plays at the format's 120 beats per minute,
    // and a tempo event at tick 0 replaces this entry.
    {
        CTempoEntry tempo;
        tempo.tempo = kMidiFileDefaultTempo;
        seq->GetTempoMap()->Reset(seq, tempo);
    }

    std::int32_t banks = 0;
    std::int32_t chunk = -1;
    while (chunk < trackCount - 1) {
        const std::int32_t kind = ReadMidiChunkHeader(in, &length, result);
        if (*result != kFileSuccess)
            break;
        if (kind != kMidiChunkTrack) {
            if (!in.Skip(length)) {
                *result = kFileResultReadFailed;
                break;
            }
            continue;
        }
        if (!ParseMidiTrack(in, seq, chunk, &banks, format, length, result)) {
            // A time out of range keeps its own result; any other failing
            // chunk is a read failure.
            if (*result != kFileResultFailed)
                *result = kFileResultReadFailed;
            break;
        }
        if (chunk == -1) {
            CStream* first = GetFirstStream(GetOrCreateTrack(seq, 0, false), false);
            if (first && first->GetEventCount() > 0) {
                ++trackCount;
                chunk = 0;
            }
        }
        ++chunk;
    }
    FlushUnhandledMidiEvents(seq);
    if (*result == kFileSuccess)
        ShapeClips(file);
    state.pending.reset();
    state.queue.reset();
    std::uint64_t moved = 0;
    file->Seek(static_cast<std::int64_t>(start + in.Position()), SEEK_SET, &moved);
}

}  // namespace

void ReadMidiFile(CStreamFile* file, CSeq* seq, CSeq::FileResult* result) {
    if (!result)
        return;
    if (!file || !seq) {
        *result = kFileResultFailed;
        return;
    }
    ReadMidiBytes(file, seq, std::numeric_limits<std::uint64_t>::max(), result);
}

bool ReadRiffChunkHeader(CStreamFile* file, char code[4], std::uint32_t* length, CSeq::FileResult* result) {
    std::uint8_t head[8];
    std::uint32_t got = 0;
    if (file->Read(head, sizeof head, &got) != CStreamFile::Status::kOk || got != sizeof head) {
        *result = kFileResultReadFailed;
        return false;
    }
    std::memcpy(code, head, 4);
    *length = std::uint32_t{head[4]} | (std::uint32_t{head[5]} << 8) | (std::uint32_t{head[6]} << 16) |
              (std::uint32_t{head[7]} << 24);
    return true;
}

void ReadRiffMidiFile(CStreamFile* file, CSeq* seq, CSeq::FileResult* result) {
    if (!result)
        return;
    if (!file || !seq) {
        *result = kFileResultFailed;
        return;
    }
    ReadMidiFileOptions();
    *result = kFileSuccess;
    std::uint64_t start = 0;
    std::uint64_t fileLength = 0;
    if (file->GetPosition(&start) != CStreamFile::Status::kOk ||
        file->GetLength(&fileLength) != CStreamFile::Status::kOk) {
        *result = kFileResultReadFailed;
        return;
    }
    char code[4];
    std::uint32_t riffLength = 0;
    char form[4];
    std::uint32_t got = 0;
    if (!ReadRiffChunkHeader(file, code, &riffLength, result))
        return;
    if (std::memcmp(code, "RIFF", 4) != 0 || file->Read(form, 4, &got) != CStreamFile::Status::kOk || got != 4 ||
        std::memcmp(form, "RMID", 4) != 0) {
        *result = kFileResultFailed;
        return;
    }
    const std::uint64_t end = std::min(start + 8 + RoundUpToEven(riffLength), fileLength);
    std::uint64_t at = start + 12;
    while (*result == kFileSuccess && at + 8 <= end) {
        std::uint32_t length = 0;
        if (!ReadRiffChunkHeader(file, code, &length, result))
            break;
        const std::uint64_t data = at + 8;
        if (std::memcmp(code, "data", 4) == 0)
            ReadMidiBytes(file, seq, std::min<std::uint64_t>(length, end - std::min(end, data)), result);
        at = data + RoundUpToEven(length);
        std::uint64_t moved = 0;
        if (*result == kFileSuccess &&
            (at > fileLength + 1 || file->Seek(static_cast<std::int64_t>(std::min(at, fileLength)),
                                               SEEK_SET, &moved) != CStreamFile::Status::kOk))
            *result = kFileResultReadFailed;
    }
    if (*result == kFileSuccess) {
        if (seq->GetFileKind() == kProjectFileMidi0)
            seq->SetFileKind(kProjectFileRiffMidi);
        else if (seq->GetFileKind() == kProjectFileMidi1)
            seq->SetFileKind(kProjectFileRiffMidiVariant);
    }
}
