/*
 * Reads a work file once ahead of the load to learn how many outputs, buses and tracks it needs,
 * and opens a project stored behind the audio of a wave file. PreScanWrkFile lets ScanChunks
 * gather the counts, settles and limits them, writes them to the project metrics and puts the file
 * back where it was. OpenWaveWithProject copies the project chunk into memory, prepares the
 * metrics through that scan or the native reader, binds the audio and starts the load. The version
 * and revision chunks steer how later chunks are scanned, so chunk order matters.
 */
#include "files/work_file_prescan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/legacy_header.h"
#include "files/project_file.h"
#include "files/vexil_file.h"
#include "files/work_file.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/mem_stream_file.h"
#include "interfaces/project_file_audio.h"
#include "model/project/proj_metrics.h"

namespace {

namespace fs = std::filesystem;
using FileResult = CSeq::FileResult;

constexpr FileResult kRefusedVersion = 6;
constexpr std::int32_t kEndOfEntries = 0x7FFFFFFF;
constexpr std::int32_t kFirstSpecialTrack = 2047;

// Set for the span of one OpenWaveWithProject call, from the found project chunk to the end of its
// load, for code that asks IsLoadingProjectFromWave meanwhile.
bool g_fromWave = false;

std::uint32_t U32(const std::uint8_t* b) {
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
}

// Reads inside one chunk only: a value that would cross the chunk's end is
// not read (the scan of that chunk stops), without failing the file.
class ChunkReader {
public:
    explicit ChunkReader(const WrkChunkScope& scope) : m_scope(scope) {}
    bool Bytes(void* out, std::uint32_t count) {
        if (WrkChunkBytesLeft(m_scope) < count)
            return false;
        return ReadWrkBytes(m_scope.file, out, count, m_scope.result);
    }
    bool U32(std::uint32_t* value) {
        std::uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        *value = ::U32(b);
        return true;
    }
    bool I32(std::int32_t* value) {
        std::uint32_t raw = 0;
        if (!U32(&raw))
            return false;
        *value = static_cast<std::int32_t>(raw);
        return true;
    }
    // Seeks instead of reading, so the chunk check has to come first: a state length from the file
    // could otherwise move the position into a later chunk.
    bool Skip(std::uint64_t count) {
        if (WrkChunkBytesLeft(m_scope) < count)
            return false;
        std::uint64_t at = 0;
        return m_scope.file->Seek(static_cast<std::int64_t>(count), SEEK_CUR, &at) ==
               CStreamFile::Status::kOk;
    }
    bool ShortString() {
        std::uint8_t count = 0;
        return Bytes(&count, 1) && Skip(count);
    }
    // Makes no check against the chunk's start; it is valid only straight after a successful
    // 4-byte read.
    bool Back4() {
        std::uint64_t at = 0;
        return m_scope.file->Seek(-4, SEEK_CUR, &at) == CStreamFile::Status::kOk;
    }

private:
    const WrkChunkScope& m_scope;
};

struct ScanCounts {
    std::int64_t highest = 0;
    // Starts above any port, so that a highest below the lowest means no audio port was seen;
    // PreScanWrkFile relies on this.
    std::int64_t lowest = 0x7FFFFFFF;
    std::int64_t outputs = 0;
    std::int64_t buses = 1;
    std::int64_t secondOutputs = 0;
    std::int64_t auxes = 1;
    std::int64_t trackRecords = 0;
    // Zero until chunk 74 is met, so a file without a version is scanned by the rules for old
    // versions.
    std::int32_t major = 0;
    std::int32_t last = 0;
};

void Raise(std::int64_t* field, std::int64_t value) {
    *field = std::max(*field, value);
}

// Steps over an effect list and answers its stored count. Kind-tagged
// records: kind 1 has 160 bytes, kind 2 176, any other none (the word read
// as a kind is then the state length).
std::uint32_t WalkEffectList(ChunkReader& in, bool kindTagged) {
    // The answer is the stored count even when the walk breaks off early, which is enough for a
    // caller that only asks whether there is at least one effect.
    std::uint32_t count = 0;
    if (!in.U32(&count))
        return 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t record = 152;
        if (kindTagged) {
            std::uint32_t kind = 0;
            // The kind is only peeked at: the word belongs to the 160 or 176 bytes skipped next,
            // and for other kinds it is read again as the state length.
            if (!in.U32(&kind) || !in.Back4())
                break;
            record = kind == 1 ? 160 : kind == 2 ? 176 : 0;
        }
        std::uint32_t state = 0;
        if (!in.Skip(record) || !in.U32(&state) || !in.Skip(state))
            break;
    }
    return count;
}

// Effect data of the first kind: entries of key, value and bus index.
void CountFirstKind(ChunkReader& in, bool kindTagged, ScanCounts* counts) {
    // Counting starts over from 0 rather than the default of 1, so a chunk without entries leaves
    // no auxes, and a second such chunk replaces the first one's number.
    counts->auxes = 0;
    for (;;) {
        std::int32_t key = 0;
        std::uint32_t value = 0;
        std::int32_t bus = 0;
        if (!in.I32(&key) || key == kEndOfEntries || !in.U32(&value) || !in.I32(&bus))
            return;
        if (bus >= 0)
            Raise(&counts->outputs, std::int64_t{bus} + 1);
        ++counts->auxes;
        // The key is a zero-based index that counts only when it has effects: key 3 with one
        // effect raises the count to at least 4, key 3 with an empty list leaves it. The list is
        // walked either way to reach the next entry.
        if (WalkEffectList(in, kindTagged) >= 1)
            Raise(&counts->secondOutputs, std::int64_t{key} + 1);
    }
}

// Effect data of the second kind: entries of bus index and value.
void CountSecondKind(ChunkReader& in, bool kindTagged, ScanCounts* counts) {
    for (;;) {
        std::int32_t bus = 0;
        std::uint32_t value = 0;
        if (!in.I32(&bus) || bus == kEndOfEntries || !in.U32(&value))
            return;
        if (bus >= 0) {
            Raise(&counts->outputs, std::int64_t{bus} + 1);
            Raise(&counts->buses, std::int64_t{bus} + 1);
        }
        WalkEffectList(in, kindTagged);
    }
}

// A track record up to its output port: a negative port is an audio
// channel.
void ScanTrackRecord(ChunkReader& in, ScanCounts* counts) {
    std::uint8_t number[2];
    if (!in.Bytes(number, 2) || (number[0] | (number[1] << 8)) >= kFirstSpecialTrack)
        return;
    std::int8_t port = 0;
    if (!in.ShortString() || !in.Skip(8 + 2 + 4 + 2) || !in.ShortString() || !in.Bytes(&port, 1))
        return;
    // Ports -2 and -5 give lowest 2 and highest 5. The negation happens in 64 bits, so -128
    // becomes 128.
    if (port < 0) {
        Raise(&counts->highest, -std::int64_t{port});
        counts->lowest = std::min(counts->lowest, -std::int64_t{port});
    }
}

// "major.middle.last": the first and the last number.
void ParseVersion(const std::string& text, ScanCounts* counts) {
    // "10.2.137" gives 10 and 137. Without a dot the whole text is the first number and the last
    // is 0; an empty text gives 0 and 0.
    const auto first = text.find('.');
    const auto lastDot = text.rfind('.');
    counts->major = std::atoi(text.substr(0, first).c_str());
    counts->last = lastDot == std::string::npos ? 0 : std::atoi(text.c_str() + lastDot + 1);
}

// 10.0.136 is before, 10.0.137 is not, and 11.0.5 is not either, since the last number counts only
// within major version 10.
bool BeforeCurrentRecords(const ScanCounts& c) {
    return c.major < 10 || (c.major == 10 && c.last < 137);
}

bool ScansOutputWords(const ScanCounts& c) {
    return c.major < 10 || c.last < 137;
}

void ScanChunks(CStreamFile* file, FileResult* result, ScanCounts* counts) {
    WrkLoadState& state = CurrentWrkLoadState();
    // One id byte comes before each chunk, and 0xFF or a failed read ends the scan. Cases may stop
    // anywhere in the body, or read nothing, because EndWrkChunk brings the file to the next id.
    while (*result >= kFileFirstWarning) {
        std::uint8_t id = 0;
        if (!ReadWrkBytes(file, &id, 1, result) || id == 0xFF)
            return;
        WrkChunkScope scope;
        if (!BeginWrkChunk(&scope, file, result))
            return;
        ChunkReader in(scope);
        switch (id) {
            case 36:
                ++counts->trackRecords;
                if (BeforeCurrentRecords(*counts))
                    ScanTrackRecord(in, counts);
                break;
            case 51:
                if (state.revision < 10)
                    CountFirstKind(in, false, counts);
                break;
            case 81:
                if (ScansOutputWords(*counts))
                    CountFirstKind(in, true, counts);
                break;
            case 56:
                CountSecondKind(in, false, counts);
                break;
            case 82:
                CountSecondKind(in, true, counts);
                break;
            case 62:
                // The body is read as 16 words for each track record met so far, so it depends on
                // chunk 36 coming first. A 1 in the fifth word of a row raises secondOutputs to at
                // least 5.
                if (ScansOutputWords(*counts))
                    for (std::int64_t t = 0; t < counts->trackRecords; ++t)
                        for (std::int64_t j = 1; j <= 16; ++j) {
                            std::uint32_t word = 0;
                            // A plain break would leave just the inner loop; the jump leaves both
                            // and still passes EndWrkChunk.
                            if (!in.U32(&word))
                                goto chunkEnd;
                            if (word == 1)
                                Raise(&counts->secondOutputs, j);
                        }
                break;
            case 74: {
                std::uint8_t length = 0;
                std::string text;
                if (in.Bytes(&length, 1)) {
                    text.resize(length);
                    if (length && !in.Bytes(text.data(), length))
                        text.clear();
                }
                ParseVersion(text, counts);
                // Refuses 10.0.0, and also a text of just "10", whose last number parses as 0.
                if (counts->major == 10 && counts->last < 1)
                    *result = kRefusedVersion;
                break;
            }
            case 88: {
                std::uint32_t revision = 0;
                if (in.U32(&revision)) {
                    state.revision = revision;
                    CurrentProjectLoadFlags().workFileRevision = static_cast<std::int32_t>(revision);
                }
                break;
            }
            case 104: {
                std::uint32_t outputs = 0;
                // Replaces what earlier chunks had raised, also downwards. The unsigned value is
                // kept in 64 bits, so 0xFFFFFFFF stays a large positive number for the later check
                // against the bus limit.
                if (in.U32(&outputs))
                    counts->outputs = outputs;
                break;
            }
            case 109:
            case 110: {
                std::uint8_t unused[2];
                std::uint32_t first = 0;
                std::uint32_t second = 0;
                if (in.Bytes(unused, 2) && in.U32(&first) && in.U32(&second)) {
                    if (id == 109) {
                        counts->secondOutputs = first;
                        counts->auxes = second;
                    } else {
                        counts->outputs = first;
                        counts->buses = second;
                    }
                }
                break;
            }
            default:
                break;
        }
    chunkEnd:
        EndWrkChunk(&scope);
    }
}

}  // namespace

void PreScanWrkFile(CStreamFile* file, CSeq* seq, FileResult* result) {
    *result = kFileSuccess;
    std::uint64_t start = 0;
    if (file->GetPosition(&start) != CStreamFile::Status::kOk) {
        *result = kFileResultReadFailed;
        return;
    }
    ScanCounts counts;
    const std::uint16_t version = ReadLegacyFileHeader(file, result);
    if (*result == kFileSuccess) {
        if (version != 0x300 && version != 0x200)
            *result = kFileResultFailed;
        else
            ScanChunks(file, result, &counts);
    }

    // Audio ports 2 to 5 need 5 - 2 + 1 = 4 outputs, gaps included. The bus count then follows the
    // outputs and drops any number taken from the chunks.
    if (counts.highest >= counts.lowest) {
        Raise(&counts.outputs, counts.highest - counts.lowest + 1);
        counts.buses = counts.outputs;
    } else {
        // No audio port was seen: the range becomes 1 to the number of outputs, or 1 to 1 when
        // there are none.
        counts.highest = 1;
        counts.lowest = 1;
        if (counts.outputs >= 1)
            counts.highest = counts.outputs;
    }
    // The counts make buses before the file is read: a file asking for more
    // than any project holds is refused before anything is made.
    for (const std::int64_t count :
         {counts.outputs, counts.buses, counts.secondOutputs, counts.auxes, counts.highest})
        if ((count < 0 || count > kMaxWorkFileBuses) && *result >= kFileFirstWarning)
            *result = kFileResultFailed;

    // The metrics are filled even when the file was refused above, which is why narrow has to
    // clamp: a stored count of 4294967295 becomes 2147483647 instead of a negative number.
    CProjMetrics& metrics = CurrentProjectMetrics();
    const auto narrow = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    metrics.highestOutputRef = narrow(counts.highest);
    metrics.lowestOutputRef = narrow(counts.lowest);
    metrics.outputCount = narrow(counts.outputs);
    metrics.nodeCount = narrow(counts.buses);
    metrics.legacyCountA = narrow(counts.secondOutputs);
    metrics.auxCount = narrow(counts.auxes);
    metrics.trackCount = narrow(counts.trackRecords);
    metrics.reserved1 = static_cast<std::uint32_t>(metrics.nodeCount);

    if (*result >= kFileFirstWarning)
        metrics.compatibility.CheckAfterLoad(seq, result);
    // The load that follows has to start at the header again; the position is restored after a
    // refused scan too.
    std::uint64_t at = 0;
    file->Seek(static_cast<std::int64_t>(start), SEEK_SET, &at);
}

bool ReadWaveChunk(const fs::path& path, std::vector<std::uint8_t>* body, const char id[4]) {
    body->clear();
    CStreamFile file;
    if (!file.Open(path, CStreamFile::Mode::kRead))
        return false;
    std::uint64_t length = 0;
    if (file.GetLength(&length) != CStreamFile::Status::kOk)
        return false;
    // Top-level chunks up to the RIFF "WAVE" form, then the chunks after it.
    std::uint64_t at = 0;
    bool afterForm = false;
    while (at + 8 <= length) {
        std::uint8_t head[12];
        std::uint64_t moved = 0;
        if (file.Seek(static_cast<std::int64_t>(at), SEEK_SET, &moved) != CStreamFile::Status::kOk)
            return false;
        std::uint32_t got = 0;
        if (file.Read(head, 8, &got) != CStreamFile::Status::kOk || got != 8)
            return false;
        const std::uint64_t size = U32(head + 4);
        const std::uint64_t left = length - at - 8;
        if (!afterForm) {
            if (std::memcmp(head, "RIFF", 4) == 0 && size >= 4 &&
                file.Read(head + 8, 4, &got) == CStreamFile::Status::kOk && got == 4 &&
                std::memcmp(head + 8, "WAVE", 4) == 0)
                afterForm = true;
        } else if (std::memcmp(head, id, 4) == 0) {
            // The size is checked against the bytes there are before any
            // allocation.
            if (size > left)
                return false;
            body->resize(size);
            if (size && (file.Read(body->data(), static_cast<std::uint32_t>(size), &got) !=
                             CStreamFile::Status::kOk ||
                         got != size)) {
                body->clear();
                return false;
            }
            return true;
        }
        // Also steps over the whole RIFF form once it is recognised, so the wanted chunk is looked
        // for behind it, not inside. Odd sizes have a pad byte: size 101 at offset 0 moves to 8 +
        // 101 + 1 = 110.
        at += 8 + size + (size & 1);
    }
    return false;
}

bool IsLoadingProjectFromWave() {
    return g_fromWave;
}

bool OpenWaveWithProject(CSeq* seq, const fs::path& path, BOOL waveArgument, FileResult* result) {
    std::vector<std::uint8_t> body;
    bool work = ReadWaveChunk(path, &body, "wrk4");
    if (!work && !ReadWaveChunk(path, &body, "qzp1")) {
        *result = kFileResultFailed;
        return false;
    }
    g_fromWave = true;
    CMemStreamFile memory(std::move(body));
    *result = kFileSuccess;
    if (work) {
        // Leaves the memory file at its start, as LoadFromFile below needs; the native branch has
        // to seek back itself.
        PreScanWrkFile(&memory, seq, result);
    } else {
        std::uint64_t start = 0;
        memory.GetPosition(&start);
        CFileStreamTOC stream(&memory, FALSE, CVexilFile::kRootClass, nullptr);
        CVexilFile root(seq);
        if (FAILED(root.LoadMetrics(&stream))) {
            *result = kFileResultFailed;
        } else {
            root.SetSourcePath(CString(path.u16string().c_str()));
            CProjMetrics& metrics = root.GetMetrics();
            metrics.fromWaveFile = 1;
            metrics.compatibility.CheckAfterLoad(seq, result);
            if (*result == kFileSuccess) {
                std::uint64_t at = 0;
                memory.Seek(static_cast<std::int64_t>(start), SEEK_SET, &at);
            }
        }
    }
    // Anything but plain success stops here, before audio is bound. Binding comes before the load
    // and its failure prevents it, but without an audio side the load goes on unbound.
    if (*result == kFileSuccess) {
        IProjectFileAudio* audio = GetProjectFileAudio();
        if (audio && FAILED(audio->BindWaveAudio(seq, path.u16string(), waveArgument)))
            *result = kFileResultReadFailed;
        else
            *result = LoadFromFile(seq, &memory, nullptr, 0, 0);
    }
    g_fromWave = false;
    return *result == kFileSuccess;
}
