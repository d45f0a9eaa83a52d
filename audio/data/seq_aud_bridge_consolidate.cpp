// CSeqAudBridge: clips whose audio comes from files outside the project's
// audio folder — finding them, listing their files and copying their audio
// into new files of the project (consolidation).
#include "audio/data/seq_aud_bridge.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_stream_audio_files.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/file_ref.h"
#include "audio/data/region.h"
#include "audio/data/seq_aud_bridge_shared.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/aud_config.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/seq/seq_services.h"
#include "model/streams/loop_marker_manager.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "interfaces/seq_documents.h"
#include "platform/system/text.h"

namespace {

// Characters the data folder path may take, not counting the terminator that EngineDataFolder adds
// room for.
constexpr std::int32_t kFolderCapacity = 260;
constexpr std::int32_t kProjectFileKind = 1;

// Cuts at the last slash and returns the folder without a trailing one: "/a/b.wav" gives "/a",
// "/b.wav" gives "/", and a bare "b.wav" gives an empty string. Callers compare the result as a
// whole, so a file in a subfolder of the audio folder does not count as being in that folder.
std::u16string FolderOf(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos)
        return {};
    return slash == 0 ? u"/" : path.substr(0, slash);
}

// The engine configuration's data folder; false without a configuration or
// when it refuses.
bool EngineDataFolder(std::u16string* folder) {
    IAudConfig* config = GetEngineConfig();
    if (config == nullptr)
        return false;
    // One zeroed element more than the capacity passed on, so the text stays terminated even when
    // the call fills all 260 characters.
    std::vector<WCHAR> buffer(kFolderCapacity + 1, 0);
    const HRESULT hr = config->GetDataFolder(buffer.data(), kFolderCapacity);
    // Released before the result is tested, so that the failing and the succeeding path both give
    // the reference back.
    config->Release();
    if (FAILED(hr))
        return false;
    *folder = buffer.data();
    return true;
}

// The clip of the stream's first event when it is a WAVE event.
CAudEvent* ClipAt(CStream* stream, std::int32_t index);

CAudEvent* FirstClip(CStream* stream) {
    return ClipAt(stream, 0);
}

// A loop clip plays more than one clip under a loop setting.
bool IsLoopClip(CStream* stream) {
    // Both conditions are needed: a single clip under a loop setting is consolidated by
    // ConsolidateStream like an ordinary clip, with no joining of slices.
    return stream->GetAudioEventCount() > 1 && stream->GetLoopValue() != 0;
}

// The clip of event `index` when it is a WAVE event; loop clips hold one
// per slice.
CAudEvent* ClipAt(CStream* stream, std::int32_t index) {
    // An out-of-range index or a null stream gives null, so callers can walk slice numbers without
    // checking them first.
    if (stream == nullptr || index < 0 || index >= stream->GetEventCount())
        return nullptr;
    CEvent* event = stream->GetEvent(index);
    // The cast gives null when the event holds some other kind of audio object, so callers have
    // only one case to test.
    return event->GetKind() == CEvent::WAVE ? dynamic_cast<CAudEvent*>(event->GetAudioEvent())
                                            : nullptr;
}

// The clip's first block, or null when it has none.
const CRegion* FirstBlock(const CAudEvent* clip) {
    // The pointer refers to a block inside the clip, so it must not be used once the clip's blocks
    // have been replaced, as RelinkFirstBlock does.
    return clip != nullptr && clip->GetBlockCount() > 0 ? &clip->GetBlock(0) : nullptr;
}

// Slices in one pass of a loop clip.
std::int32_t SlicesPerPass(CStream* stream) {
    const CStreamLoopRemix* remix = stream->GetLoopRemix();
    return remix != nullptr ? remix->GetEventCountAt(1) : stream->GetEventCount();
}

// Points the clip's first block at `path` (opened for the document) at
// `fileOffset`; false, with the block unchanged, when the file cannot be
// opened. The block holds the one reference it takes.
bool RelinkFirstBlock(CAudDocument* document, CAudEvent* clip, const std::u16string& path,
                      std::int32_t fileOffset) {
    // The clip must have at least one block, because blocks[0] is written below without a check;
    // both callers make sure of it through FirstBlock.
    CFileRef* opened = CFileRef::Open(document, path.c_str(), false);
    if (opened == nullptr)
        return false;
    // Open can return an object that has no file behind it. That counts as a failure too, and the
    // reference has to be given back here.
    if (opened->GetFile() == nullptr) {
        opened->Release();
        return false;
    }
    // The whole list is copied and set again, so the blocks after the first keep their contents.
    // Only the file and the file offset of the first block change; its start and length stay as
    // they were.
    std::vector<CRegion> blocks;
    blocks.reserve(static_cast<std::size_t>(clip->GetBlockCount()));
    for (std::int32_t i = 0; i < clip->GetBlockCount(); ++i)
        blocks.push_back(clip->GetBlock(i));
    blocks[0].fileOffset = fileOffset;
    blocks[0].SetFile(opened);
    // Gives up the reference from Open only after SetFile, when the block already holds its own;
    // the other order could destroy the object before the block has it.
    opened->Release();
    clip->GetImp()->SetBlocks(std::move(blocks));
    return true;
}

// Event kinds that carry a channel in their low nibble.
std::int32_t KindWithoutChannel(std::int32_t kind) {
    // For example 0x93 becomes 0x90 and 0x65 becomes 0x60, while 0x85 and 0xF1 lie outside both
    // ranges and come back unchanged. Masking those as well would merge kinds that are distinct.
    if ((kind >= 0x60 && kind <= 0x7F) || (kind >= 0x90 && kind <= 0xEF))
        return kind & 0xF0;
    return kind;
}

}  // namespace

// Two blocks are equal when they play the same range of the same file: path without regard to
// case, start, file offset and length must all match. A block without a file equals nothing, not
// even another block without one, so such blocks never hit the consolidation caches.
BOOL AudioFileRefEquals(const CRegion& a, const CRegion& b) {
    if (a.GetFile() == nullptr || b.GetFile() == nullptr)
        return FALSE;
    return platform::text::equalNoCase(a.GetFile()->GetPath(), b.GetFile()->GetPath()) &&
                   a.start == b.start && a.fileOffset == b.fileOffset && a.length == b.length
               ? TRUE
               : FALSE;
}

// Empty without a document, which callers must be ready for: ProjectFileNameFor then passes no
// folder at all.
std::u16string CSeqAudBridge::ProjectAudioFolder() const {
    return m_document != nullptr ? m_document->GetAudioFolder() : std::u16string();
}

// Sets the external flag on the files of the stream's first clip that lie neither in the project's
// audio folder nor in the engine's data folder. UsesExternalFiles reads that flag later. The flag
// is only set here, never cleared, and nothing is marked when the data folder cannot be had.
BOOL CSeqAudBridge::MarkExternalFiles(CStream* stream) {
    std::u16string dataFolder;
    if (!EngineDataFolder(&dataFolder))
        return FALSE;
    CAudEvent* clip = FirstClip(stream);
    if (clip == nullptr)
        return FALSE;
    const std::u16string projectFolder = ProjectAudioFolder();
    BOOL marked = FALSE;
    for (std::int32_t i = 0; i < clip->GetBlockCount(); ++i) {
        CFileRef* file = clip->GetBlock(i).GetFile();
        if (file == nullptr)
            continue;
        const std::u16string folder = FolderOf(file->GetPath());
        if (!platform::text::equalNoCase(folder, projectFolder) &&
            !platform::text::equalNoCase(folder, dataFolder)) {
            file->SetExternal(true);
            marked = TRUE;
        }
    }
    return marked;
}

// Relies on the flag stored in the file object and looks at no paths, so a file counts as external
// here only after it has been marked.
BOOL CSeqAudBridge::UsesExternalFiles(CStream* stream) {
    CAudEvent* clip = IsAudioStream(stream) ? FirstClip(stream) : nullptr;
    if (clip == nullptr)
        return FALSE;
    for (std::int32_t i = 0; i < clip->GetBlockCount(); ++i) {
        const CFileRef* file = clip->GetBlock(i).GetFile();
        if (file != nullptr && file->IsExternal())
            return TRUE;
    }
    return FALSE;
}

// Compares the paths afresh instead of reading the external flag. One block outside the project's
// audio folder is enough, and ConsolidateStream uses the answer to leave alone streams that need
// no work.
BOOL CSeqAudBridge::HasFilesOutsideProjectFolder(CStream* stream) {
    CAudEvent* clip = IsAudioStream(stream) ? FirstClip(stream) : nullptr;
    std::u16string dataFolder;
    if (clip == nullptr || !EngineDataFolder(&dataFolder))
        return FALSE;
    const std::u16string projectFolder = ProjectAudioFolder();
    for (std::int32_t i = 0; i < clip->GetBlockCount(); ++i) {
        const CFileRef* file = clip->GetBlock(i).GetFile();
        if (file != nullptr &&
            !platform::text::equalNoCase(FolderOf(file->GetPath()), projectFolder))
            return TRUE;
    }
    return FALSE;
}

// Adds to the list without clearing it: paths already in it take part in the duplicate test and in
// the return value. With a filter, only that stream's files are listed.
BOOL CSeqAudBridge::CollectAudioFilePaths(std::vector<std::u16string>* paths, CStream* filter) {
    if (paths == nullptr || m_seq == nullptr || m_document == nullptr)
        return FALSE;
    for (CAudTrack* aud : m_document->GetTracks()) {
        if (aud->GetId() == CTrack::kSpecialId)
            continue;
        CTrack* track = nullptr;
        // A document track with no counterpart in the sequence ends the listing with FALSE; paths
        // added up to then stay in the list.
        if (FAILED(m_seq->GetTrackById(aud->GetId(), &track)) || track == nullptr)
            return FALSE;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (stream == nullptr || (filter != nullptr && stream != filter) ||
                stream->GetAudioEventCount() == 0)
                continue;
            for (std::int32_t e = 0; e < stream->GetEventCount(); ++e) {
                CEvent* event = stream->GetEvent(e);
                // Slices of loop clips are events of their own, so all events are visited here and
                // not just the first clip.
                if (KindWithoutChannel(event->GetKind()) != CEvent::WAVE)
                    continue;
                auto* clip = dynamic_cast<CAudEvent*>(event->GetAudioEvent());
                for (std::int32_t b = 0; clip != nullptr && b < clip->GetBlockCount(); ++b) {
                    const CFileRef* file = clip->GetBlock(b).GetFile();
                    if (file == nullptr)
                        continue;
                    std::error_code ec;
                    // Resolves links and dot segments so that two spellings of one file are listed
                    // once. The weak form accepts a path whose last parts do not exist, so a
                    // missing file is still listed. With the error code given, a file system error
                    // skips the file instead of throwing.
                    const std::filesystem::path canonical = std::filesystem::weakly_canonical(
                        std::filesystem::path(platform::text::toUtf8(file->GetPath())), ec);
                    if (ec || canonical.empty())
                        continue;
                    const std::u16string path = platform::text::fromUtf8(canonical.string());
                    bool listed = false;
                    for (const std::u16string& known : *paths)
                        listed = listed || platform::text::equalNoCase(known, path);
                    if (!listed)
                        paths->push_back(path);
                }
            }
        }
    }
    return paths->empty() ? FALSE : TRUE;
}

// Copies every file that is not directly in the folder and points the blocks at the copies. The
// folder must already exist. The first failed copy stops the work and gives FALSE; clips relinked
// before that keep their new files.
BOOL CSeqAudBridge::CopyAudioToFolder(const std::u16string& folder, const std::u16string& title) {
    if (m_seq == nullptr || m_document == nullptr || folder.empty())
        return FALSE;
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(platform::text::toUtf8(folder)), ec))
        return FALSE;
    std::u16string base = folder;
    // FolderOf returns no trailing slash, so "/a/b//" must become "/a/b" for the comparison below
    // to match. The size test keeps the root "/" from becoming empty.
    while (base.size() > 1 && base.back() == u'/')
        base.pop_back();
    // One copy per file, opened once; each relinked block takes its own reference.
    struct Copy {
        CFileRef* source;
        CFileRef* copy;
    };
    std::vector<Copy> copies;
    // Returns a borrowed pointer: the reference from Open belongs to the copies list and is
    // released at the end of the method. Null means that the file could not be copied or the copy
    // not opened.
    auto copyOf = [&](CFileRef* source) -> CFileRef* {
        for (const Copy& known : copies) {
            // Compares file objects, not paths, so blocks that share one CFileRef also share one
            // copy.
            if (known.source == source)
                return known.copy;
        }
        std::u16string target;
        m_document->CreateWaveFile(&target, title, 0, u"", folder.c_str(), 1, false);
        std::error_code copyError;
        // copy_options::none refuses a target that exists: nothing there is overwritten.
        if (target.empty() ||
            !std::filesystem::copy_file(std::filesystem::path(platform::text::toUtf8(source->GetPath())),
                                        std::filesystem::path(platform::text::toUtf8(target)),
                                        std::filesystem::copy_options::none, copyError))
            return nullptr;
        CFileRef* opened = CFileRef::Open(m_document, target.c_str(), false);
        if (opened != nullptr && opened->GetFile() == nullptr) {
            opened->Release();
            opened = nullptr;
        }
        if (opened != nullptr)
            copies.push_back({source, opened});
        return opened;
    };
    BOOL copied = TRUE;
    for (CAudTrack* aud : m_document->GetTracks()) {
        if (aud->GetId() == CTrack::kSpecialId)
            continue;
        CTrack* track = nullptr;
        // Unlike in CollectAudioFilePaths, a document track unknown to the sequence is passed over
        // and is no failure.
        if (FAILED(m_seq->GetTrackById(aud->GetId(), &track)) || track == nullptr)
            continue;
        for (std::int32_t s = 0; copied && s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (stream == nullptr || stream->GetAudioEventCount() == 0)
                continue;
            for (std::int32_t e = 0; copied && e < stream->GetEventCount(); ++e) {
                CEvent* event = stream->GetEvent(e);
                if (KindWithoutChannel(event->GetKind()) != CEvent::WAVE)
                    continue;
                auto* clip = dynamic_cast<CAudEvent*>(event->GetAudioEvent());
                if (clip == nullptr || clip->GetBlockCount() == 0)
                    continue;
                std::vector<CRegion> blocks;
                blocks.reserve(static_cast<std::size_t>(clip->GetBlockCount()));
                bool relinked = false;
                for (std::int32_t b = 0; b < clip->GetBlockCount(); ++b) {
                    // The changes are made on a copy of the block list, so a clip whose second
                    // file fails to copy keeps all its old blocks.
                    blocks.push_back(clip->GetBlock(b));
                    CFileRef* file = blocks.back().GetFile();
                    if (file == nullptr || platform::text::equalNoCase(FolderOf(file->GetPath()), base))
                        continue;
                    CFileRef* copy = copyOf(file);
                    if (copy == nullptr) {
                        copied = FALSE;
                        break;
                    }
                    blocks.back().SetFile(copy);
                    relinked = true;
                }
                // A clip whose files are all in the folder already, or that has no files, is not
                // written to.
                if (copied && relinked)
                    clip->GetImp()->SetBlocks(std::move(blocks));
            }
        }
    }
    // Comes after the last SetFile, since until then these references keep the copies alive for
    // further blocks.
    for (const Copy& done : copies)
        done.copy->Release();
    return copied;
}

void CSeqAudBridge::ClearConsolidationCaches() {
    m_regionCache.clear();
    m_clipCache.clear();
}

// Runs ConsolidateStream over every audio stream and returns TRUE when at least one succeeded; a
// stream that fails does not stop the others. The caches let later clips reuse files made earlier
// in the same run, so they are emptied before the run and on each way out.
BOOL CSeqAudBridge::ConsolidateAudio(const std::u16string& title, BOOL unshared) {
    ClearConsolidationCaches();
    BOOL any = FALSE;
    const std::int32_t count = m_seq != nullptr ? m_seq->GetTrackCount(0) : 0;
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (FAILED(m_seq->GetTrack(position, &track)) || track == nullptr) {
            ClearConsolidationCaches();
            return FALSE;
        }
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (IsAudioStream(stream) && ConsolidateStream(title, stream, unshared))
                any = TRUE;
        }
    }
    ClearConsolidationCaches();
    return any;
}

// Zero-based position in the sequence; a track that is not found also gives 0, so its default name
// carries the number 1.
std::int32_t CSeqAudBridge::TrackPosition(CTrack* track) const {
    const std::int32_t count = m_seq != nullptr ? m_seq->GetTrackCount(0) : 0;
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* at = nullptr;
        if (SUCCEEDED(m_seq->GetTrack(position, &at)) && at == track)
            return position;
    }
    return 0;
}

// Asks the document for a file path built from the title and the track's name. An empty result
// means that no path could be made, and callers treat it as failure.
std::u16string CSeqAudBridge::ProjectFileNameFor(CStream* stream, const std::u16string& title) {
    CTrack* track = dynamic_cast<CTrack*>(stream->GetTrack());
    std::u16string name = track != nullptr ? std::u16string(track->GetName(TRUE).GetString())
                                           : std::u16string();
    if (name.empty()) {
        const WCHAR* text = LoadResString(kUnnamedTrackText);
        name = text != nullptr ? text : u"";
        const std::size_t at = name.find(u"%d");
        if (at != std::u16string::npos) {
            // Positions count from 0 but the name counts from 1, so the track at position 2 gets
            // "3". The digits are plain ASCII, so they can be widened one by one.
            const std::string number = std::to_string(TrackPosition(track) + 1);
            name.replace(at, 2, std::u16string(number.begin(), number.end()));
        }
    }
    const std::u16string folder = ProjectAudioFolder();
    std::u16string path;
    m_document->CreateWaveFile(&path, title, kProjectFileKind, name,
                               folder.empty() ? nullptr : folder.c_str(), 1, false);
    return path;
}

// Renders the clip to the given path and then makes the clip play the new file. The clip is
// changed only when the render reports 1. The slice list may be null, and broadcast data is
// written only on request.
BOOL CSeqAudBridge::RenderIntoProjectFile(CStream* stream, CAudEvent* clip,
                                          const std::u16string& path, bool withBroadcast,
                                          const std::vector<std::int32_t>* slices) {
    CAudStreamAudioFiles& files = GetAudStreamAudioFiles();
    IBroadcastInfo* broadcast = withBroadcast ? files.NewBroadcastInfo() : nullptr;
    if (broadcast != nullptr)
        stream->FillBroadcastInfo(broadcast);
    const std::int32_t written = files.RenderEventToWaveFile(
        *clip, m_document->GetSampleRate(), path.c_str(), clip->GetChannelCount(), slices,
        broadcast);
    // Freed before the result is tested, because the renderer needs it only during the call and
    // the failing path returns early.
    if (broadcast != nullptr)
        broadcast->Delete();
    if (written != 1)
        return FALSE;
    return ReplaceClipAudio(clip, path.c_str());
}

// Chooses among three ways: a loop clip goes slice by slice, a clip seen before takes over the
// file made for its twin, and any other is rendered to a new file. With unshared set, both caches
// are left out, so each clip gets a file of its own.
BOOL CSeqAudBridge::ConsolidateStream(const std::u16string& title, CStream* stream,
                                      BOOL unshared) {
    if (!IsAudioStream(stream) || m_seq == nullptr || m_document == nullptr ||
        !HasFilesOutsideProjectFolder(stream))
        return FALSE;
    if (IsLoopClip(stream)) {
        if (!unshared && FindLoopClipRecord(stream) != nullptr)
            return RelinkLoopClipFromCache(stream);
        // The last argument turns recording on exactly when files may be shared, so an unshared
        // run leaves no loop clip record behind.
        return ConsolidateLoopClip(stream, unshared, unshared ? FALSE : TRUE);
    }
    CAudEvent* clip = FirstClip(stream);
    if (clip == nullptr)
        return FALSE;

    // A clip over the same range of the same file as one done before shares
    // that clip's new file.
    if (!unshared && clip->GetBlockCount() == 1) {
        for (const auto& [before, after] : m_regionCache) {
            if (!AudioFileRefEquals(clip->GetBlock(0), before) || after.GetFile() == nullptr)
                continue;
            return ReplaceClipAudio(clip, after.GetFile()->GetPath().c_str());
        }
    }

    std::int32_t first = -1;
    for (std::int32_t i = 0; i < clip->GetBlockCount() && first < 0; ++i)
        if (clip->GetBlock(i).GetFile() != nullptr)
            first = i;
    if (first < 0)
        return TRUE;
    // Taken by value before the render, which replaces the clip's audio: the cache must be keyed
    // by the old range, since that is what later clips still refer to.
    const CRegion before = clip->GetBlock(first);

    const std::u16string path = ProjectFileNameFor(stream, title);
    if (path.empty())
        return FALSE;
    // A time reference of -1 leaves out the broadcast data, unless the clip is to have its own
    // unshared file.
    const bool withBroadcast = clip->GetBroadcastTimeReference() != -1 || unshared;
    if (!RenderIntoProjectFile(stream, clip, path, withBroadcast, nullptr))
        return FALSE;
    if (!unshared && clip->GetBlockCount() > 0)
        m_regionCache.emplace_back(before, clip->GetBlock(0));
    return TRUE;
}

// Works out the title itself and needs none from the caller; ConsolidateLoopClip uses it for every
// run. The stream supplies the name, the loop markers and the broadcast data, while only the clip
// passed in gets the new audio, so that clip may belong to a detached copy.
BOOL CSeqAudBridge::RenderClipToProjectFile(CStream* stream, CAudEvent* clip, BOOL unshared) {
    if (stream == nullptr || clip == nullptr || m_seq == nullptr || m_document == nullptr)
        return FALSE;
    // The project's title: its document's path, or its own file path, without
    // folder and extension.
    std::u16string title;
    if (ISeqDocuments* documents = GetSeqDocuments())
        title = documents->GetDocumentPath(m_seq);
    if (title.empty())
        title = std::u16string(m_seq->GetFilePath().GetString());
    title = title.substr(title.rfind(u'/') == std::u16string::npos ? 0 : title.rfind(u'/') + 1);
    // Cuts at the last dot only: "/x/My.Song.abc" gives "My.Song". A dot in first place is kept,
    // because cutting there would leave an empty title.
    if (const std::size_t dot = title.rfind(u'.'); dot != std::u16string::npos && dot > 0)
        title.resize(dot);

    const std::u16string path = ProjectFileNameFor(stream, title);
    if (path.empty())
        return FALSE;
    // A looping clip's file carries its slices: the loop markers' places.
    std::vector<std::int32_t> slices;
    CStreamLoopRemix* remix = stream->GetLoopRemix();
    const bool looping = (stream->IsLoopEnabled() || stream->GetLoopValue() != 0) && remix != nullptr;
    if (looping) {
        const CLoopMarkerManager& markers = remix->GetMarkerManager();
        // Marker positions are scaled by the manager before they are handed over, so the file gets
        // the places as the loop currently plays them.
        for (const CLoopMarkerManager::Marker& marker : markers.GetMarkers())
            slices.push_back(markers.ScaleTicks(marker.position));
    }
    const bool withBroadcast = clip->GetBroadcastTimeReference() != -1 || unshared;
    return RenderIntoProjectFile(stream, clip, path, withBroadcast, looping ? &slices : nullptr);
}

// Works in two passes over one pass of the loop. The first joins and renders runs of slices on the
// copy; the second points the stream's own slices at the new files, each at its offset within its
// run. With caching on, the second also records old and new regions for RelinkLoopClipFromCache.
BOOL CSeqAudBridge::ConsolidateLoopClip(CStream* stream, BOOL unshared, BOOL caching) {
    if (stream == nullptr || stream->GetLoopValue() == 0 || m_document == nullptr)
        return FALSE;
    // The slices are joined and rendered on a copy, so that the stream's own
    // clips change only once every new file exists. The copy's clips hold the
    // new files until the stream's take them over; a failure drops the copy
    // and with it every file made so far.
    std::unique_ptr<CStream, void (*)(CStream*)> copy(stream->CloneDetached(),
                                                      &CStream::DestroyStream);
    if (!copy)
        return FALSE;
    const std::int32_t n = SlicesPerPass(stream);

    // Slices that continue one another in one file make one run and one new
    // file.
    CAudEvent* run = nullptr;
    for (std::int32_t j = 0; j < n;) {
        CAudEvent* slice = ClipAt(copy.get(), j);
        if (run == nullptr) {
            run = slice;
            ++j;
            continue;
        }
        if (slice != nullptr && run->JoinFollowing(*slice) == 1) {
            ++j;
            continue;
        }
        // The slice that did not join is not stepped over: j stays, and the next turn starts a new
        // run with it. With slices 0 and 1 continuous and 2 apart, run 0 is rendered at j = 2 and
        // slice 2 then opens the second run, which is rendered after the loop.
        if (!RenderClipToProjectFile(stream, run, unshared))
            return FALSE;
        run->UpdateWaveformPicture();
        run = nullptr;
    }
    if (run != nullptr) {
        if (!RenderClipToProjectFile(stream, run, unshared))
            return FALSE;
        run->UpdateWaveformPicture();
    }

    LoopClipRecord* record = nullptr;
    if (caching) {
        m_clipCache.emplace_back();
        record = &m_clipCache.back();
    }
    // A half-made record must never match a later clip.
    auto fail = [&]() -> BOOL {
        if (record != nullptr)
            m_clipCache.pop_back();
        return FALSE;
    };
    std::u16string path;
    std::int32_t base = -1;
    bool newRun = true;
    for (std::int32_t j = 0; j < n; ++j) {
        // The first slice of a run holds the run's whole new file.
        const CRegion* rendered = FirstBlock(ClipAt(copy.get(), j));
        // A slice whose copy has no length or no file starts no run; it keeps the path and base of
        // the run before it.
        if (rendered != nullptr && rendered->length != 0 && rendered->GetFile() != nullptr) {
            path = rendered->GetFile()->GetPath();
            newRun = true;
        }
        CAudEvent* own = ClipAt(stream, j);
        const CRegion* block = FirstBlock(own);
        if (block == nullptr)
            return fail();
        if (block->GetFile() == nullptr)
            continue;
        // The base is the old file offset of the run's first slice that has a file. Old offsets
        // 1000, 1500 and 1800 in one run become 0, 500 and 800 in the new file.
        if (newRun) {
            newRun = false;
            base = block->fileOffset;
        }
        // Copied by value, because the block pointer refers to the list that RelinkFirstBlock is
        // about to replace, and the record needs the old region.
        const CRegion before = *block;
        if (record != nullptr && j == 0)
            record->first = before;
        if (!RelinkFirstBlock(m_document, own, path, std::max(0, before.fileOffset - base)))
            return fail();
        if (record != nullptr)
            record->regions.emplace_back(before, own->GetBlock(0));
        stream->PropagateSliceEdit(j);
    }
    return TRUE;
}

// Finds a loop clip done earlier whose record covers this one. The first slice must equal the
// record's first; the others only have to occur somewhere in it, in any order. The pointer refers
// into the cache and must not be kept once the cache changes.
const CSeqAudBridge::LoopClipRecord* CSeqAudBridge::FindLoopClipRecord(CStream* stream) const {
    const CRegion* first = FirstBlock(ClipAt(stream, 0));
    if (first == nullptr)
        return nullptr;
    const std::int32_t n = SlicesPerPass(stream);
    auto holds = [](const LoopClipRecord& record, const CRegion& block) {
        for (const auto& [before, after] : record.regions)
            if (AudioFileRefEquals(before, block))
                return true;
        return false;
    };
    for (const LoopClipRecord& record : m_clipCache) {
        if (!AudioFileRefEquals(record.first, *first))
            continue;
        bool all = true;
        for (std::int32_t m = 1; m < n && all; ++m) {
            const CRegion* block = FirstBlock(ClipAt(stream, m));
            // A slice without a block or without a file matches nothing, so such a clip is never
            // taken for a known one.
            all = block != nullptr && holds(record, *block);
        }
        if (all)
            return &record;
    }
    return nullptr;
}

// Reuses the files of an earlier loop clip without rendering. Each slice is looked up by its old
// region and gets the new file and offset recorded for it; slices without a file, or without a
// twin in the record, stay as they are.
BOOL CSeqAudBridge::RelinkLoopClipFromCache(CStream* stream) {
    if (stream == nullptr || stream->GetLoopValue() == 0 || m_document == nullptr)
        return FALSE;
    const LoopClipRecord* record = FindLoopClipRecord(stream);
    if (record == nullptr)
        return FALSE;
    // Every slice, repetitions included, takes the place its twin took in
    // the clip consolidated before.
    for (std::int32_t j = 0; j < stream->GetEventCount(); ++j) {
        CAudEvent* clip = ClipAt(stream, j);
        const CRegion* block = FirstBlock(clip);
        if (block == nullptr || block->GetFile() == nullptr)
            continue;
        for (const auto& [before, after] : record->regions) {
            if (!AudioFileRefEquals(before, *block) || after.GetFile() == nullptr)
                continue;
            if (!RelinkFirstBlock(m_document, clip, after.GetFile()->GetPath(), after.fileOffset))
                return FALSE;
            // Stops at the first twin, which is also needed because the block pointer no longer
            // refers to a valid block after the relink.
            break;
        }
    }
    return TRUE;
}
