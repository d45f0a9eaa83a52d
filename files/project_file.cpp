#include "files/project_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/data/status/last_audio_error.h"
#include "files/legacy_conversion.h"
#include "files/legacy_header.h"
#include "files/midi_file_reader.h"
#include "files/midi_file_writer.h"
#include "files/omf_import.h"
#include "files/omf_probe.h"
#include "files/project_tracks.h"
#include "files/vexil_file.h"
#include "files/volume_move.h"
#include "files/work_file.h"
#include "files/work_file_prescan.h"
#include "files/work_file_repeats.h"
#include "model/project/proj_metrics.h"
#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/file_stream.h"
#include "foundation/settings/reg_key.h"
#include "interfaces/automation.h"
#include "interfaces/engine_state.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/project_file_audio.h"
#include "interfaces/seq_aud_bridge.h"
#include "model/events/event.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/topo_config.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "model/streams/stream.h"
#include "model/streams/stream_persist.h"
#include "platform/com/persist.h"
#include "platform/system/ini.h"

namespace {

namespace fs = std::filesystem;
using FileResult = CSeq::FileResult;
using platform::com::ComPtr;

constexpr std::uint16_t kWorkFileVersion2 = 0x200;
constexpr std::uint16_t kWorkFileVersion3 = 0x300;

ProjectLoadFlags g_loadFlags;
std::atomic<IProjectFileAudio*> g_audio{nullptr};

void ReleaseWaveFileObjects() {
    if (IProjectFileAudio* audio = g_audio.load(std::memory_order_acquire))
        audio->ReleaseAllWaveFileObjects();
}

// A failure code of the project file classes carries a file result in its
// low 16 bits.
FileResult ResultOfFailure(HRESULT hr, FileResult otherwise) {
    const auto code = static_cast<std::uint32_t>(hr);
    return (code & 0x1FFF0000u) == 0x0CA20000u ? static_cast<FileResult>(code & 0xFFFFu) : otherwise;
}

bool SeekStart(CStreamFile* file) {
    std::uint64_t at = 0;
    return file->Seek(0, SEEK_SET, &at) == CStreamFile::Status::kOk;
}

bool SeekTo(CStreamFile* file, std::uint64_t position) {
    std::uint64_t at = 0;
    return file->Seek(static_cast<std::int64_t>(position), SEEK_SET, &at) == CStreamFile::Status::kOk;
}

bool ReadExactly(CStreamFile* file, void* bytes, std::uint32_t count) {
    std::uint32_t got = 0;
    return file->Read(bytes, count, &got) == CStreamFile::Status::kOk && got == count;
}

// "RIFF", a readable size, then the form's four letters.
bool IsRiffForm(CStreamFile* file, const char* form, FileResult* result) {
    *result = kFileSuccess;
    char head[4];
    char size[4];
    char kind[4];
    bool ok = ReadExactly(file, head, 4);
    ok = ok && ReadExactly(file, size, 4);
    ok = ok && ReadExactly(file, kind, 4);
    if (!ok)
        *result = kFileResultReadFailed;
    SeekStart(file);
    return ok && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(kind, form, 4) == 0;
}

void FixStreamsAfterLoad(CSeq* seq) {
    for (CTrack* track : ProjectTracks(seq, true))
        for (std::int32_t s = track->GetStreamCount() - 1; s >= 0; --s)
            if (CStream* stream = track->GetStreamAt(s))
                stream->FixLengthAfterLoad();
}

// An imported project starts its automation afresh and moves to the native
// timebase.
void PrepareImportedProject(CSeq* seq, FileResult* result) {
    ComPtr<IAutomationDoc> automation;
    ComPtr<IPersistStreamInit> init;
    HRESULT hr = E_FAIL;
    if (seq->GetAudioDocument() && SUCCEEDED(seq->GetAutomationDoc(automation.GetAddressOf())) &&
        automation &&
        SUCCEEDED(automation->QueryInterface(platform::com::uuidof<IPersistStreamInit>(),
                                             platform::com::ppvArg(init.GetAddressOf()))) &&
        init)
        hr = init->InitNew();
    if (FAILED(hr) && hr != E_UNEXPECTED)
        *result = kFileResultUnsupportedForm;
    if (const std::int32_t timebase = seq->GetTimebase();
        *result >= kFileFirstWarning && timebase != kNativeTimebase) {
        seq->ResetLoadState(timebase);
        seq->FinishLoad(kNativeTimebase, FALSE);
    }
}

// While the project is the engine's current one, every track's program goes
// to its hardware output at once.
void SendTrackPatches(CSeq* seq) {
    ISeqEngineState* engine = GetSeqEngineState();
    IMidiOutPorts* outputs = GetMidiOutPorts();
    if (!engine || !outputs || engine->GetCurrentSeq() != seq)
        return;
    for (CTrack* track : ProjectTracks(seq, false)) {
        CStrip& strip = track->GetStrip();
        const std::int32_t channel = strip.channel.load();
        // A strip without a channel has none to send on.
        if (track->IsSpecial() || strip.patch == -1 || channel == -1 ||
            strip.GetOutputPort() < 0 || strip.GetOutputPort() >= outputs->GetHardwareMidiOutCount())
            continue;
        CEvent event(static_cast<std::uint8_t>(CEvent::PATCH | (channel & 0x0F)));
        event.SetPatch(static_cast<std::uint8_t>(strip.patch), static_cast<std::uint8_t>(strip.instrument & 0xFF),
                       static_cast<std::int16_t>(strip.bank));
        outputs->SendToTrackOutput(track, event);
    }
}

// The native branch: metrics, their check, then the whole root object.
void ReadNativeProject(CSeq* seq, CVexilFile& root, IStream* stream, CStreamFile* file,
                       const CString* path, BOOL compatibility, BOOL fromWaveFile, FileResult* result) {
    // A root the program refuses (an old build, only newer bodies) says so
    // with its own result already here.
    if (const HRESULT hr = root.LoadMetrics(stream); FAILED(hr)) {
        *result = ResultOfFailure(hr, kFileResultFailed);
        return;
    }
    root.SetSourcePath(path ? *path : CString(file->GetFilePath().u16string().c_str()));
    CProjMetrics& metrics = root.GetMetrics();
    metrics.fromWaveFile = fromWaveFile ? 1 : 0;
    metrics.compatibilityFlag = compatibility ? 1 : 0;
    metrics.compatibility.CheckAfterLoad(seq, result);
    if (*result < kFileFirstWarning)
        return;
    CurrentProjectMetrics().CopyFrom(metrics);
    const HRESULT hr = root.Load(stream);
    if (FAILED(hr))
        *result = ResultOfFailure(hr, kFileResultFailed);
    else
        g_loadFlags.loadComplete = 1;
}

// The work-file branch: the pre-scan (already run for a file carried in a
// wave file), the buses it counted, then the reader.
void ReadWorkFileBranch(CSeq* seq, CStreamFile* file, bool embedded, FileResult* result) {
    if (!embedded)
        PreScanWrkFile(file, seq, result);
    if (*result < kFileFirstWarning)
        return;
    const CProjMetrics& metrics = CurrentProjectMetrics();
    // Buses are made on a best-effort basis: a track routed to one that
    // could not be made falls back on the project's defaults.
    CTopoConfig outputs(metrics.outputCount, seq);
    (void)outputs.CreateOutputBuses();
    CLegacyAuxConfig auxes(metrics.auxCount, seq);
    (void)auxes.CreateAuxBuses();
    ReadWrkFile(file, seq, result);
}

// Imported formats carry no offset mode of their own: the user's choice for
// files of other programs (the application option "NonVexilOffsetMode",
// default 0) becomes the connection groups' default.
void ApplyImportOffsetMode(CSeq* seq) {
    if (!seq->GetAudioDocument())
        return;
    ComPtr<IParamConnectionGroups> groups;
    if (FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())) || !groups)
        return;
    const auto mode = static_cast<std::int32_t>(
        CAppRegKey(u"", 0, kRegRootCurrentUser, FALSE).GetDWord(u"NonVexilOffsetMode", 0));
    (void)groups->SetDefaultOffsetMode(mode);
}

// Brackets one reading of a project for its audio side (whichever way the
// reading ends): the graph is rebuilt once at the end instead of once per
// track read.
class AudioSideLoadBracket {
public:
    explicit AudioSideLoadBracket(CSeq* seq) : m_bridge(seq->GetAudioBridge()) {
        if (m_bridge)
            m_bridge->BeginProjectLoad();
    }
    ~AudioSideLoadBracket() {
        if (m_bridge)
            m_bridge->EndProjectLoad();
    }
    AudioSideLoadBracket(const AudioSideLoadBracket&) = delete;
    AudioSideLoadBracket& operator=(const AudioSideLoadBracket&) = delete;

private:
    ISeqAudBridge* m_bridge;
};

void SetLoadFlags(std::int32_t value) {
    g_loadFlags.repeatsCut = value;
    g_loadFlags.workFileWarning = value;
    g_loadFlags.loadComplete = value;
    g_loadFlags.workFileRevision = value == -1 ? -1 : 0;
}

}  // namespace

ProjectLoadFlags& CurrentProjectLoadFlags() {
    return g_loadFlags;
}

void SetProjectFileAudio(IProjectFileAudio* audio) {
    g_audio.store(audio, std::memory_order_release);
}

IProjectFileAudio* GetProjectFileAudio() {
    return g_audio.load(std::memory_order_acquire);
}

bool IsMidiFileHeader(CStreamFile* file, std::int32_t* format, CSeq::FileResult* result) {
    *result = kFileSuccess;
    std::uint8_t head[4];
    std::uint8_t length[4];
    std::uint8_t kind[2];
    bool ok = ReadExactly(file, head, 4) && std::memcmp(head, "MThd", 4) == 0;
    bool failed = false;
    if (ok) {
        ok = ReadExactly(file, length, 4) && ReadExactly(file, kind, 2);
        failed = !ok;
    } else {
        // A short first read is a read failure as well.
        std::uint64_t size = 0;
        failed = file->GetLength(&size) != CStreamFile::Status::kOk || size < 4;
    }
    if (failed)
        *result = kFileResultReadFailed;
    bool midi = false;
    if (ok) {
        const std::uint32_t headerLength = (std::uint32_t{length[0]} << 24) | (std::uint32_t{length[1]} << 16) |
                                           (std::uint32_t{length[2]} << 8) | length[3];
        const std::int32_t value = (kind[0] << 8) | kind[1];
        if (format)
            *format = value;
        midi = headerLength >= 6 && value >= 0 && value <= 2;
    }
    SeekStart(file);
    return midi;
}

bool IsRiffMidiFile(CStreamFile* file, CSeq::FileResult* result) {
    return IsRiffForm(file, "RMID", result);
}

bool IsRiffDmstFile(CStreamFile* file, CSeq::FileResult* result) {
    return IsRiffForm(file, "DMST", result);
}

bool IsRiffDmsgFile(CStreamFile* file, CSeq::FileResult* result) {
    return IsRiffForm(file, "DMSG", result);
}

bool IsWaveWithProjectChunk(const fs::path& path) {
    std::vector<std::uint8_t> body;
    return ReadWaveChunk(path, &body, "qzp1") || ReadWaveChunk(path, &body, "wrk4");
}

CSeq::FileResult ReadProjectFile(CSeq* seq, CStreamFile* file, const CString* path, BOOL compatibility,
                                 BOOL fromWaveFile) {
    if (!seq || !file)
        return kFileResultFailed;
    const AudioSideLoadBracket audioSide(seq);
    // A MIDI file brings no automation of its own: the connection sets of
    // the tracks it makes wait for the reading's end and are bound then,
    // under the tracks' ids, with no group to renumber from their places.
    std::optional<CTrackMidiConnections::WaitingSets> waitingConnections;
    SetSeqBeingLoaded(seq);
    TakeLastAudioError();
    seq->ClearFileResults();
    seq->ClearLoadProblems();
    FileResult result = kFileSuccess;
    SetLoadFlags(0);
    const bool embedded = IsLoadingProjectFromWave();
    if (!fromWaveFile && !embedded)
        CurrentProjectMetrics().Reset();
    ResetWrkLoadState();

    std::uint64_t start = 0;
    std::uint16_t workVersion = 0;
    if (file->GetPosition(&start) != CStreamFile::Status::kOk) {
        result = kFileResultReadFailed;
    } else {
        workVersion = ReadLegacyFileHeader(file, &result);
        std::uint64_t at = 0;
        file->Seek(static_cast<std::int64_t>(start), SEEK_SET, &at);
    }

    CFileStreamTOC stream(file, FALSE, CVexilFile::kRootClass, nullptr);
    CVexilFile root(seq);
    const fs::path filePath = path ? fs::path(path->str()) : file->GetFilePath();

    if (result == kFileSuccess) {
        std::int32_t midiFormat = 0;
        FileResult probe = kFileSuccess;
        if (workVersion == kWorkFileVersion3 || workVersion == kWorkFileVersion2) {
            ApplyImportOffsetMode(seq);
            seq->SetFileKind(kProjectFileWork);
            if (!CreateWrkRepeatTable())
                result = kFileResultNoAudioSide;
            else
                ReadWorkFileBranch(seq, file, embedded, &result);
        } else if (root.CheckHeader(&stream) == S_OK) {
            seq->SetFileKind(kProjectFileNative);
            ReadNativeProject(seq, root, &stream, file, path, compatibility, fromWaveFile, &result);
        } else if (IsMidiFileHeader(file, &midiFormat, &probe)) {
            ApplyImportOffsetMode(seq);
            if (midiFormat == 0)
                seq->SetFileKind(kProjectFileMidi0);
            else if (midiFormat == 1)
                seq->SetFileKind(kProjectFileMidi1);
            else
                result = kFileResultFailed;
            if (result == kFileSuccess && SeekTo(file, start)) {
                waitingConnections.emplace(seq);
                ReadMidiFile(file, seq, &result);
            } else if (result == kFileSuccess) {
                result = kFileResultReadFailed;
            }
        } else if (IsRiffMidiFile(file, &probe)) {
            ApplyImportOffsetMode(seq);
            seq->SetFileKind(kProjectFileRiffMidi);
            if (SeekTo(file, start)) {
                waitingConnections.emplace(seq);
                ReadRiffMidiFile(file, seq, &result);
            } else {
                result = kFileResultReadFailed;
            }
        } else if (!filePath.empty() && IsOmfFile(filePath.string())) {
            seq->SetFileKind(kProjectFileOmf);
            ImportOmfFile(seq, filePath.string(), &result);
            g_loadFlags.loadComplete = 1;
        } else if (IsRiffDmstFile(file, &probe)) {
            ApplyImportOffsetMode(seq);
            seq->SetFileKind(kProjectFileRiffDmst);
            result = kFileResultUnsupportedForm;
        } else if (IsRiffDmsgFile(file, &probe)) {
            ApplyImportOffsetMode(seq);
            seq->SetFileKind(kProjectFileRiffDmsg);
            result = kFileResultUnsupportedForm;
        } else if (filePath.empty()) {
            result = kFileResultFailed;
        } else {
            // A wave file may carry a project after its form: that project
            // is opened into this one by a load of its own, which has run
            // every step after the reader already.
            OpenWaveWithProject(seq, filePath, fromWaveFile, &result);
            ClearSeqBeingLoaded();
            return result;
        }

        if (const WrkRepeatTable* repeats = GetWrkRepeatTable(); repeats && !repeats->empty())
            ExpandWorkFileRepeats(seq, &result);
        if (g_loadFlags.repeatsCut)
            result = kFileResultRepeatsCut;
        else if (g_loadFlags.workFileWarning)
            result = kFileResultWorkFileWarning;
        if (result >= kFileFirstWarning && !g_loadFlags.loadComplete)
            MoveVolumesIntoAudioEvents(seq, &result);
        result = seq->AddFileResult(result);
    }
    const std::int32_t workRevision = g_loadFlags.workFileRevision;
    SetLoadFlags(-1);

    if (result >= kFileFirstWarning) {
        // The now time as loaded, rounded to a whole tick.
        seq->SetAuxTime(((seq->GetNowTicks() + 0x8000) >> 16) << 16);
        const bool olderImport = seq->GetFileKind() != kProjectFileNative && workRevision < 10;
        if (olderImport)
            PrepareImportedProject(seq, &result);
        FixStreamsAfterLoad(seq);
        if (olderImport && seq->GetFileKind() == kProjectFileWork) {
            KeepFirstSpecialTrack(seq);
            ConvertLegacyAutomation(seq, &result);
        }
        if (ISeqAudBridge* bridge = seq->GetAudioBridge()) {
            const std::int32_t legacy = seq->GetFileKind() == kProjectFileWork && workRevision < 10 ? 1 : 0;
            result = seq->AddFileResult(bridge->FixUpAfterLoad(legacy));
        }
        SendTrackPatches(seq);
    }
    if ((seq->GetFileKind() == kProjectFileWork || seq->GetFileKind() == kProjectFileOmf) &&
        result >= kFileFirstWarning)
        seq->SetFileKind(kProjectFileNative);
    ReleaseWrkRepeatTable();
    ReleaseWaveFileObjects();
    // The legacy output and aux numbering rebuilt during the load belongs to
    // this load only.
    ClearLoadContext();
    ClearLegacyAuxContext();
    ClearLoadedStreamDicts();
    ClearSeqBeingLoaded();
    if (waitingConnections)
        waitingConnections->BindAll();
    return result;
}

CSeq::FileResult LoadFromFile(CSeq* seq, CStreamFile* file, const CString* path, BOOL compatibility,
                              BOOL fromWaveFile) {
    const FileResult result = ReadProjectFile(seq, file, path, compatibility, fromWaveFile);
    if (result >= kFileFirstWarning)
        for (CTrack* track : ProjectTracks(seq, false))
            track->UpdateConnections();
    return result;
}

CSeq::FileResult LoadFromPath(CSeq* seq, const fs::path& path, BOOL compatibility) {
    // A pipe, a device or a folder in the project's place is refused before
    // anything reads it: opening a pipe for reading would wait for a writer
    // that may never come. The probe itself does not wait.
    const int probe = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        return kFileResultReadFailed;
    struct stat st {};
    const bool regular = ::fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
    ::close(probe);
    if (!regular)
        return kFileResultFailed;
    RemoveStaleProjectTemporaries(path);
    CBufferedStreamFile file;
    if (!file.Open(path, CStreamFile::Mode::kRead))
        return kFileResultReadFailed;
    return LoadFromFile(seq, &file, nullptr, compatibility, 0);
}

CSeq::FileResult LoadFromStream(CSeq* seq, CStreamFile* file) {
    if (!seq || !file)
        return kFileResultFailed;
    seq->ClearFileResults();
    FileResult result = kFileSuccess;
    std::uint64_t start = 0;
    if (file->GetPosition(&start) != CStreamFile::Status::kOk)
        return kFileResultReadFailed;
    ReadLegacyFileHeader(file, &result);
    std::uint64_t at = 0;
    file->Seek(static_cast<std::int64_t>(start), SEEK_SET, &at);
    if (result != kFileSuccess)
        return result;
    std::int32_t format = 0;
    FileResult probe = kFileSuccess;
    if (!IsMidiFileHeader(file, &format, &probe))
        return kFileResultFailed;
    if (format == 0)
        seq->SetFileKind(kProjectFileMidi0);
    else if (format == 1)
        seq->SetFileKind(kProjectFileMidi1);
    else
        return kFileResultFailed;
    if (!SeekTo(file, start))
        return kFileResultReadFailed;
    ReadMidiFile(file, seq, &result);
    // The reader keeps the internal 960 ticks per quarter; a project that
    // had another timebase is brought to it.
    if (const std::int32_t timebase = seq->GetTimebase();
        result >= kFileFirstWarning && timebase != kNativeTimebase) {
        seq->ResetLoadState(timebase);
        seq->FinishLoad(kNativeTimebase, TRUE);
    }
    return seq->AddFileResult(result);
}

CSeq::FileResult SaveToFile(CSeq* seq, CStreamFile* file) {
    if (!seq || !file)
        return kFileResultFailed;
    // The project body's writer names this project in the saved-bus
    // context; it must not stay there once the save ends, whichever way.
    const LoadContextScope context;
    TakeLastAudioError();
    FileResult result = kFileSuccess;
    seq->ClearFileResults();
    switch (seq->GetFileKind()) {
        case kProjectFileNative: {
            CFileStreamTOC stream(file, TRUE, CVexilFile::kRootClass, nullptr);
            {
                CVexilFile root(seq);
                const HRESULT hr = root.Save(&stream, TRUE);
                if (FAILED(hr))
                    result = ResultOfFailure(hr, kFileResultWriteFailed);
            }
            // The table of contents goes last; a disk that fills up there
            // fails the save as well.
            if (FAILED(stream.Finish()) && result >= kFileFirstWarning)
                result = kFileResultWriteFailed;
            ClearLoadedStreamDicts();
            break;
        }
        case kProjectFileMidi0:
            WriteMidiFileFormat0(file, seq, &result);
            break;
        case kProjectFileMidi1:
            WriteMidiFileFormat1(file, seq, 0, &result);
            break;
        case kProjectFileMidi1Variant:
            WriteMidiFileFormat1(file, seq, 1, &result);
            break;
        case kProjectFileRiffMidi:
            WriteRiffMidiFile(file, seq, 0, &result);
            break;
        case kProjectFileRiffMidiVariant:
            WriteRiffMidiFile(file, seq, 1, &result);
            break;
        case kProjectFileRiffDmst:
        case kProjectFileRiffDmsg:
            result = kFileResultUnsupportedForm;
            break;
        default:
            // Work files and OMF files are never written.
            result = kFileResultFailed;
            break;
    }
    ReleaseWaveFileObjects();
    return result;
}

namespace {

// The file a save replaces: a symbolic link is followed to its file.
fs::path SaveDestination(const fs::path& target) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        const fs::path resolved = fs::weakly_canonical(target, error);
        if (!error)
            return resolved;
    }
    return target;
}

// A save writes ".<name>.tmp-<pid>-<n>" beside its target: the writer's
// process id and a number of this process, which a later save or open of the
// same file reads back to tell a leftover of a killed writer from a temporary
// a writer is still filling.
std::string TemporaryPrefix(const fs::path& destination) {
    return "." + destination.filename().string() + ".tmp-";
}

// The numbers of this process's temporaries whose saves have not ended: one of
// our own process id outside this set was left by an earlier process that had
// the same id.
class SaveTemporariesInUse {
public:
    void Add(std::uint64_t n) {
        std::lock_guard lock(m_mutex);
        m_numbers.insert(n);
    }
    void Remove(std::uint64_t n) {
        std::lock_guard lock(m_mutex);
        m_numbers.erase(n);
    }
    bool Contains(std::uint64_t n) {
        std::lock_guard lock(m_mutex);
        return m_numbers.count(n) != 0;
    }

private:
    std::mutex m_mutex;
    std::set<std::uint64_t> m_numbers;
};

SaveTemporariesInUse& TemporariesInUse() {
    static SaveTemporariesInUse inUse;
    return inUse;
}

// `text` as a decimal number that fits 19 digits; false for anything else.
bool ParseDecimal(std::string_view text, std::uint64_t* out) {
    if (text.empty() || text.size() > 19)
        return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *out = value;
    return true;
}

// Whether the writer that the name "<pid>-<n>" (after the prefix) names has
// ended: its process is gone, or it is this process and no save of it uses
// the number. A name of another form is not ours and never stale.
bool WriterHasEnded(std::string_view suffix) {
    const std::size_t dash = suffix.find('-');
    std::uint64_t pid = 0, number = 0;
    if (dash == std::string_view::npos || !ParseDecimal(suffix.substr(0, dash), &pid) ||
        !ParseDecimal(suffix.substr(dash + 1), &number) || pid == 0 || pid > INT_MAX)
        return false;
    if (static_cast<pid_t>(pid) == ::getpid())
        return !TemporariesInUse().Contains(number);
    // ESRCH: no such process; EPERM: it runs under another user.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes `path` when it is a plain file that no one holds locked: a writer
// keeps a lock on its temporary while it fills it, which also guards a live
// writer whose process id means nothing here (a save from another machine
// into a shared folder).
bool RemoveUnlockedFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {}, named {};
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

// A save's temporary: created under its unique name, marked in use before it
// exists and locked while it is written, so that no clean-up takes it for a
// leftover.
class SaveTemporary {
public:
    explicit SaveTemporary(const fs::path& destination) : m_number(NextNumber()) {
        TemporariesInUse().Add(m_number);
        m_path = destination.parent_path() /
                 (TemporaryPrefix(destination) + std::to_string(::getpid()) + "-" + std::to_string(m_number));
    }
    ~SaveTemporary() {
        if (m_lock >= 0)
            ::close(m_lock);
        TemporariesInUse().Remove(m_number);
    }
    SaveTemporary(const SaveTemporary&) = delete;
    SaveTemporary& operator=(const SaveTemporary&) = delete;

    const fs::path& Path() const { return m_path; }
    // Locks the file once it exists; a file system without locks leaves the
    // process id and number as its only guard.
    void Lock() {
        m_lock = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m_lock >= 0)
            ::flock(m_lock, LOCK_EX | LOCK_NB);
    }

private:
    static std::uint64_t NextNumber() {
        static std::atomic<std::uint64_t> next{0};
        return next.fetch_add(1);
    }
    std::uint64_t m_number;
    fs::path m_path;
    int m_lock = -1;
};

bool SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

}  // namespace

std::size_t RemoveStaleProjectTemporaries(const fs::path& path) {
    if (path.empty() || !path.has_filename())
        return 0;
    const fs::path destination = SaveDestination(path);
    const fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    const std::string prefix = TemporaryPrefix(destination);
    std::vector<fs::path> ended;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
                WriterHasEnded(name.substr(prefix.size())))
                ended.push_back(folder / std::string(name));
        }
        ::closedir(dir);
    }
    std::size_t removed = 0;
    for (const fs::path& leftover : ended)
        removed += RemoveUnlockedFile(leftover) ? 1 : 0;
    return removed;
}

CSeq::FileResult SaveToPath(CSeq* seq, const fs::path& target, const SaveFileMaker& makeFile) {
    if (!seq || target.empty())
        return kFileResultFailed;
    const fs::path destination = SaveDestination(target);
    struct stat existing {};
    const bool replaces = ::stat(destination.c_str(), &existing) == 0;

    // Saves killed before their rename left their temporaries here.
    RemoveStaleProjectTemporaries(destination);
    std::unique_ptr<CStreamFile> file =
        makeFile ? makeFile() : std::unique_ptr<CStreamFile>(std::make_unique<CBufferedStreamFile>());
    if (!file)
        return kFileResultWriteFailed;
    std::unique_ptr<SaveTemporary> held;
    for (int attempt = 0; attempt < 16 && !file->IsOpen(); ++attempt) {
        held = std::make_unique<SaveTemporary>(destination);
        if (!file->Open(held->Path(), CStreamFile::Mode::kCreateNew) && errno != EEXIST)
            break;
    }
    if (!file->IsOpen())
        return kFileResultWriteFailed;
    held->Lock();
    const fs::path temporary = held->Path();

    FileResult result = SaveToFile(seq, file.get());
    if (result >= kFileFirstWarning && file->Flush() != CStreamFile::Status::kOk)
        result = kFileResultWriteFailed;
    if (file->Close() != CStreamFile::Status::kOk && result >= kFileFirstWarning)
        result = kFileResultWriteFailed;
    if (result >= kFileFirstWarning && replaces &&
        ::chmod(temporary.c_str(), existing.st_mode & 07777) != 0)
        result = kFileResultWriteFailed;
    if (result >= kFileFirstWarning && ::rename(temporary.c_str(), destination.c_str()) != 0)
        result = kFileResultWriteFailed;
    if (result < kFileFirstWarning) {
        ::unlink(temporary.c_str());
        return result;
    }
    // The new name is durable only once the folder is on the device; the
    // file itself is complete either way.
    SyncFolder(destination.parent_path());
    return result;
}
