/*
 * Finds a replacement for a missing audio file and reports its path and an action code to the
 * audio layer. LocateMissingFile first looks in the folder remembered from an earlier answer of
 * the same load, and only then asks through the prompt or the dialog. The file is then used in
 * place or goes through PlaceInAudioFolder, which copies or moves it without replacing anything.
 * The remembered path and action link one call to the next, so a new load has to announce itself
 * to clear them.
 */
#include "ui/dialogs/media/missing_file_handler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "foundation/settings/ui_hooks.h"
#include "platform/system/cstring.h"
#include "platform/system/text.h"
#include "platform/ui/message_box.h"
#include "resources/string_table.h"
#include "ui/dialogs/media/missing_audio_dlg.h"

namespace media_dialogs {
namespace {

namespace fs = std::filesystem;

constexpr UINT kAppNameString = 1;
constexpr UINT kCopyTitle = 18400, kMoveTitle = 18401, kPlaceFailed = 18402;

fs::path PathOf(const std::u16string& path) { return fs::path(platform::text::toUtf8(path)); }

void ReportPlaceFailure(UINT title, const std::u16string& target) {
    CString text;
    const std::u16string format = resources::loadString(kPlaceFailed);
    const std::u16string titleText = resources::loadString(title);
    text.Format(format.c_str(), titleText.c_str(), target.c_str());
    const std::u16string caption = resources::loadString(kAppNameString);
    ::MessageBoxW(nullptr, text.GetString(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Moves without ever replacing the target; across file systems, copies and removes the source.
bool MoveNoReplace(const fs::path& source, const fs::path& target) {
    // RENAME_NOREPLACE makes the check for an existing target and the move one step, so a file
    // appearing in between is not overwritten. Only EXDEV, a target on another file system, leads
    // to the copy below; other errors end the move.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EXDEV) return false;
    std::error_code ec;
    // With copy_options::none an existing target is an error, which keeps the no-replace rule on
    // this path too.
    if (!fs::copy_file(source, target, fs::copy_options::none, ec)) return false;
    if (!fs::remove(source, ec)) {
        fs::remove(target, ec);  // keep one file, the one the project can still find
        return false;
    }
    return true;
}

}  // namespace

// An empty path is refused before the system is asked, and a failing stat counts as no file.
bool IsRegularFile(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && ::stat(platform::text::toUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/a/b.wav" gives "/a", "/b.wav" gives "/" and "b.wav" gives an empty string.
std::u16string FolderOfPath(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos) return {};
    return slash == 0 ? u"/" : path.substr(0, slash);
}

// A path without a slash is already a name and comes back whole; one ending in a slash gives an
// empty name.
std::u16string NameOfPath(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

BOOL PlaceInAudioFolder(const std::u16string& source, const std::u16string& folder, BOOL copy,
                        std::u16string* result) {
    std::u16string target = folder;
    if (target.empty() || target.back() != u'/') target += u'/';
    target += NameOfPath(source);
    std::error_code ec;
    // This must precede the check for a taken name, or a file already in the folder would be
    // refused as its own rival. equivalent recognises the same file under another spelling, such
    // as through a linked folder, and gives false when the target does not exist.
    if (platform::text::equalNoCase(target, source) || fs::equivalent(PathOf(target), PathOf(source), ec)) {
        *result = source;
        return TRUE;
    }
    const UINT title = copy ? kCopyTitle : kMoveTitle;
    const fs::path from = PathOf(source), to = PathOf(target);
    // Stays false when the name is taken, so that case ends in the same message as a failed copy.
    // symlink_status does not follow links, so even a link leading nowhere occupies the name.
    bool placed = false;
    // A file of that name already in the folder belongs to someone else: it stays.
    if (!fs::exists(fs::symlink_status(to, ec))) {
        placed = copy ? fs::copy_file(from, to, fs::copy_options::none, ec) : MoveNoReplace(from, to);
    }
    if (!placed) {
        ReportPlaceFailure(title, target);
        return FALSE;
    }
    // Adds only the owner's write permission, turning mode 0444 into 0644. A failure here is not
    // reported, because the file is already in place.
    const fs::file_status status = fs::status(to, ec);
    if (!ec && (status.permissions() & fs::perms::owner_write) == fs::perms::none)
        fs::permissions(to, fs::perms::owner_write, fs::perm_options::add, ec);
    *result = target;
    return TRUE;
}

}  // namespace media_dialogs

using media_dialogs::IsRegularFile;

MissingAudioAnswer CMissingFileHandler::Ask(const std::u16string& missingPath, const std::u16string& audioFolder) {
    // A prompt that has been set takes the place of the dialog entirely.
    if (m_prompt) return m_prompt->Ask(missingPath, audioFolder);
    return RunMissingAudioDialog(missingPath, audioFolder);
}

// Returns S_OK when a file was found and handled as asked, E_FAIL when copying or moving failed
// but the found file's own path is handed back, and 1 when the user gave no file.
HRESULT CMissingFileHandler::LocateMissingFile(CAudDocument* document, const WCHAR* missingPath, WCHAR* newPath,
                                               std::int32_t capacity, std::int32_t* action, BOOL newLoad) {
    if (!missingPath || !newPath || capacity < 1 || !action) return E_POINTER;
    const std::u16string missing(missingPath);
    const std::u16string folder = document ? document->GetAudioFolder() : std::u16string();
    auto handBack = [&](const std::u16string& path) {
        // One place is kept for the terminating zero: with a capacity of 260, at most 259
        // characters are written.
        const std::size_t n = std::min(path.size(), static_cast<std::size_t>(capacity - 1));
        path.copy(newPath, n);
        newPath[n] = 0;
    };
    auto relocated = [&] {
        if (m_relocated) m_relocated(document);
    };
    // Has to happen before the lookup below, or the folder chosen for the previous project would
    // answer for this one.
    if (newLoad) Forget();

    // A file of the folder chosen for an earlier file of this load is taken from there.
    if (!m_rememberedPath.empty() && m_rememberedAction != 0) {
        // With /in/kick.wav remembered and /old/snare.wav missing, /in/snare.wav is tried. If it
        // is not there, the user is asked and the memory stays.
        const std::u16string candidate =
            media_dialogs::FolderOfPath(m_rememberedPath) + u"/" + media_dialogs::NameOfPath(missing);
        if (IsRegularFile(candidate)) {
            HRESULT status = S_OK;
            if (m_rememberedAction == 3) {
                handBack(candidate);
                *action = AUD_MISSING_IN_PLACE;
            } else {
                std::u16string placed;
                CWaitCursorScope wait;
                if (media_dialogs::PlaceInAudioFolder(candidate, folder, m_rememberedAction == 1 ? TRUE : FALSE,
                                                      &placed)) {
                    handBack(placed);
                    *action = AUD_MISSING_MOVED;
                    // Remembers the place the file came from, not the audio folder it went to, so
                    // the next missing file is looked for beside it.
                    m_rememberedPath = candidate;
                } else {
                    handBack(candidate);
                    *action = AUD_MISSING_IN_PLACE;
                    status = E_FAIL;
                    // Forgetting makes the next missing file ask again instead of repeating an
                    // operation that has just failed.
                    Forget();
                }
            }
            relocated();
            return status;
        }
    }

    const MissingAudioAnswer answer = Ask(missing, folder);
    // OK with an empty path is treated as a cancel. The missing path is handed back unchanged, and
    // the relocated notice is not given.
    if (answer.closedBy != MissingAudioAnswer::kOk || answer.chosen.empty()) {
        handBack(missing);
        *action = answer.closedBy == MissingAudioAnswer::kSkip ? AUD_MISSING_SKIP_ALL : AUD_MISSING_CANCELLED;
        return 1;
    }
    HRESULT status = S_OK;
    switch (answer.action) {
        // The file is back at its old path, so nothing is placed and no folder is remembered from
        // it.
        case 4:
            handBack(answer.chosen);
            *action = AUD_MISSING_SAME_PATH;
            break;
        case 1:
        case 2: {
            std::u16string placed;
            CWaitCursorScope wait;
            if (media_dialogs::PlaceInAudioFolder(answer.chosen, folder, answer.action == 1 ? TRUE : FALSE,
                                                  &placed)) {
                handBack(placed);
                *action = AUD_MISSING_MOVED;
                // Only a successful placement is remembered, together with the action, which then
                // applies to later files without a question.
                m_rememberedPath = answer.chosen;
                m_rememberedAction = answer.action;
            } else {
                handBack(answer.chosen);
                *action = AUD_MISSING_IN_PLACE;
                status = E_FAIL;
                Forget();
            }
            break;
        }
        // Takes action 3 and any unknown value; both are remembered as 3.
        default:
            handBack(answer.chosen);
            *action = AUD_MISSING_IN_PLACE;
            m_rememberedPath = answer.chosen;
            m_rememberedAction = 3;
            break;
    }
    // Also reached when placing failed, since the document still gets the chosen path.
    relocated();
    return status;
}

// One instance serves every caller, so the notice set on it and the remembered folder are seen by
// the handler the audio layer uses.
CMissingFileHandler& GetProgramMissingFileHandler() {
    static CMissingFileHandler handler;
    return handler;
}

void InstallMissingFileHandler() { SetMissingFileHandler(&GetProgramMissingFileHandler()); }
