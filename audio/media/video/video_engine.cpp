/*
 * Holds the options and build state of one document's video engine. The constructor settles which
 * clip list to use, the caller's or the document's, and reads the options only once a list is
 * found. Build first tries to take down a graph marked incomplete, then answers by whether the
 * list holds clips. TearDown refuses to touch a built graph that is not stopped, and Build passes
 * that refusal on.
 */
#include "audio/media/video/video_engine.h"

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/last_audio_error.h"
#include "audio/media/video/video_player_list.h"

namespace {

constexpr const WCHAR* kVideoSection = u"Video";
// A configured wait below this is raised to it: 20 becomes 100, while 1500 stays.
constexpr std::uint32_t kShortestStateWaitMs = 100;

}  // namespace

CVideoEngine::CVideoEngine(IAudioDocument* owner, CVideoPlayerList* clips, HRESULT* status)
    : m_owner(owner), m_clips(clips) {
    // An earlier failure stands, and the options keep their member defaults.
    if (status != nullptr && FAILED(*status))
        return;
    if (m_clips == nullptr) {
        if (auto* document = dynamic_cast<CAudDocument*>(owner))
            m_clips = dynamic_cast<CVideoPlayerList*>(document->GetVideoPlayerList());
    }
    if (m_clips == nullptr) {
        if (status != nullptr)
            *status = StoreLastAudioError(E_POINTER);
        return;
    }
    ReadOptions();
}

CVideoEngine::~CVideoEngine() {
    TearDown();
}

void CVideoEngine::ReadOptions() {
    CAudConfig& config = GetAudConfig();
    config.UseConfigFolder();
    const std::int32_t noFreewheel = 0;
    config.Transfer(false, kVideoSection, u"FreewheelVideo", CIniFile::kInt, &m_freewheel,
                    &noFreewheel);
    const std::uint32_t defaultWait = 1000;
    config.Transfer(false, kVideoSection, u"StateTransitionWaitTimeMs", CIniFile::kUInt,
                    &m_stateWaitMs, &defaultWait);
    if (m_stateWaitMs < kShortestStateWaitMs)
        m_stateWaitMs = kShortestStateWaitMs;
    const std::int32_t dynamic = 1;
    config.Transfer(false, kVideoSection, u"UseDynamicSources", CIniFile::kInt, &m_dynamicSources,
                    &dynamic);
}

HRESULT CVideoEngine::Build(std::int32_t keepAllStreams) {
    (void)keepAllStreams;
    if ((m_flags & kBuildIncomplete) != 0) {
        const HRESULT hr = TearDown();
        if (FAILED(hr))
            return hr;
    }
    if (!m_hasGraph) {
        // The argument 1 counts blank clips too, so a list of placeholders alone is not taken for
        // an empty one.
        if (m_clips == nullptr || m_clips->GetCount(1) == 0)
            return 1;
        // Playing video needs a media graph that decodes the clips; this
        // program has none yet, so a list with clips cannot be played.
        return StoreLastAudioError(E_NOTIMPL);
    }
    return S_OK;
}

HRESULT CVideoEngine::TearDown() {
    // Having nothing built counts as success, so the destructor and Build can call this without
    // asking first.
    if (!m_hasGraph || (m_flags & kBuilt) == 0)
        return S_OK;
    if (m_clips == nullptr || m_state != 0)
        return StoreLastAudioError(E_UNEXPECTED);
    m_cuePosition = 0;
    m_flags &= ~(kBuildIncomplete | kBuilt);
    return S_OK;
}
