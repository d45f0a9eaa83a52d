/*
 * Keeps one private project as the program's clipboard content, with its time range and flags for
 * what it holds. Loading from the system clipboard, a project file or a pattern file first
 * replaces the record with an empty project, then fills it, stores the range and derives the
 * flags; a failed load clears the record again. Rendering goes the other way and writes the
 * project to a stream, followed by the two ends of the range, which the system load reads back.
 * The functions share the record from GetClipboardSeqRecord, and the format ids must be registered
 * before their formats can be rendered.
 */
#include "ui/shell/clipboard_seq.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "audio/data/aud_document.h"
#include "files/project_file.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/stream_file.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/project/j5_pattern.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "interfaces/automation.h"
#include "model/automation/param_connection_envelope.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/com/file_stream.h"
#include "platform/com/stream.h"
#include "platform/system/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ole_drop.h"
#include "platform/ui/win_app.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"

// Zero until RegisterClipboardFormats has run; RenderClipboardSeq therefore never matches a format
// of zero against them.
UINT g_cfQuorvaneVexil = 0;
UINT g_cfQuorvane40 = 0;
UINT g_cfZrbSeq = 0;
UINT g_cfStandardMidiFile = 0;

namespace {

constexpr std::uint32_t kIdsOutOfMemory = 17146;
constexpr std::uint32_t kIdsSomeDataLeftOut = 17147;
constexpr std::uint32_t kIdsMergeFilter = 16687;
constexpr std::uint32_t kIdsMergeTitle = 16672;
constexpr std::uint32_t kIdsProjectExtension = 17460;
// Load results this code treats specially: a partly read file counts as loaded after a message,
// and a cancelled load is reported with no message.
constexpr CSeq::FileResult kResultPartlyRead = 9;
constexpr CSeq::FileResult kResultOpenFailed = 4;
constexpr CSeq::FileResult kResultCancelled = 1;
// The project texts a render keeps as they were (title .. keywords).
constexpr int kSavedTexts = 6;

void ShowMessage(const CString& text) {
    // Without a main window the message box simply has no owner.
    CWnd* main = AfxGetMainWnd();
    MessageBoxW(main ? main->GetSafeHwnd() : nullptr, text, LoadResString(1), MB_OK | MB_ICONEXCLAMATION);
}

void AppendTicks(CStreamFile* file, std::int64_t ticks) {
    std::uint8_t bytes[8];
    // Lowest byte first, whatever the machine's byte order: 0x0102 is written as 02 01 and six
    // zero bytes. The cast to unsigned makes the shift well defined for negative values, which
    // ReadTicks restores unchanged.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(ticks) >> (8 * i));
    std::uint32_t put = 0;
    file->Write(bytes, sizeof bytes, &put);
}

// The next 8 bytes as a little-endian value; false when fewer are left.
bool ReadTicks(CStreamFile* file, std::int64_t* ticks) {
    std::uint8_t bytes[8];
    std::uint32_t got = 0;
    // A short read leaves the caller's value untouched, so callers choose their own fallback.
    if (file->Read(bytes, sizeof bytes, &got) != CStreamFile::Status::kOk || got != sizeof bytes) return false;
    std::uint64_t value = 0;
    // Starts at the highest byte, the last one stored, and so undoes the order used by
    // AppendTicks.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    *ticks = static_cast<std::int64_t>(value);
    return true;
}

// Every track the project holds, the bus track included, whatever the display order says.
std::vector<std::int32_t> AllTrackIds(CSeq* seq) {
    std::vector<std::int32_t> ids = seq->GetAllTrackIds();
    // The special track is asked for by its id, since the list of ids is not relied on to contain
    // it.
    if (seq->HasTrackId(CTrack::kSpecialId)) ids.push_back(CTrack::kSpecialId);
    return ids;
}

// Automation streams of a pasted project are tied to no live parameter: their envelope
// connections leave the groups they joined.
void ReleaseEnvelopeConnections(CSeq* seq) {
    for (std::int32_t id : AllTrackIds(seq)) {
        CTrack* track = nullptr;
        // An id whose track cannot be fetched is passed over, so one bad entry does not stop the
        // rest.
        if (FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (stream && stream->GetStreamClass() == CStream::kClassAutomation && stream->HasEnvelopeObject())
                stream->ReleaseEnvelopeConnection();
        }
    }
}

// Reads exactly n bytes from an absolute position and fails on a short read. It moves the file
// position, so the caller has to seek again before reading on.
bool ReadAt(CStreamFile* file, std::uint64_t position, void* bytes, std::uint32_t n) {
    std::uint64_t at = 0;
    std::uint32_t got = 0;
    return file->Seek(static_cast<std::int64_t>(position), SEEK_SET, &at) == CStreamFile::Status::kOk &&
           file->Read(bytes, n, &got) == CStreamFile::Status::kOk && got == n;
}

std::uint32_t BigEndian32(const std::uint8_t* b) {
    // Standard MIDI Files store numbers highest byte first: 00 00 00 06 gives 6.
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// Where the project data that begins at `start` ends, by the form it was read as: a native
// project's top-level chunks up to and with its table of contents, a Standard MIDI File's header
// and announced track chunks, a RIFF form's declared size. False when the data does not say.
bool ProjectDataEnd(CStreamFile* file, std::uint64_t start, std::int32_t kind, std::uint64_t* end) {
    std::uint64_t length = 0;
    if (file->GetLength(&length) != CStreamFile::Status::kOk || start > length) return false;
    // From here on `at` stays at or below `length` wherever the remainder is computed, so `length
    // - at` cannot wrap around. Sizes from the file are compared with that remainder before they
    // are added.
    std::uint64_t at = start;
    if (kind == kProjectFileNative) {
        for (;;) {
            // A chunk header is an 8-byte size followed by a 4-byte tag, both lowest byte first.
            // The size counts the header itself.
            std::uint8_t header[12];
            if (length - at < sizeof header || !ReadAt(file, at, header, sizeof header)) return false;
            std::uint64_t size = 0;
            for (int i = 7; i >= 0; --i) size = (size << 8) | header[i];
            const std::uint32_t tag = std::uint32_t{header[8]} | (std::uint32_t{header[9]} << 8) |
                                      (std::uint32_t{header[10]} << 16) | (std::uint32_t{header[11]} << 24);
            // A size below 12 could not even cover the header, and zero would keep the loop on the
            // same chunk for ever.
            if (size < sizeof header || size > length - at) return false;
            at += size;
            // The table of contents is stepped over before the loop ends, so `at` lies just behind
            // it. Running out of data before one is found makes the function fail.
            if (persist_ids::TagClassId(tag) == persist_ids::kPersistTOC.classId) break;
        }
    } else if (kind >= kProjectFileMidi0 && kind <= kProjectFileMidi1Variant) {
        std::uint8_t header[14];
        if (length - at < sizeof header || !ReadAt(file, at, header, sizeof header)) return false;
        // The track count sits at offset 10, behind the chunk name, the chunk length and the
        // format number.
        std::uint32_t tracks = (std::uint32_t{header[10]} << 8) | header[11];
        // Uses the declared header length instead of assuming 14 bytes: a length of 6 moves on by
        // 14, a longer header by more.
        at += 8 + std::uint64_t{BigEndian32(header + 4)};
        if (at > length) return false;
        for (; tracks > 0; --tracks) {
            std::uint8_t chunk[8];
            if (length - at < sizeof chunk || !ReadAt(file, at, chunk, sizeof chunk)) return false;
            const std::uint64_t size = BigEndian32(chunk + 4);
            // A track chunk's size leaves out its own 8 header bytes, so these are taken off the
            // remainder as well. The check above made sure they are there.
            if (size > length - at - sizeof chunk) return false;
            at += sizeof chunk + size;
        }
    } else if (kind == kProjectFileRiffMidi || kind == kProjectFileRiffMidiVariant) {
        std::uint8_t header[8];
        if (length - at < sizeof header || !ReadAt(file, at, header, sizeof header)) return false;
        const std::uint64_t size = std::uint64_t{header[4]} | (std::uint64_t{header[5]} << 8) |
                                   (std::uint64_t{header[6]} << 16) | (std::uint64_t{header[7]} << 24);
        // RIFF pads odd sizes to an even length without counting the pad byte. A size of 101
        // becomes 102, and the end lies 110 bytes after the start.
        const std::uint64_t padded = size + (size & 1);
        if (padded > length - at - sizeof header) return false;
        at += sizeof header + padded;
    } else {
        return false;
    }
    *end = at;
    return true;
}

void StoreRange(CSeq* seq, std::int64_t from, std::int64_t thru) {
    // Both times are built on the clipboard project's own time server, not on that of the project
    // the data came from.
    ITimeConvert* converter = seq->GetTimeServer();
    SetClipboardTimeRange(CXTime(converter, from), CXTime(converter, thru));
}

// Content loaded from a file or the system clipboard says what it holds by its
// project alone: MIDI and audio streams, clip or track/bus envelopes, tempo and
// meter/key entries. Without this, paste would offer none of it.
void DeriveContentFlags(CClipboardSeqRecord& record) {
    CSeq* seq = record.project;
    if (!seq) return;
    // A missing map counts as having no entries.
    record.hasTempos = seq->GetTempoMap() && seq->GetTempoMap()->GetEntryCount() > 0;
    record.hasMeterKey = seq->GetMeterMap() && seq->GetMeterMap()->GetEntryCount() > 0;
    // Cleared first because the loop below only ever sets flags; one stream of a kind is enough.
    record.hasMidi = record.hasAudio = FALSE;
    record.hasClipAutomation = record.hasTrackBusAutomation = FALSE;
    std::vector<std::int32_t> ids = AllTrackIds(seq);
    if (seq->HasTrackId(CTrack::kSpecialId)) ids.push_back(CTrack::kSpecialId);
    for (std::int32_t id : ids) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            // A stream without events gives paste nothing to offer, so it sets no flag.
            if (s->GetEventCount() == 0) continue;
            if (s->IsStreamClass(CStream::kClassMidi)) {
                record.hasMidi = TRUE;
            } else if (s->IsStreamClass(CStream::kClassAudio)) {
                record.hasAudio = TRUE;
            } else if (s->IsStreamClass(CStream::kClassAutomation)) {
                // Stays null when the stream has no envelope object, and such automation then
                // counts as track or bus automation.
                GUID container = GUID_NULL;
                if (CParamConnectionEnvelope* envelope = s->GetEnvelopeObject()) {
                    INT number = 0;
                    GUID param = GUID_NULL;
                    envelope->GetContainerAttributes(&container, &number, &param);
                }
                (container == CONTAINER_CLIP ? record.hasClipAutomation
                                             : record.hasTrackBusAutomation) = TRUE;
            }
        }
    }
}

// After a file filled the clipboard: the range from 0 to the end of the last event.
void FinishFileLoad(CClipboardSeqRecord& record) {
    record.loadedFlags[0] = record.loadedFlags[1] = 1;
    DeriveContentFlags(record);
    CSeq* seq = record.project;
    std::int32_t end = 0;
    for (std::int32_t id : AllTrackIds(seq)) {
        CTrack* track = nullptr;
        std::int32_t trackEnd = 0;
        // `trackEnd` starts at zero, so a track that cannot be fetched does not move the end.
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track) track->GetEndTick(&trackEnd);
        end = std::max(end, trackEnd);
    }
    // Scales whole ticks by 65536 for the 64-bit time: tick 1920 becomes 125829120. Widening comes
    // first because from tick 32768 on the product no longer fits in 32 bits.
    StoreRange(seq, 0, static_cast<std::int64_t>(end) * 65536);
}

// The failure message of a file load: the project's own text, else the result's.
void ReportLoadFailure(CSeq* seq, CSeq::FileResult result) {
    if (result == kResultCancelled) return;
    if (seq && !seq->GetLoadMessage().IsEmpty()) {
        ShowMessage(seq->GetLoadMessage());
        // Cleared once shown, so the same text is not reported again for a later failure.
        seq->SetLoadMessage(CString());
        return;
    }
    ShowMessage(LoadResString(CSeqFileException::MessageIdOfResult(result)));
}

std::filesystem::path PathOf(const CString& path) { return std::filesystem::path(platform::text::toUtf8(path.str())); }

// The file to merge: the path given (with the default extension when it has no known one), or the
// user's choice. False when the user cancelled.
bool ChooseMergeFile(LPCWSTR given, CString* path) {
    const CString extension = LoadResString(kIdsProjectExtension);
    if (given) {
        *path = given;
        EnsureKnownExtension(*path, extension, FALSE);
        return true;
    }
    CQuorvaneApp* app = GetQuorvaneApp();
    // The dialog takes its default extension without the leading period, so the first character is
    // dropped. An empty resource text stays empty.
    const CString defaultExtension = extension.IsEmpty() ? CString() : extension.Mid(1);
    CFileDialog dialog(TRUE, defaultExtension.GetString(), nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                       LoadResString(kIdsMergeFilter), AfxGetMainWnd());
    const CString title = LoadResString(kIdsMergeTitle);
    // The dialog structure keeps bare pointers, so `title` and `start` must live until DoModal
    // returns. That is why both are locals of this function and not temporaries.
    dialog.m_ofn.lpstrTitle = title.GetString();
    CString start;
    // Without an application object or a remembered folder, the dialog picks its own starting
    // folder.
    if (app) start = app->GetUserFolder(CQuorvaneApp::kWrkFolder).GetCurrentPath();
    if (!start.IsEmpty()) dialog.m_ofn.lpstrInitialDir = start.GetString();
    if (dialog.DoModal() != IDOK) return false;
    *path = dialog.GetPathName();
    return true;
}

void RememberFolder(const CString& path) {
    CQuorvaneApp* app = GetQuorvaneApp();
    if (!app) return;
    const int slash = path.ReverseFind(u'/');
    // For "/music/song" the last slash is at 6, and "/music" is remembered. A path without a
    // slash, or with its only slash at the front, leaves the folder as it was.
    if (slash > 0) app->GetUserFolder(CQuorvaneApp::kWrkFolder).SetCurrentPath(path.Left(slash).GetString());
}

// Shows the wait cursor for as long as the object lives. The destructor restores the previous one,
// so each early return of a load does so too.
class WaitCursor {
public:
    WaitCursor() : m_previous(::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)))) {}
    ~WaitCursor() { ::SetCursor(m_previous); }

private:
    HCURSOR m_previous;
};

}  // namespace

CClipboardSeqRecord& GetClipboardSeqRecord() {
    // Built on the first call and kept until the program ends; callers get a reference to the same
    // record, so changes are seen everywhere at once.
    static CClipboardSeqRecord record;
    return record;
}

void RegisterClipboardFormats() {
    // Windows gives the same id for the same name in all programs of a session, so these texts are
    // what other programs match on and must not change.
    g_cfQuorvaneVexil = RegisterClipboardFormatW(u"CF_QUORVANE_VEXIL");
    g_cfQuorvane40 = RegisterClipboardFormatW(u"CF_QUORVANE_40");
    g_cfZrbSeq = RegisterClipboardFormatW(u"CF_ZRBSEQ");
    g_cfStandardMidiFile = RegisterClipboardFormatW(u"Standard MIDI File");
}

void ClearClipboardSeq() {
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    // The times go before the project whose time server they were built on. Deleting null is
    // harmless, so an empty record can be cleared as well.
    delete record.from;
    delete record.thru;
    if (record.project) CSeq::Destroy(record.project);
    // Resets pointers, flags and range together, so nothing still refers to the deleted objects
    // and HasClipboardSeq answers no.
    record = CClipboardSeqRecord{};
}

BOOL HasClipboardSeq() { return GetClipboardSeqRecord().project != nullptr; }

BOOL HasClipboardSeqCopy() { return HasClipboardSeq(); }

BOOL CreateClipboardSeq(BOOL match) {
    // The old content goes first, so even a failed call leaves the clipboard empty. Callers must
    // settle anything the user can cancel before they get here.
    ClearClipboardSeq();
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CSeq* source = nullptr;
    if (match) {
        CQuorvaneApp* app = GetQuorvaneApp();
        IProjectDocument* active = app ? app->GetActiveProjectDocument() : nullptr;
        // With `match` set, the active project is noted as the source and its audio format is
        // taken over. Without an active project the clipboard project keeps its defaults.
        source = active ? active->GetSeq() : nullptr;
    }
    // Never made the engine's project: the clipboard must not take the engine over. The project
    // gets a time server of its own.
    record.project = CSeq::Create(nullptr, FALSE, 0);
    if (record.project) {
        ITimeConvert* converter = record.project->GetTimeServer();
        // SetClipboardTimeRange assigns into these objects and does nothing while they are
        // missing, so they must exist before a range is stored.
        record.from = new CXTime(converter, std::int32_t{0});
        record.thru = new CXTime(converter, std::int32_t{0});
        record.source = source;
        if (source) {
            auto* sourceAudio = dynamic_cast<CAudDocument*>(source->GetAudioDocument());
            auto* ownAudio = dynamic_cast<CAudDocument*>(record.project->GetAudioDocument());
            // The casts give null for a missing or different kind of audio document, and the
            // format is then left alone.
            if (sourceAudio && ownAudio) {
                ownAudio->SetBitDepth(sourceAudio->GetBitDepth(), true);
                ownAudio->SetSampleRate(sourceAudio->GetSampleRate(), true);
            }
        }
        return TRUE;
    }
    ClearClipboardSeq();
    ShowMessage(LoadResString(kIdsOutOfMemory));
    return FALSE;
}

void SetClipboardTimeRange(const CXTime& from, const CXTime& thru) {
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    // A range that runs backwards is refused as a whole, and the previous one stays.
    if (!record.from || !record.thru || from.IsAfter(thru)) return;
    *record.from = from;
    *record.thru = thru;
    record.fromTicks = record.from->GetTick();
    record.thruTicks = record.thru->GetTick();
    // The tick numbers span at least one tick: from and thru both at 960 give 960 to 961. The time
    // objects themselves keep the equal values.
    if (record.thruTicks == record.fromTicks) record.thruTicks = record.fromTicks + 1;
    CMeterMap* meter = record.project ? record.project->GetMeterMap() : nullptr;
    record.fromMeasure = meter ? meter->TicksToMeasure(record.from->GetTick()) : 0;
    record.thruMeasure = meter ? meter->TicksToMeasure(record.thru->GetTick()) : 0;
    // The measure range is never empty either. Without a meter map both start at 0 and the result
    // is 0 to 1.
    if (record.thruMeasure == record.fromMeasure) record.thruMeasure = record.fromMeasure + 1;
}

void ClipboardNoOp() {}

BOOL LoadClipboardFromSystem(CStreamFile* file) {
    if (!file || !CreateClipboardSeq(FALSE)) return FALSE;
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CSeq* seq = record.project;
    seq->ConnectHost();
    std::uint64_t start = 0;
    // The position is noted before the load because the data need not begin at the start of the
    // stream, and ProjectDataEnd has to walk it from there.
    if (file->GetPosition(&start) != CStreamFile::Status::kOk ||
        LoadFromFile(seq, file, nullptr, 0, 0) != CSeq::kFileResultSuccess) {
        // A half-read project is no clipboard content.
        ClearClipboardSeq();
        return FALSE;
    }
    record.loadedFlags[0] = record.loadedFlags[1] = 1;
    // The range follows the project data, wherever the reader left the file.
    std::uint64_t end = 0;
    std::uint64_t at = 0;
    // When the end of the data cannot be found, the file goes to its end instead. Both reads below
    // then come up short and the fallbacks apply.
    if (!ProjectDataEnd(file, start, seq->GetFileKind(), &end) ||
        file->Seek(static_cast<std::int64_t>(end), SEEK_SET, &at) != CStreamFile::Status::kOk)
        file->Seek(0, SEEK_END, &at);
    std::int64_t from = 0;
    // Data from a program that adds no range starts at 0 and runs to the end of the project's
    // content.
    if (!ReadTicks(file, &from)) from = 0;
    std::int64_t thru = 0;
    if (!ReadTicks(file, &thru)) {
        // Also reached when there were bytes for the start but not for the end, so a start that
        // was read is kept.
        CXTime end(seq->GetTimeServer(), std::int32_t{0});
        seq->GetEndTime(0, &end);
        thru = end.GetTicks64();
    }
    StoreRange(seq, from, thru);
    DeriveContentFlags(record);
    ReleaseEnvelopeConnections(seq);
    return TRUE;
}

BOOL RenderClipboardSeq(UINT format, CStreamFile* file) {
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    std::int32_t kind = -1;
    // Picks the file form for the requested format. Formats not named here leave `kind` at -1 and
    // are refused before anything is written.
    if (format != 0 && format == g_cfQuorvaneVexil) kind = kProjectFileNative;
    else if (format != 0 && format == g_cfStandardMidiFile) kind = kProjectFileMidi1;
    else if (format == CF_RIFF) kind = kProjectFileRiffMidiVariant;
    if (kind < 0 || !record.project || !file) return FALSE;
    CSeq* seq = record.project;
    CString texts[kSavedTexts];
    // Saving works on the live clipboard project, so its texts and file kind are noted here and
    // put back afterwards, whether or not the save succeeded.
    for (int i = 0; i < kSavedTexts; ++i) texts[i] = seq->GetText(i);
    const std::int32_t oldKind = seq->GetFileKind();
    seq->SetFileKind(kind);
    seq->ConnectHost();
    const CSeq::FileResult result = SaveToFile(seq, file);
    seq->SetFileKind(oldKind);
    for (int i = 0; i < kSavedTexts; ++i) seq->SetText(i, texts[i]);
    // The range follows the project data as two 8-byte values, start first.
    // LoadClipboardFromSystem depends on this order and position; missing times are written as 0.
    AppendTicks(file, record.from ? record.from->GetTicks64() : 0);
    AppendTicks(file, record.thru ? record.thru->GetTicks64() : 0);
    return result == CSeq::kFileResultSuccess ? TRUE : FALSE;
}

BOOL LoadFileIntoClipboard(LPCWSTR given) {
    CString path;
    // Asked before CreateClipboardSeq, so cancelling the dialog keeps the current clipboard
    // content.
    if (!ChooseMergeFile(given, &path)) return FALSE;
    // Done before the load, so the folder is remembered even when the file cannot be read.
    RememberFolder(path);
    WaitCursor wait;
    if (!CreateClipboardSeq(FALSE)) return FALSE;
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CSeq* seq = record.project;
    seq->ConnectHost();
    CSeq::FileResult result = LoadFromPath(seq, PathOf(path));
    // The project keeps the warnings of a load that succeeded; a partly read file is one.
    if (result == CSeq::kFileResultSuccess && seq->GetFileResults().count(kResultPartlyRead))
        result = kResultPartlyRead;
    // The user is told that data was left out, but what was read stays and is handled like a full
    // load.
    if (result == kResultPartlyRead) {
        ShowMessage(LoadResString(kIdsSomeDataLeftOut));
        result = CSeq::kFileResultSuccess;
    }
    if (result != CSeq::kFileResultSuccess) {
        // The report comes first because it may need the message held by the project, which the
        // next call destroys.
        ReportLoadFailure(seq, result);
        ClearClipboardSeq();
        return FALSE;
    }
    FinishFileLoad(record);
    return TRUE;
}

BOOL LoadPatternFileIntoClipboard(LPCWSTR given) {
    // There is no dialog here: a missing or empty path ends the call with the clipboard untouched.
    if (!given || !*given) return FALSE;
    const CString path(given);
    RememberFolder(path);
    WaitCursor wait;
    if (!CreateClipboardSeq(FALSE)) return FALSE;
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CSeq* seq = record.project;
    seq->ConnectHost();
    // Stands when the stream cannot be opened; otherwise the import's own result replaces it.
    CSeq::FileResult result = kResultOpenFailed;
    IStream* stream = nullptr;
    if (SUCCEEDED(platform::com::CreateFileStream(PathOf(path), STGM_READ, &stream)) && stream) {
        result = ImportPatternFile(seq, stream, path.GetString());
        // The stream is needed only for the import, so it is released before any message is shown.
        stream->Release();
    }
    if (result == kResultPartlyRead) {
        ShowMessage(LoadResString(kIdsSomeDataLeftOut));
        result = CSeq::kFileResultSuccess;
    }
    if (result != CSeq::kFileResultSuccess) {
        ReportLoadFailure(seq, result);
        ClearClipboardSeq();
        return FALSE;
    }
    // Gives the pattern the same range and flags as a merged project file, so paste can treat both
    // alike.
    FinishFileLoad(record);
    return TRUE;
}
