// CSeqAudBridge: clips whose audio comes from files outside the project's
// audio folder — finding them, listing their files and copying their audio
// into new files of the project (consolidation).
#include "audio/data/seq_aud_bridge.h"

#include <filesystem>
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

constexpr std::int32_t kFolderCapacity = 260;
constexpr std::uint32_t kUnnamedTrackText = 26827;
constexpr std::int32_t kProjectFileKind = 1;
constexpr std::int32_t kSpecialTrackId = 2047;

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
    std::vector<WCHAR> buffer(kFolderCapacity + 1, 0);
    const HRESULT hr = config->GetDataFolder(buffer.data(), kFolderCapacity);
    config->Release();
    if (FAILED(hr))
        return false;
    *folder = buffer.data();
    return true;
}

// The clip of the stream's first event when it is a WAVE event.
CAudEvent* FirstClip(CStream* stream) {
    if (stream == nullptr || stream->GetEventCount() == 0)
        return nullptr;
    CEvent* event = stream->GetEvent(0);
    return event->GetKind() == CEvent::WAVE ? dynamic_cast<CAudEvent*>(event->GetAudioEvent())
                                            : nullptr;
}

bool IsAudioStream(CStream* stream) {
    return stream != nullptr && stream->GetStreamClass() == CStream::kClassAudio;
}

// A loop clip plays more than one clip under a loop setting.
bool IsLoopClip(CStream* stream) {
    return stream->GetAudioEventCount() > 1 && stream->GetLoopValue() != 0;
}

// Event kinds that carry a channel in their low nibble.
std::int32_t KindWithoutChannel(std::int32_t kind) {
    if ((kind >= 0x60 && kind <= 0x7F) || (kind >= 0x90 && kind <= 0xEF))
        return kind & 0xF0;
    return kind;
}

}  // namespace

BOOL AudioFileRefEquals(const CRegion& a, const CRegion& b) {
    if (a.GetFile() == nullptr || b.GetFile() == nullptr)
        return FALSE;
    return platform::text::equalNoCase(a.GetFile()->GetPath(), b.GetFile()->GetPath()) &&
                   a.start == b.start && a.fileOffset == b.fileOffset && a.length == b.length
               ? TRUE
               : FALSE;
}

std::u16string CSeqAudBridge::ProjectAudioFolder() const {
    return m_document != nullptr ? m_document->GetAudioFolder() : std::u16string();
}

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

BOOL CSeqAudBridge::CollectAudioFilePaths(std::vector<std::u16string>* paths, CStream* filter) {
    if (paths == nullptr || m_seq == nullptr || m_document == nullptr)
        return FALSE;
    for (CAudTrack* aud : m_document->GetTracks()) {
        if (aud->GetId() == kSpecialTrackId)
            continue;
        CTrack* track = nullptr;
        if (FAILED(m_seq->GetTrackById(aud->GetId(), &track)) || track == nullptr)
            return FALSE;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (stream == nullptr || (filter != nullptr && stream != filter) ||
                stream->GetAudioEventCount() == 0)
                continue;
            for (std::int32_t e = 0; e < stream->GetEventCount(); ++e) {
                CEvent* event = stream->GetEvent(e);
                if (KindWithoutChannel(event->GetKind()) != CEvent::WAVE)
                    continue;
                auto* clip = dynamic_cast<CAudEvent*>(event->GetAudioEvent());
                for (std::int32_t b = 0; clip != nullptr && b < clip->GetBlockCount(); ++b) {
                    const CFileRef* file = clip->GetBlock(b).GetFile();
                    if (file == nullptr)
                        continue;
                    std::error_code ec;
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

BOOL CSeqAudBridge::ConsolidateAudio(const std::u16string& title, BOOL unshared) {
    m_regionCache.clear();
    BOOL any = FALSE;
    const std::int32_t count = m_seq != nullptr ? m_seq->GetTrackCount(0) : 0;
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (FAILED(m_seq->GetTrack(position, &track)) || track == nullptr) {
            m_regionCache.clear();
            return FALSE;
        }
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (IsAudioStream(stream) && ConsolidateStream(title, stream, unshared))
                any = TRUE;
        }
    }
    m_regionCache.clear();
    return any;
}

std::int32_t CSeqAudBridge::TrackPosition(CTrack* track) const {
    const std::int32_t count = m_seq != nullptr ? m_seq->GetTrackCount(0) : 0;
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* at = nullptr;
        if (SUCCEEDED(m_seq->GetTrack(position, &at)) && at == track)
            return position;
    }
    return 0;
}

std::u16string CSeqAudBridge::ProjectFileNameFor(CStream* stream, const std::u16string& title) {
    CTrack* track = dynamic_cast<CTrack*>(stream->GetTrack());
    std::u16string name = track != nullptr ? std::u16string(track->GetName(TRUE).GetString())
                                           : std::u16string();
    if (name.empty()) {
        const WCHAR* text = LoadResString(kUnnamedTrackText);
        name = text != nullptr ? text : u"";
        const std::size_t at = name.find(u"%d");
        if (at != std::u16string::npos) {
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
    if (broadcast != nullptr)
        broadcast->Delete();
    if (written != 1)
        return FALSE;
    clip->ClearData();
    return ImportAudioFile(clip, m_document, path.c_str(), nullptr, 0, false, false, nullptr,
                           false) == 1
               ? TRUE
               : FALSE;
}

BOOL CSeqAudBridge::ConsolidateStream(const std::u16string& title, CStream* stream,
                                      BOOL unshared) {
    if (!IsAudioStream(stream) || m_seq == nullptr || m_document == nullptr ||
        !HasFilesOutsideProjectFolder(stream))
        return FALSE;
    // Loop clips are consolidated slice by slice, which is not done here:
    // they keep their files.
    if (IsLoopClip(stream))
        return FALSE;
    CAudEvent* clip = FirstClip(stream);
    if (clip == nullptr)
        return FALSE;

    // A clip over the same range of the same file as one done before shares
    // that clip's new file.
    if (!unshared && clip->GetBlockCount() == 1) {
        for (const auto& [before, after] : m_regionCache) {
            if (!AudioFileRefEquals(clip->GetBlock(0), before) || after.GetFile() == nullptr)
                continue;
            const std::u16string path = after.GetFile()->GetPath();
            clip->ClearData();
            ImportAudioFile(clip, m_document, path.c_str(), nullptr, 0, false, false, nullptr,
                            false);
            return TRUE;
        }
    }

    std::int32_t first = -1;
    for (std::int32_t i = 0; i < clip->GetBlockCount() && first < 0; ++i)
        if (clip->GetBlock(i).GetFile() != nullptr)
            first = i;
    if (first < 0)
        return TRUE;
    const CRegion before = clip->GetBlock(first);

    const std::u16string path = ProjectFileNameFor(stream, title);
    if (path.empty())
        return FALSE;
    const bool withBroadcast = clip->GetBroadcastTimeReference() != -1 || unshared;
    if (!RenderIntoProjectFile(stream, clip, path, withBroadcast, nullptr))
        return FALSE;
    if (!unshared && clip->GetBlockCount() > 0)
        m_regionCache.emplace_back(before, clip->GetBlock(0));
    return TRUE;
}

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
        for (const CLoopMarkerManager::Marker& marker : markers.GetMarkers())
            slices.push_back(markers.ScaleTicks(marker.position));
    }
    const bool withBroadcast = clip->GetBroadcastTimeReference() != -1 || unshared;
    return RenderIntoProjectFile(stream, clip, path, withBroadcast, looping ? &slices : nullptr);
}
