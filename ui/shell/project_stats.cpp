/*
 * Keeps a project's editing statistics as a 16-byte record in one of its bags, shows them, and
 * copies the project's audio files into a folder beside its audio. UpdateFileStats reads the
 * record, adds the time since its previous call and writes it back; the readers and the text
 * formatter decode the same record. The interval start is one global, so an update for one project
 * restarts the clock for all of them. Audio queries go through a replaceable IProjectAudioFiles,
 * with a built-in one over the project's audio document and bridge as fallback. The document's
 * commands for the copy and the MIDI import are registered here too.
 */
#include "ui/shell/project_stats.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "audio/data/aud_document.h"
#include "audio/data/seq_aud_bridge.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_document.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/clock.h"
#include "platform/system/text.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "interfaces/shell_dialogs.h"
#include "ui/shell/shell_state.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"

namespace {

namespace stats_fs = std::filesystem;

constexpr std::uint32_t kIdsStatsText = 16669;
constexpr std::uint32_t kIdsCopyProgress = 17506;
constexpr std::uint32_t kIdsCopyFolderSuffix = 17516;
constexpr std::uint32_t kIdsCopyDone = 17517;
constexpr std::uint32_t kIdsNoAudioFiles = 17519;
constexpr std::uint32_t kIdsCopyToNewFolder = 17544;
constexpr std::uint32_t kIdsCopyEmptiesFolder = 17545;
constexpr std::uint32_t kIdsCopyFailed = 17518;

// The start of the current editing interval (platform clock, milliseconds), one for all projects.
std::uint32_t g_statsIntervalStart = 0;

// Each byte is widened to 32 bits before its shift, so a high byte of 0x80 or more never reaches
// the sign bit of an int. The bytes 78 56 34 12 give 0x12345678 on a host of either byte order.
std::uint32_t LittleEndian32(const std::uint8_t* b) {
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}
void PutLittleEndian32(std::uint8_t* b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The layout is size, created, editing seconds, revisions, four bytes each at offsets 0, 4, 8 and
// 12. ReadFileStats uses the same offsets and HasStatsData accepts exactly 16 bytes, so a change
// here has to be made in all three places.
void StoreFileStats(CSeqBag* bag, const FileStatsRecord& record) {
    std::uint8_t bytes[16];
    PutLittleEndian32(bytes, record.size);
    PutLittleEndian32(bytes + 4, record.created);
    PutLittleEndian32(bytes + 8, record.editingSeconds);
    PutLittleEndian32(bytes + 12, record.revisions);
    bag->SetData(bytes, sizeof bytes);
}

// Null stands for no project, no bag set or no such bag alike; callers need no checks of their own
// before asking.
CSeqBag* FindStatsBag(CSeq* seq) {
    CSeqBagSet* bags = seq ? seq->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    return bags && bags->FindBag(kFileStatsBagName, &bag) ? bag : nullptr;
}

// Data of any size but the record's is no data.
bool HasStatsData(const CSeqBag* bag) { return bag && bag->GetData() && bag->GetSize() == 16; }

stats_fs::path PathOf(const std::u16string& path) { return stats_fs::path(platform::text::toUtf8(path)); }
std::u16string WideOf(const stats_fs::path& path) { return platform::text::fromUtf8(path.string()); }

int Ask(const CString& text, UINT icon) {
    CWnd* main = AfxGetMainWnd();
    return MessageBoxW(main ? main->GetSafeHwnd() : nullptr, text, LoadResString(1), MB_OKCANCEL | icon);
}
void Tell(const CString& text, UINT icon) {
    CWnd* main = AfxGetMainWnd();
    MessageBoxW(main ? main->GetSafeHwnd() : nullptr, text, LoadResString(1), MB_OK | icon);
}
// The resource text is used as a format string with the argument as its only value, so it may hold
// one string placeholder at most.
CString Formatted(std::uint32_t id, const std::u16string& argument) {
    CString text;
    text.Format(LoadResString(id), argument.c_str());
    return text;
}

// The program's audio side: the project's audio document and bridge.
class ProgramProjectAudioFiles final : public IProjectAudioFiles {
public:
    // The project must not be null here or in the other methods that take one. The cast gives null
    // for a missing audio document and for one of another type, and both end as an empty folder.
    std::u16string GetAudioFolder(CSeq* seq) override {
        auto* audio = dynamic_cast<CAudDocument*>(seq->GetAudioDocument());
        return audio ? audio->GetAudioFolder() : std::u16string();
    }
    std::vector<std::u16string> CollectAudioFilePaths(CSeq* seq) override {
        std::vector<std::u16string> paths;
        if (auto* bridge = dynamic_cast<CSeqAudBridge*>(seq->GetAudioBridge()))
            bridge->CollectAudioFilePaths(&paths, nullptr);
        return paths;
    }
    std::u16string GetGlobalAudioFolder() override {
        CString folder;
        if (auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp())) app->GetAudioDataDir(folder);
        return folder.str();
    }
    // The name comes back through path alone: it stays empty without an audio document, and
    // CopyProjectAudio takes empty as a reason to stop.
    std::u16string MakeUniqueName(CSeq* seq, const std::u16string& folder, const std::u16string& stem) override {
        std::u16string path;
        if (auto* audio = dynamic_cast<CAudDocument*>(seq->GetAudioDocument()))
            audio->CreateWaveFile(&path, stem, 0, u"", folder.c_str(), 1, false);
        return path;
    }
    // Leaves the copying to the bridge. Serialize uses this after loading an unpacked bundle,
    // while the menu command's CopyProjectAudio copies file by file itself.
    BOOL CopyAudioToFolder(CSeq* seq, const std::u16string& folder, const std::u16string& title) override {
        auto* bridge = dynamic_cast<CSeqAudBridge*>(seq->GetAudioBridge());
        return bridge ? bridge->CopyAudioToFolder(folder, title) : FALSE;
    }
};

// Not owned: whoever sets a replacement keeps it alive until it is set back to null, which brings
// the built-in one back.
IProjectAudioFiles* g_audioFiles = nullptr;
IProjectAudioFiles& AudioFiles() {
    static ProgramProjectAudioFiles program;
    return g_audioFiles ? *g_audioFiles : program;
}

// The part of a file name before its first "(" (when that is not at the start) and its extension.
std::u16string StemOf(const stats_fs::path& name) {
    // "Kick (3).wav" has the stem "Kick (3)"; the cut at the bracket leaves "Kick " and the trim
    // "Kick", so numbered copies don't pile up brackets. "(Intro).wav" keeps its bracket, as
    // cutting at position 0 would leave nothing.
    std::u16string stem = WideOf(name.stem());
    const std::size_t bracket = stem.find(u'(');
    if (bracket != std::u16string::npos && bracket > 0) stem.erase(bracket);
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    return stem;
}

// Looks at the folder's own entries only, so one that holds just subfolders counts as holding no
// files. A folder that can't be opened gives an empty iteration and also false.
bool FolderHoldsFiles(const stats_fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : stats_fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec)) return true;
    }
    return false;
}

// Subfolders and their contents stay. A failure part way returns false with the files before it
// already gone.
bool RemoveFilesIn(const stats_fs::path& folder) {
    std::error_code ec;
    // The paths are gathered first because it is unspecified whether a directory iterator notices
    // entries removed while it runs.
    std::vector<stats_fs::path> files;
    for (const auto& entry : stats_fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
    }
    if (ec) return false;
    for (const auto& file : files) {
        if (!stats_fs::remove(file, ec) || ec) return false;
    }
    return true;
}

}  // namespace

// With countSave a revision is added only while the document still counts as modified, so a save
// has to call this before that flag is cleared.
void UpdateFileStats(CQuorvaneDoc* doc, BOOL countSave) {
    const std::uint32_t now = GetTickCount();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CSeqBagSet* bags = seq ? seq->GetBagSet() : nullptr;
    if (bags) {
        CSeqBag* bag = FindStatsBag(seq);
        if (HasStatsData(bag)) {
            FileStatsRecord record;
            ReadFileStats(seq, &record);
            // Unsigned subtraction stays right when the millisecond clock wraps past 32 bits
            // between two calls. Whole seconds are added: 61500 ms counts as 61.
            record.editingSeconds += (now - g_statsIntervalStart) / 1000;
            if (countSave && doc->IsModified()) ++record.revisions;
            StoreFileStats(bag, record);
        } else if (!bag) {
            // Only a project without the bag gets a new one; a bag whose data has another size is
            // left as it is.
            if (CSeqBag* fresh = CSeqBag::Create()) {
                fresh->SetName(kFileStatsBagName);
                FileStatsRecord record;
                // Seconds since 1970, narrowed to the record's 32-bit field; FormatFileStatsText
                // widens them again for localtime_r.
                record.created = static_cast<std::uint32_t>(std::time(nullptr));
                StoreFileStats(fresh, record);
                // The bag set takes the bag over when AddBag succeeds; on failure it is still ours
                // to delete.
                if (!bags->AddBag(fresh)) CSeqBag::Delete(fresh);
            }
        }
    }
    // Runs even without a document or bag, so the time up to now is not charged to the next
    // project updated.
    g_statsIntervalStart = now;
}

// On false, out is left untouched, so callers must test the result before using the record.
bool ReadFileStats(CSeq* seq, FileStatsRecord* out) {
    const CSeqBag* bag = FindStatsBag(seq);
    if (!HasStatsData(bag)) return false;
    const std::uint8_t* b = bag->GetData();
    out->size = LittleEndian32(b);
    out->created = LittleEndian32(b + 4);
    out->editingSeconds = LittleEndian32(b + 8);
    out->revisions = LittleEndian32(b + 12);
    return true;
}

// Any of the pointers may be null for a value the caller doesn't want. On FALSE none of them is
// written.
BOOL CQuorvaneDoc::GetFileStats(std::uint32_t* created, std::uint32_t* editingSeconds, std::uint32_t* revisions) {
    FileStatsRecord record;
    if (!ReadFileStats(m_pSeq, &record)) return FALSE;
    if (created) *created = record.created;
    if (editingSeconds) *editingSeconds = record.editingSeconds;
    if (revisions) *revisions = record.revisions;
    return TRUE;
}

std::int64_t CountAllEvents(CSeq* seq) {
    if (!seq) return 0;
    std::vector<std::int32_t> ids = seq->GetAllTrackIds();
    // The special track is looked up by its own id and joins the list, so its events are part of
    // the total.
    if (seq->HasTrackId(CTrack::kSpecialId)) ids.push_back(CTrack::kSpecialId);
    std::int64_t count = 0;
    for (std::int32_t id : ids) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            if (CStream* stream = track->GetStreamAt(s)) count += stream->GetEventCount();
        }
    }
    return count;
}

CString FormatFileStatsText(CQuorvaneDoc* doc) {
    FileStatsRecord record;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // Also covers a project without a usable record: the text is then empty.
    if (!doc || !doc->GetFileStats(&record.created, &record.editingSeconds, &record.revisions)) return CString();
    const std::time_t created = static_cast<std::time_t>(record.created);
    std::tm local{};
    char when[81] = {};
    // If the conversion fails, the zero-filled buffer leaves the date as an empty string.
    if (localtime_r(&created, &local)) std::strftime(when, sizeof when, "%a %b %d %X %Y", &local);
    IAudioDocument* audio = seq->GetAudioDocument();
    CString text;
    // The seconds are split into hours, minutes and seconds: 3725 gives 3725 / 3600 = 1, 62 % 60 =
    // 2 and 3725 % 60 = 5. The argument order and types must match the placeholders of the
    // resource text.
    text.Format(LoadResString(kIdsStatsText), platform::text::fromUtf8(when).c_str(),
                static_cast<int>(record.editingSeconds / 3600), static_cast<int>(record.editingSeconds / 60 % 60),
                static_cast<int>(record.editingSeconds % 60), static_cast<unsigned>(record.revisions),
                static_cast<int>(CountAllEvents(seq)), audio ? audio->GetSampleRate() : 0,
                audio ? audio->GetBitDepth() : 0, seq->GetFileVersionText().GetString());
    return text;
}

// Without the bag nothing happens; a bag with data of the wrong size only beeps.
void ShowFileStatsDlg(CQuorvaneDoc* doc) {
    CSeqBag* bag = FindStatsBag(doc ? doc->GetSeq() : nullptr);
    if (!bag) return;
    if (!HasStatsData(bag)) {
        MessageBeep(0xFFFFFFFF);
        return;
    }
    // The statistics dialog of the dialogs library; without it a box shows the same text.
    const CString text = FormatFileStatsText(doc);
    if (IShellDialogs* dialogs = shell::GetShellDialogs(); dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kFileStats)) {
        CWnd* main = AfxGetMainWnd();
        dialogs->RunFileStats(main ? main->GetSafeHwnd() : nullptr, text.str());
        return;
    }
    MessageBoxW(nullptr, text, LoadResString(1), MB_OK | MB_ICONINFORMATION);
}

void ShowProjectFilesDlg(CQuorvaneDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    IShellDialogs* dialogs = shell::GetShellDialogs();
    if (!seq || !dialogs || !dialogs->HasDialog(IShellDialogs::Dialog::kProjectFiles)) return;
    IProjectAudioFiles& files = AudioFiles();
    ProjectFilesInfo info;
    info.projectPath = doc->GetPathName().str();
    info.title = doc->GetTitle().str();
    // Without an audio document the folders and the file list keep their initial values, and the
    // dialog can tell by this flag.
    info.hasAudio = seq->GetAudioDocument() != nullptr;
    if (info.hasAudio) {
        info.globalAudioFolder = files.GetGlobalAudioFolder();
        info.projectAudioFolder = files.GetAudioFolder(seq);
        info.files = files.CollectAudioFilePaths(seq);
    }
    CWnd* main = AfxGetMainWnd();
    dialogs->RunProjectFiles(main ? main->GetSafeHwnd() : nullptr, info);
}

void SetProjectAudioFiles(IProjectAudioFiles* files) { g_audioFiles = files; }

IProjectAudioFiles& GetProjectAudioFiles() { return AudioFiles(); }

void CQuorvaneMFCDoc::InitProjectStatsCommands() {
    onCommand(kCmdCopyProjectAudio, [this] { CopyProjectAudio(this); });
    onUpdateCommandUI(kCmdCopyProjectAudio, [this](CCmdUI* ui) { ui->Enable(CanCopyProjectAudio(this)); });
    // File > Import > MIDI: offered by the dialogs library, for a current track that is not an
    // audio track.
    onCommand(kCmdImportMidi, [this] {
        // Checked again here, as the enabling handler below is a separate callback and the dialogs
        // pointer is fetched anew each time.
        IShellDialogs* dialogs = shell::GetShellDialogs();
        if (dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kImportMidi)) dialogs->RunImportMidi(this);
    });
    onUpdateCommandUI(kCmdImportMidi, [this](CCmdUI* ui) {
        IShellDialogs* dialogs = shell::GetShellDialogs();
        CTrack* track = GetTrackById(GetCurrentTrack());
        ui->Enable(dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kImportMidi) && track && !track->IsAudioTrack());
    });
}

// A project that was never given a path has the copy command disabled.
BOOL CanCopyProjectAudio(CQuorvaneDoc* doc) { return doc && !doc->GetPathName().IsEmpty() ? TRUE : FALSE; }

void CopyProjectAudio(CQuorvaneDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || !seq->GetAudioDocument()) return;
    IProjectAudioFiles& files = AudioFiles();
    const std::u16string audioFolder = files.GetAudioFolder(seq);
    if (audioFolder.empty()) return;
    std::u16string title = doc->GetTitle().str();
    // "Song.old.ext" becomes "Song.old", since only the last dot counts; a title that starts with
    // its only dot is kept whole.
    if (const std::size_t dot = title.rfind(u'.'); dot != std::u16string::npos && dot > 0) title.erase(dot);
    const std::u16string target = audioFolder + u"/" + title + u" " + LoadResString(kIdsCopyFolderSuffix);
    const stats_fs::path targetPath = PathOf(target);

    const std::vector<std::u16string> sources = files.CollectAudioFilePaths(seq);
    if (sources.empty()) {
        Tell(LoadResString(kIdsNoAudioFiles), MB_ICONINFORMATION);
        return;
    }
    std::error_code ec;
    const bool exists = stats_fs::is_directory(targetPath, ec);
    const bool holdsFiles = exists && FolderHoldsFiles(targetPath);
    if (!holdsFiles) {
        // Both questions come before the folder is created or emptied, so Cancel leaves the disk
        // as it was. The stronger warning is for a folder whose files will be deleted.
        if (Ask(Formatted(kIdsCopyToNewFolder, target), MB_ICONINFORMATION) != IDOK) return;
    } else if (Ask(Formatted(kIdsCopyEmptiesFolder, target), MB_ICONEXCLAMATION) != IDOK) {
        return;
    }
    if (!exists) {
        stats_fs::create_directories(targetPath, ec);
        // A plain file already standing at the target path ends here, as no directory can be made
        // in its place.
        if (ec || !stats_fs::is_directory(targetPath, ec)) return;
    } else if (holdsFiles && !RemoveFilesIn(targetPath)) {
        return;
    }

    // One target per source: a name already chosen (in any case) or taken on disk gets a new one.
    std::vector<stats_fs::path> targets;
    // All targets are settled before the first copy, so a naming failure stops the command with
    // nothing copied. targets[i] belongs to sources[i], which the copy loop relies on.
    for (const std::u16string& source : sources) {
        stats_fs::path chosen = targetPath / PathOf(source).filename();
        auto taken = [&](const stats_fs::path& candidate) {
            for (const auto& other : targets) {
                // Nothing has been copied yet, so names chosen earlier must be compared from the
                // list. With a/kick.wav and b/Kick.wav the second matches the first without regard
                // to case and gets a new name, which keeps the two apart on file systems that
                // ignore case.
                if (platform::text::equalNoCase(WideOf(other), WideOf(candidate))) return true;
            }
            // This error code hides the outer flag of the same name. When the disk check itself
            // fails, the candidate counts as free.
            std::error_code exists;
            return stats_fs::exists(candidate, exists);
        };
        const std::u16string stem = StemOf(PathOf(source).filename());
        // The limit ends the loop if the names handed back keep being taken; the test after it
        // then gives up.
        for (int attempts = 0; taken(chosen) && attempts < 10000; ++attempts) {
            const std::u16string name = files.MakeUniqueName(seq, target, stem);
            if (name.empty()) return;
            chosen = PathOf(name);
        }
        if (taken(chosen)) return;
        targets.push_back(chosen);
    }

    const CString progressTitle = LoadResString(kIdsCopyProgress);
    bool copied = true;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::u16string name = WideOf(targets[i].filename());
        // Called before the copy with the number of files already done, so the first call reports
        // 0. A false return stops the loop; files copied so far stay, and the closing message is
        // left out.
        if (!UpdatePercentDoneDlg(nullptr, static_cast<int>(i), static_cast<int>(sources.size()), progressTitle,
                                  TRUE, name.c_str())) {
            copied = false;
            break;
        }
        std::error_code copyError;
        // With copy_options::none an existing target is an error rather than overwritten, which
        // covers a file that appeared after the names were chosen.
        if (!stats_fs::copy_file(PathOf(sources[i]), targets[i], stats_fs::copy_options::none, copyError)) {
            // The progress display is ended before the message box, here and after the loop, so
            // every way out of the loop makes this call.
            UpdatePercentDoneDlg(nullptr, 0, 0, nullptr, FALSE, nullptr);
            Tell(Formatted(kIdsCopyFailed, sources[i]), MB_ICONEXCLAMATION);
            return;
        }
    }
    UpdatePercentDoneDlg(nullptr, 0, 0, nullptr, FALSE, nullptr);
    if (copied) Tell(Formatted(kIdsCopyDone, target), MB_ICONINFORMATION);
}
