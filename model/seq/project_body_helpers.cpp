/*
 * Supports saving and loading a project body: it turns audio error numbers into file results,
 * finds or creates tracks for an older file's numbers, and moves clips and embedded or bundled
 * audio through the streams. Two pieces of state outlive a call, the source of audio error numbers
 * and the map of legacy track numbers, and both are shared by the whole process. The clip routines
 * also use the project's clip dictionary, which a save empties and a load expects to be filled.
 * Save and load routines come in pairs and must keep the same layout.
 */
#include "model/seq/project_body_helpers.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "audio/data/status/last_audio_error.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_io.h"
#include "foundation/text/path_utils.h"
#include "interfaces/audio_document.h"
#include "model/events/event.h"
#include "platform/system/ini.h"

namespace {

// Atomic, so the source can be replaced while another thread reads it. Null means that none is
// installed.
std::atomic<LastAudioErrorNumberSource> g_errorSource{nullptr};

// Older files' track numbers and the project positions they were given.
std::map<std::int32_t, std::int32_t>& LegacyTrackMap() {
    // One map serves every project and has no lock, so its users must stay on one thread.
    static std::map<std::int32_t, std::int32_t> map;
    return map;
}

// LoadBundleAudio compares the mapped result with CSeq::kFileResultSuccess. The two values have to
// agree, or a reader that fails without an error number would go unnoticed there.
constexpr std::int32_t kSuccessResult = 21;

}  // namespace

void SetLastAudioErrorNumberSource(LastAudioErrorNumberSource source) {
    g_errorSource.store(source);
}

// Gives both a file result and a status. Where the status is not S_OK its low word repeats the
// result: 19 goes with 0x13 and 13 with 0x0D. Codes starting with 0x8 are failures, while those
// starting with 0x0 pass SUCCEEDED, so a caller testing only for failure does not notice numbers
// 5, 15 and 17.
HRESULT FileResultOfAudioError(std::int32_t number, std::int32_t* fileResult, BOOL tolerant) {
    std::int32_t result = -1;
    HRESULT status = S_OK;
    switch (number) {
        case 0:
        case 2:
        case 3:
            result = kSuccessResult;
            break;
        case 4:
        case 16:
            result = 4;
            status = static_cast<HRESULT>(0x8CA20004u);
            break;
        case 5:
            result = 19;
            status = 0x0CA20013;
            break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 14:
            // The tolerant flag affects only this group of numbers, which then reads as a plain
            // success.
            result = tolerant ? kSuccessResult : 1;
            status = tolerant ? S_OK : static_cast<HRESULT>(0x8CA20001u);
            break;
        case 13:
            result = 0;
            status = static_cast<HRESULT>(0x8CA20000u);
            break;
        case 15:
            result = 9;
            status = 0x0CA20009;
            break;
        case 17:
            result = 13;
            status = 0x0CA2000D;
            break;
        case 18:
        case 19:
            result = 1;
            status = static_cast<HRESULT>(0x8CA20001u);
            break;
        default:  // 1, 6, 7 and numbers above 19 carry no file result
            break;
    }
    // The -1 marks a number without a file result. The caller's variable is then left as it was,
    // so it must be initialised before the call.
    if (fileResult && result != -1)
        *fileResult = result;
    return status;
}

HRESULT MapAudioErrorToFileResult(std::int32_t* fileResult, BOOL tolerant) {
    const LastAudioErrorNumberSource source = g_errorSource.load();
    // With no source installed the number stays 0, which maps to success.
    std::int32_t number = 0;
    if (source)
        number = source();
    else
        TakeLastAudioError();
    return FileResultOfAudioError(number, fileResult, tolerant);
}

std::int32_t MapLegacyTrackNumber(CSeq* seq, std::int32_t number, CTrack** track, BOOL create) {
    if (!seq || !track)
        return 0;
    *track = nullptr;
    auto& map = LegacyTrackMap();
    const std::int32_t count = seq->GetTrackCount(FALSE);
    // A project without tracks marks the start of a new load, so numbers remembered from an
    // earlier project are dropped.
    if (count == 0)
        map.clear();
    std::int32_t position = CTrack::kSpecialId;
    if (number == CTrack::kSpecialId) {
        if (seq->HasTrackId(CTrack::kSpecialId))
            return SUCCEEDED(seq->GetTrackById(CTrack::kSpecialId, track)) && *track ? 1 : 0;
    } else {
        // A number seen for the first time gets the position after the last track, and a known
        // number keeps its old one. In an empty project number 7 gets position 0; once that track
        // is in the project, number 3 gets 1 and a second 7 finds track 0 again. The position is
        // recorded even when create is false.
        position = map.emplace(number, count).first->second;
    }
    if (position < count)
        return SUCCEEDED(seq->GetTrack(position, track)) && *track ? 1 : 0;
    if (!create)
        return 0;
    // The special track keeps its fixed id. Any other track needs a new id from the topology, and
    // without one no track is created.
    std::int32_t id = CTrack::kSpecialId;
    if (number != CTrack::kSpecialId) {
        ITopologyManager* topology = seq->GetTopology();
        std::uint32_t fresh = 0;
        if (!topology || FAILED(topology->AllocNodeId(&fresh, TRUE)))
            return 0;
        id = static_cast<std::int32_t>(fresh);
    }
    *track = CTrack::CreateTrack(seq, id, 0, 1);
    return *track ? 1 : 0;
}

BOOL WriteProfileInt(const WCHAR* section, const WCHAR* key, std::int32_t value,
                     const WCHAR* iniFile) {
    const std::string digits = std::to_string(value);
    // Decimal digits and the minus sign are ASCII, so widening char by char gives valid UTF-16:
    // -12 becomes the three characters of "-12".
    const std::u16string text(digits.begin(), digits.end());
    return WritePrivateProfileStringW(section, key, text.c_str(), iniFile);
}

// Writes a 16-byte GUID and the clip object for each distinct clip in use, then an empty GUID as
// the end mark. The dictionary serves as the list of clips already written, so a clip used by
// several streams is stored once. It is emptied before and after, and entries a caller had placed
// there are lost.
HRESULT SaveClipsByGuid(CPersistDDX* ddx, CSeq* seq) {
    if (!seq)
        return E_FAIL;
    if (!ddx)
        return E_POINTER;
    auto* dict = seq->GetClipDict();
    dict->RemoveAll();
    std::vector<std::int32_t> ids;
    HRESULT hr = seq->GetTrackIds(&ids, FALSE);
    for (std::size_t t = 0; SUCCEEDED(hr) && t < ids.size(); ++t) {
        CTrack* track = nullptr;
        if (FAILED(hr = seq->GetTrackById(ids[t], &track)) || !track)
            break;
        for (std::int32_t s = 0; SUCCEEDED(hr) && s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            // A stream without events adds nothing here, so its clip is not written on its
            // account.
            if (!stream || stream->GetEventCount() == 0)
                continue;
            GUID guid{};
            stream->GetClipGuid(&guid);
            CClip* known = nullptr;
            if (dict->Lookup(guid, &known))
                continue;
            CClip* clip = stream->GetClipPtr();
            if (!clip) {
                hr = E_FAIL;
                break;
            }
            if (FAILED(hr = ddx->ExchangeBytes(16, &guid)) ||
                FAILED(hr = ddx->ExchangeObject(static_cast<IPersistStream*>(clip))))
                break;
            dict->SetAt(guid, clip);
        }
    }
    if (SUCCEEDED(hr)) {
        GUID end{};
        hr = ddx->ExchangeBytes(16, &end);
    }
    dict->RemoveAll();
    // Success codes other than S_OK are folded into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// The dictionary must already map each stored GUID to its clip, since the data is read into those
// existing objects. An unknown GUID ends the load with E_FAIL, and the clips read before it keep
// their new contents.
HRESULT LoadClipsByGuid(CPersistDDX* ddx, CSeq* seq) {
    if (!seq)
        return E_FAIL;
    if (!ddx)
        return E_POINTER;
    auto* dict = seq->GetClipDict();
    for (;;) {
        GUID guid{};
        HRESULT hr = ddx->ExchangeBytes(16, &guid);
        if (FAILED(hr))
            return hr;
        if (guid == GUID{})
            return S_OK;
        CClip* clip = nullptr;
        if (!dict->Lookup(guid, &clip) || !clip)
            return E_FAIL;
        if (FAILED(hr = ddx->ExchangeObject(static_cast<IPersistStream*>(clip))))
            return hr;
    }
}

// The layout is a 4-byte flag, followed by the document's begin, event and end data only when the
// flag is 1. The flag is written at the first audio event, which spares a separate pass to find
// out whether there is one.
HRESULT SaveEmbeddedAudio(IStream* stream, CSeq* seq) {
    if (!stream || !seq)
        return E_POINTER;
    IAudioDocument* doc = seq->GetAudioDocument();
    if (!doc)
        return E_FAIL;
    std::vector<std::int32_t> ids;
    HRESULT hr = seq->GetTrackIds(&ids, FALSE);
    if (FAILED(hr))
        return hr;
    bool begun = false;
    for (const std::int32_t id : ids) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track)
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* events = track->GetStreamAt(s);
            if (!events)
                continue;
            const std::int32_t audio = events->GetAudioEventCount();
            std::int32_t written = 0;
            // The scan stops once the stream's audio events have been met. With audio at indexes 3
            // and 10 out of 1000 events, nothing after index 10 is looked at.
            for (std::int32_t i = 0; i < events->GetEventCount() && written < audio; ++i) {
                if (events->GetEventClass(i) != 1)
                    continue;
                const CEvent* event = events->GetEvent(i);
                if (!event)
                    continue;
                ++written;
                if (!begun) {
                    const std::uint32_t flag = 1;
                    if (FAILED(hr = persist_io::WriteExact(stream, &flag, 4)))
                        return hr;
                    if (FAILED(doc->BeginEmbeddedAudio(stream)))
                        return E_EMBEDDED_AUDIO;
                    begun = true;
                }
                if (FAILED(doc->WriteEmbeddedAudio(stream, *event)))
                    return E_EMBEDDED_AUDIO;
            }
        }
    }
    if (!begun) {
        const std::uint32_t flag = 0;
        return persist_io::WriteExact(stream, &flag, 4);
    }
    return FAILED(doc->EndEmbeddedAudio(stream)) ? E_EMBEDDED_AUDIO : S_OK;
}

HRESULT LoadEmbeddedAudio(IStream* stream, CSeq* seq) {
    if (!stream || !seq)
        return E_POINTER;
    std::uint32_t flag = 0;
    HRESULT hr = persist_io::ReadExact(stream, &flag, 4);
    if (FAILED(hr))
        return hr;
    // This returns before the audio document is asked for, so a project without embedded audio
    // loads even where there is no document.
    if (flag == 0)
        return S_OK;
    IAudioDocument* doc = seq->GetAudioDocument();
    if (!doc || FAILED(doc->ReadEmbeddedAudio(stream)))
        return E_FAIL;
    return S_OK;
}

namespace {

// Changes only A to Z. Other letters and the length of the text stay as they are, whatever the
// locale.
std::u16string AsciiLower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

// Canonical form of a path; empty when it cannot be canonicalised.
std::u16string CanonicalOf(const std::u16string& path) {
    CString out;
    if (path.empty() || !CanonicalizePath(&out, path.c_str()))
        return {};
    return std::u16string(out.GetString());
}

}  // namespace

// Compares canonical forms and is case sensitive. False when either path cannot be made canonical,
// and also for the folder itself.
bool IsPathInsideFolder(const std::u16string& path, const std::u16string& folder) {
    std::u16string base = CanonicalOf(folder);
    const std::u16string full = CanonicalOf(path);
    if (base.empty() || full.empty())
        return false;
    // The closing slash makes the match end at a folder name: "/p/Audio" becomes "/p/Audio/",
    // which "/p/Audio2/x.wav" does not start with.
    if (base.back() != u'/')
        base.push_back(u'/');
    return full.size() > base.size() && full.compare(0, base.size(), base) == 0;
}

HRESULT LoadBundleAudio(IAudioDocument* audio, IStream* bundle, std::vector<std::u16string>* files,
                        std::int32_t* fileResult, std::vector<std::u16string>* stored,
                        BOOL lowerCase, const WCHAR* projectPath) {
    if (!audio || !files) {
        if (fileResult)
            *fileResult = 2;
        return E_POINTER;
    }
    // A stale error of an earlier operation must not be reported as this one's.
    const LastAudioErrorNumberSource source = g_errorSource.load();
    if (source)
        source();
    else
        TakeLastAudioError();

    std::vector<std::u16string> written;
    std::vector<std::u16string> storedPaths;
    const HRESULT read = audio->ReadBundleAudio(bundle, projectPath, &written, &storedPaths);
    // Starts as success because the mapping leaves it alone for numbers that carry no file result.
    std::int32_t result = CSeq::kFileResultSuccess;
    HRESULT hr = MapAudioErrorToFileResult(&result, FALSE);
    if (FAILED(read) && result == CSeq::kFileResultSuccess) {
        // The reader failed without saying why: not a success.
        result = 0;
        hr = E_FAIL;
    }
    if (fileResult)
        *fileResult = result;

    // The paths are gone through even after a failed read, so the caller still receives those the
    // reader reported.
    const std::u16string folder = audio->GetBundleAudioFolder();
    bool refused = false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::u16string& path = written[i];
        // A missing stored path becomes an empty string. Both lists then grow together, and an
        // index into one fits the other as long as they started at equal length.
        const std::u16string other = i < storedPaths.size() ? storedPaths[i] : std::u16string();
        // The check uses the path as reported, before lowering, because the folder comparison is
        // case sensitive. A refused entry is left out of both lists and the rest still go through.
        if (path.size() > kMaxBundlePath || other.size() > kMaxBundlePath ||
            !IsPathInsideFolder(path, folder)) {
            refused = true;
            continue;
        }
        if (stored)
            stored->push_back(lowerCase ? AsciiLower(other) : other);
        files->push_back(lowerCase ? AsciiLower(path) : path);
    }
    // S_FALSE tells the caller that some paths were left out. It replaces a success status only,
    // so a read error is still reported.
    if (refused && SUCCEEDED(hr))
        hr = S_FALSE;
    return hr;
}

void DestroyPendingStreams(CSeq* seq) {
    if (!seq)
        return;
    // The pending list is taken once, before the first stream is destroyed.
    for (CStream* stream : seq->TakePendingStreams())
        CStream::DestroyStream(stream);
}
