#include "audio/graph/audio_source.h"

#include <new>

#include "audio/data/last_audio_error.h"
#include "audio/graph/topology_manager.h"
#include "foundation/threads/seq_edit_guard.h"

void CDiskReader::RequestRelocate(std::int32_t shift, std::int32_t position) {
    relocationRequested = 1;
    relocationHasPosition = position != NO_RELOCATE ? 1 : 0;
    if (busy) {
        // The running pass picks the move up when it ends.
        relocationShift += shift;
        relocationPosition = position;
        return;
    }
    if (position != NO_RELOCATE) {
        readPosition = position - shift + blockSize;
        nextWindowEnd -= windowEnd;
        windowEnd = 0;
    } else {
        readPosition = olderReadPosition - shift;
        windowEnd += shift;
    }
}

CAudioSource::CAudioSource(CTopologyManager* topology) : m_topology(topology) {}

CAudioSource::~CAudioSource() = default;

HRESULT CAudioSource::Create(CTopologyManager* topology, CAudioSource** source) {
    if (!source || !topology) {
        SetLastAudioError(E_POINTER);
        return E_POINTER;
    }
    CAudioSource* made = new (std::nothrow) CAudioSource(topology);
    if (!made) {
        SetLastAudioError(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    *source = made;
    return S_OK;
}

HRESULT CAudioSource::Seek(std::int32_t position) {
    m_topology->EnterLock();
    m_renderPosition.store(position);
    m_discontinuity.store(TRUE);
    m_topology->LeaveLock();
    return S_OK;
}

HRESULT CAudioSource::GetState(BOOL* playing) {
    if (!playing)
        return E_POINTER;
    *playing = m_playing.load();
    return S_OK;
}

void CAudioSource::SetState(BOOL playing) {
    const BOOL value = playing ? TRUE : FALSE;
    if (m_playing.exchange(value) == value)
        return;
    m_streamedSinceStart.store(0);
    m_diskReader.busy = 0;
    m_discontinuity.store(value);
}

void CAudioSource::UpdateLead() {
    std::int32_t expected = 1;
    const bool requested = m_leadUpdateRequest.compare_exchange_strong(expected, 0);
    if (m_topology->GetEditDepth() > 0 && !requested)
        return;
    IRenderEngine* engine = GetGuardRenderEngine();
    const std::int32_t engineTime = engine ? engine->GetEngineTime() : 0;
    const std::int32_t lead = m_streamedTotal.load() - engineTime;
    if (lead >= 0)
        m_lead.store(lead);
}

HRESULT CAudioSource::RenderAudioRound(BOOL /*input*/, std::int32_t frames) {
    const bool realTime = m_topology->IsRealTime();
    if (realTime && !m_topology->TryLockForRound()) {
        // An edit holds the graph: the devices get silence this round.
        m_silentRounds.fetch_add(1);
        return S_OK;
    }
    if (frames > 0) {
        m_renderPosition.fetch_add(frames);
        m_streamedTotal.fetch_add(frames);
        m_streamedSinceStart.fetch_add(frames);
    }
    UpdateLead();
    m_discontinuity.store(FALSE);
    m_renderedRounds.fetch_add(1);
    if (realTime)
        m_topology->UnlockAfterRound();
    return S_OK;
}

HRESULT CAudioSource::PutInput(std::uint32_t /*index*/, IMediaSample* /*sample*/) {
    // The source has no inputs.
    return E_NOTIMPL;
}

HRESULT CAudioSource::GetOutput(std::uint32_t /*index*/, IMediaSample** sample) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    return S_FALSE;
}
