/*
 * Finds, loads and keeps the project that serves as chord library, and turns its tracks and events
 * into lists. GetChordLibrary makes sure the file is in place, has LoadChordLibrary read it and
 * holds the result in a file-wide pointer until ReleaseChordLibrary. ChordGroupsOf and ChordsOf
 * hand out pointers into that project, so their results must be dropped before the release.
 */
#include "ui/dialogs/tracks/chord_library.h"

#include <system_error>

#include "files/project_file.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/settings/user_paths.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/config_folder.h"
#include "platform/system/text.h"
#include "ui/shell/quorvane_app.h"

namespace {

CSeq* g_library = nullptr;

std::filesystem::path ProgramFolderPath() {
    const CString folder = foundation::ProgramFolder();
    return std::filesystem::path(platform::text::toUtf8(std::u16string_view(folder.GetString())));
}

bool ProjectDocumentActive() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->GetActiveProjectDocument();
}

}  // namespace

CSeq* LoadChordLibrary(const std::filesystem::path& path) {
    if (!ProjectDocumentActive())
        return nullptr;
    CWaitCursorScope wait;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return nullptr;
    CSeq* library = CSeq::Create(nullptr, FALSE, 0);
    if (!library)
        return nullptr;
    // Only results below kFileFirstWarning count as failure; the project created for the load is
    // then destroyed here, since no caller receives it.
    if (LoadFromPath(library, path) < kFileFirstWarning) {
        CSeq::Destroy(library);
        return nullptr;
    }
    return library;
}

CSeq* GetChordLibrary() {
    if (g_library)
        return g_library;
    std::error_code ec;
    const std::filesystem::path folder = platform::ensureConfigFolder(ec);
    if (ec || folder.empty())
        return nullptr;
    const std::filesystem::path file = folder / platform::text::toUtf8(kChordLibraryFileName);
    if (!std::filesystem::exists(file, ec)) {
        const std::filesystem::path shipped = ProgramFolderPath() / platform::text::toUtf8(kChordLibraryFileName);
        // The outcome of the copy is not looked at: if the file is still missing, LoadChordLibrary
        // finds no regular file and returns null.
        std::filesystem::copy_file(shipped, file, ec);
    }
    // A failed load leaves the pointer null, so the next call tries again.
    g_library = LoadChordLibrary(file);
    return g_library;
}

void ReleaseChordLibrary() {
    if (g_library)
        CSeq::Destroy(g_library);
    g_library = nullptr;
}

std::vector<ChordGroup> ChordGroupsOf(CSeq* library) {
    std::vector<ChordGroup> groups;
    if (!library)
        return groups;
    // By track id: the library is never shown, so it has no display order of its own.
    for (const std::int32_t id : library->GetAllTrackIds()) {
        CTrack* track = nullptr;
        if (FAILED(library->GetTrackById(id, &track)) || !track)
            continue;
        ChordGroup group;
        group.name = track->GetName(FALSE);
        // A track with no stream or with several is still listed, with a null stream, for which
        // ChordsOf returns an empty list.
        if (track->GetStreamCount() == 1)
            group.stream = track->GetStreamAt(0);
        groups.push_back(group);
    }
    return groups;
}

std::vector<std::pair<std::int32_t, const CEvent*>> ChordsOf(CStream* stream) {
    std::vector<std::pair<std::int32_t, const CEvent*>> chords;
    if (!stream)
        return chords;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        std::int32_t tick = 0;
        const CEvent* e = stream->GetEventAndTick(i, &tick);
        // The index kept counts the events of the whole stream: with another kind of event at 0
        // and chords at 1 and 2, the pairs carry 1 and 2.
        if (e && e->GetKind() == CEvent::CHORD)
            chords.emplace_back(i, e);
    }
    return chords;
}
