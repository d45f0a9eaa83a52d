/*
 * Sets up and steers the audio source: it owns the streams, passes transport calls to the base
 * processor and keeps the disk read-ahead supplied. A stream's place in m_streams is also its
 * output index in CAudioProcessor, so code that starts from an output id asks the base for the
 * index and then picks the stream. Pause gives the track meters their format and clock, Run fixes
 * their buffers and Stop releases them. StartStreaming places the render position, disk reader and
 * track streams on one position and primes the devices; later reads go through DoDiskWork. Edits
 * of the stream list hold a topology edit guard, and Seek takes the topology lock itself.
 */
#include "audio/graph/audio_source.h"

#include "audio/graph/loop_remix_stream.h"

#include <algorithm>
#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/last_audio_error.h"
#include "interfaces/audio_bus.h"
#include "interfaces/topology_edit_guard.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/nodes/media_types.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/vu_meter_server.h"
#include "foundation/threads/seq_edit_guard.h"

CAudioSource::CAudioSource(CTopologyManager* topology) : m_topology(topology) {}

CAudioSource::~CAudioSource() = default;

HRESULT CAudioSource::Create(CTopologyManager* topology, CAudioSource** source) {
    if (!source) {
        SetLastAudioError(E_POINTER);
        return E_POINTER;
    }
    *source = nullptr;
    if (!topology) {
        SetLastAudioError(E_INVALIDARG);
        return E_INVALIDARG;
    }
    CAudioSource* made = new (std::nothrow) CAudioSource(topology);
    if (!made) {
        SetLastAudioError(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    // A topology document of another class, or none, gives null here and creation still succeeds.
    // Stop, Pause and Run then return E_UNEXPECTED until SetDocument supplies a document.
    auto* document = dynamic_cast<CAudDocument*>(topology->GetDocument());
    made->m_document.store(document);
    made->m_diskReader.SetDocument(document);
    *source = made;
    return S_OK;
}

HRESULT CAudioSource::SetDocument(CAudDocument* document) {
    if (document == nullptr)
        return E_UNEXPECTED;
    // Setting the current document again changes nothing, so the streams keep their cached tracks.
    if (document == m_document.load())
        return S_OK;
    for (auto& stream : m_streams) {
        if (stream->GetKind() == 0)
            static_cast<CTrackStream*>(stream.get())->ForgetTrack();
    }
    if (document->GetTopology() != static_cast<ITopologyManager*>(m_topology))
        return E_UNEXPECTED;
    m_document.store(document);
    m_diskReader.SetDocument(document);
    ComputeEndTime();
    return S_OK;
}

// Callers cast an unsigned output index to this type; one too large for it turns negative and is
// refused here with the other bad indexes.
CBaseAudioStream* CAudioSource::GetStream(std::int32_t index) const {
    if (index < 0 || index >= GetStreamCount())
        return nullptr;
    return m_streams[std::size_t(index)].get();
}

// Looks at track streams only, so a loop remix stream with the same id is passed over.
// GetOutputIdForTrack, by contrast, accepts either kind. With duplicate ids the first stream wins.
std::int32_t CAudioSource::FindTrackStream(std::int32_t trackId) const {
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i]->GetKind() == 0 && m_streams[i]->GetTrackId() == trackId)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t CAudioSource::ComputeEndTime() {
    // Starting from 0 makes a source without usable tracks end at 0. With tracks ending at 1000
    // and 5000, the second archived, the result is 1000. Loop remix streams do not count.
    std::int32_t end = 0;
    for (auto& stream : m_streams) {
        if (stream->GetKind() != 0)
            continue;
        CAudTrack* track = static_cast<CTrackStream*>(stream.get())->GetTrack();
        if (track != nullptr && !track->IsArchived())
            end = std::max(end, track->GetEndTime());
    }
    m_endTime.store(end);
    return end;
}

HRESULT CAudioSource::AddStream(std::int32_t kind, std::int32_t trackId, std::int32_t* streamId) {
    if (kind != 0 && kind != 1) {
        SetLastAudioError(E_INVALIDARG);
        return E_INVALIDARG;
    }
    CTopologyEditGuard guard(m_topology, TOPO_EDIT_DEFAULT);
    // The stream constructors report failure through this variable. It stays S_OK when the
    // allocation itself fails, which is why the null pointer is tested first.
    HRESULT made = S_OK;
    std::unique_ptr<CBaseAudioStream> stream;
    if (kind == 0)
        stream.reset(new (std::nothrow) CTrackStream(this, trackId, &made));
    else
        stream.reset(new (std::nothrow) CLoopRemixStream(this, trackId, &made));
    if (!stream) {
        SetLastAudioError(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    if (FAILED(made)) {
        SetLastAudioError(made);
        return made;
    }
    // The stream goes to the back of the list to match the output added next. Position and output
    // index must stay equal, because GetTargetBusId, RemoveOutputStream and EnableOutput use the
    // one as the other.
    m_streams.push_back(std::move(stream));
    std::int32_t id = 0;
    // The base is named explicitly because this class's own AddOutputStream only returns
    // E_NOTIMPL; outputs are added through AddStream.
    HRESULT hr = CAudioProcessor::AddOutputStream(&id);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    if (streamId)
        *streamId = id;
    // The stream of track 2047 starts with its output off. IsRenderPending leaves the same track
    // out of its end test, even when it is enabled later.
    if (trackId == 2047)
        EnableOutput(static_cast<std::uint32_t>(m_streams.size() - 1), 0);
    ComputeEndTime();
    return S_OK;
}

// Returns the output id of the first stream of either kind with this track id. A null out pointer
// and an unknown track both give E_INVALIDARG, and neither is left in the last audio error word.
HRESULT CAudioSource::GetOutputIdForTrack(std::int32_t trackId, std::int32_t* id) {
    if (!id)
        return E_INVALIDARG;
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i]->GetTrackId() == trackId)
            return CAudioProcessor::GetOutputId(static_cast<std::uint32_t>(i), id);
    }
    return E_INVALIDARG;
}

// Goes from output id to index, stream and bus. The failure codes differ: the base's own code for
// an unknown id, E_UNEXPECTED for an index without a stream.
HRESULT CAudioSource::GetTargetBusId(std::int32_t id, std::int32_t* busId) {
    if (!busId)
        return E_INVALIDARG;
    std::uint32_t index = 0;
    HRESULT hr = CAudioProcessor::GetOutputIndex(id, &index);
    if (FAILED(hr))
        return hr;
    CBaseAudioStream* stream = GetStream(static_cast<std::int32_t>(index));
    if (stream == nullptr)
        return E_UNEXPECTED;
    IAudioBus* bus = stream->GetTarget();
    if (bus == nullptr)
        return E_FAIL;  // the track has no bus
    *busId = bus->GetId();
    return S_OK;
}

// An unknown id or a track stream is ignored and still gives S_OK. The stream's flag is set
// directly because EnableOutput passes its value on to track streams only.
HRESULT CAudioSource::SetLoopStreamMuted(std::int32_t id, BOOL muted) {
    std::uint32_t index = 0;
    if (SUCCEEDED(CAudioProcessor::GetOutputIndex(id, &index))) {
        CBaseAudioStream* stream = GetStream(static_cast<std::int32_t>(index));
        if (stream != nullptr && stream->GetKind() == 1)
            stream->SetEnabled(muted ? 0 : 1);
    }
    return S_OK;
}

HRESULT CAudioSource::Resync() {
    // Entering and leaving the edit guard is all that happens here; the source's own fields are
    // not touched.
    CTopologyEditGuard guard(m_topology, TOPO_EDIT_DEFAULT);
    return S_OK;
}

HRESULT CAudioSource::SetPreroll(BOOL on, std::int64_t length) {
    IRenderEngine* engine = GetGuardRenderEngine();
    m_prerollOn.store(on ? TRUE : FALSE);
    if (on) {
        // Pre-roll is rounded up to whole engine blocks: a length of 1000 with blocks of 512
        // becomes 1024, with an excess of 24. Without an engine or a block size the length is kept
        // as given and the excess is 0.
        const std::int64_t block = engine != nullptr ? engine->GetEngineBlockSize() : 0;
        const std::int64_t rounded =
            block > 0 ? (std::max<std::int64_t>(length, 0) + block - 1) / block * block : length;
        m_prerollLength.store(rounded);
        m_prerollExcess.store(rounded - length);
        return S_OK;
    }
    const std::int64_t block = engine != nullptr ? engine->GetEngineBlockSize() : 0;
    // True when rendering stands exactly one block past the pre-roll origin. Seeking to the
    // position it already has moves no clock, but puts every stream on that position and raises
    // the discontinuity flag.
    if (m_prerollOrigin.load() + block == m_renderPosition.load()) {
        Seek(m_renderPosition.load());
        if (engine != nullptr)
            engine->NotifyPrerollOff();
    }
    m_prerollExcess.store(0);
    return S_OK;
}

// Both out values are written even when the answer is false, with -1 when there is no engine. A
// range whose end is not after its start, such as 0 to 0, is no loop.
bool CAudioSource::IsLooping(std::int32_t* loopStart, std::int32_t* loopEnd) const {
    std::int32_t start = -1;
    std::int32_t end = -1;
    IRenderEngine* engine = GetGuardRenderEngine();
    bool scrubbing = false;
    if (engine != nullptr) {
        engine->GetEngineLoopRange(&start, &end);
        scrubbing = engine->IsScrubbing() != 0;
    }
    if (loopStart)
        *loopStart = start;
    if (loopEnd)
        *loopEnd = end;
    return m_playing.load() && !scrubbing && start != -1 && end > start;
}

// The bus's first output id is looked up in the topology's connections. A stream without a bus, or
// whose bus has no such output or connection, becomes inactive, and IsRenderPending then skips it.
void CAudioSource::UpdateActiveStreams() {
    for (auto& stream : m_streams) {
        bool active = false;
        if (IAudioBus* bus = stream->GetTarget()) {
            std::int32_t output = 0;
            std::int32_t node = 0;
            std::int32_t other = 0;
            auto* processor = dynamic_cast<IAudioProcessor*>(bus);
            active = processor != nullptr && SUCCEEDED(processor->GetOutputId(0, &output)) &&
                     SUCCEEDED(m_topology->GetConnection(bus->GetId(), output, &node, &other));
        }
        stream->SetActive(active);
    }
}

// Undoes what Pause and Run set up: the fixed buffer goes first, then the levels, then the clock.
// Streams that are disabled at this moment are skipped.
void CAudioSource::ReleaseMeters() {
    for (auto& stream : m_streams) {
        CVUMeterServer* meter = stream->GetKind() == 0 && stream->IsEnabled()
                                    ? static_cast<CTrackStream*>(stream.get())->GetMeter()
                                    : nullptr;
        if (meter != nullptr && meter->IsActive()) {
            meter->SetFixedBuffer(0);
            meter->Reset();
            meter->SetClock(nullptr);
        }
    }
}

HRESULT CAudioSource::ResetMeterAccumulators() {
    for (auto& stream : m_streams) {
        if (stream->GetKind() != 0)
            continue;
        CVUMeterServer* meter = static_cast<CTrackStream*>(stream.get())->GetMeter();
        if (meter == nullptr)
            continue;
        // The first failure ends the loop, so meters of later streams keep their accumulated
        // levels.
        const HRESULT hr = meter->ResetClientAccumulators();
        if (FAILED(hr)) {
            SetLastAudioError(hr);
            return hr;
        }
    }
    return S_OK;
}

// Goes through the output id, so the base must know the output as well as the stream list.
CVUMeterServer* CAudioSource::GetTrackMeter(std::int32_t trackId) {
    std::int32_t outputId = 0;
    std::uint32_t index = 0;
    if (FAILED(GetOutputIdForTrack(trackId, &outputId)) ||
        FAILED(CAudioProcessor::GetOutputIndex(outputId, &index)))
        return nullptr;
    CBaseAudioStream* stream = GetStream(static_cast<std::int32_t>(index));
    return stream != nullptr ? stream->GetMeter() : nullptr;
}

HRESULT CAudioSource::Stop() {
    if (m_document.load() == nullptr)
        return E_UNEXPECTED;
    // The base's result is kept while the meters are released and the pre-roll length is cleared,
    // so this cleanup happens even when the base fails to stop.
    const HRESULT hr = CAudioProcessor::Stop();
    ReleaseMeters();
    m_prerollLength.store(0);
    return hr;
}

HRESULT CAudioSource::Pause() {
    if (m_document.load() == nullptr)
        return E_UNEXPECTED;
    std::uint32_t state = 0;
    CAudioProcessor::GetState(&state);
    // A node already in this state returns at once, so the meters are not prepared a second time
    // and the prepared count does not grow.
    if (state == 1)
        return S_OK;
    // The meter formats need a usable rate, so a failed query or a rate of 0 falls back to 44100.
    std::uint32_t rate = 44100;
    if (FAILED(CAudioProcessor::GetSampleRate(&rate)) || rate == 0)
        rate = 44100;
    const HRESULT hr = CAudioProcessor::Pause();
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    UpdateActiveStreams();
    m_prepared.fetch_add(1);
    // Each enabled track stream's meter learns the stream's format and
    // joins the render engine's clock.
    HRESULT first = S_OK;
    for (auto& stream : m_streams) {
        if (stream->GetKind() != 0 || !stream->IsEnabled())
            continue;
        CVUMeterServer* meter = static_cast<CTrackStream*>(stream.get())->GetMeter();
        if (meter == nullptr)
            continue;
        CMediaType type;
        const auto channels = static_cast<std::uint16_t>(stream->GetChannels());
        HRESULT made = stream->IsFloat() ? MakeFloatWaveType(&type, channels, rate)
                                         : MakePcm16WaveType(&type, channels, rate);
        if (SUCCEEDED(made))
            made = meter->SetFormat(&type);
        if (SUCCEEDED(made)) {
            GetGraphEngineValues().AttachMeter(meter);
            // An active meter's buffer stays unfixed until Run fixes it.
            if (meter->IsActive())
                made = meter->SetFixedBuffer(0);
        }
        // Only the first failure is kept, and the remaining meters are still prepared. The node
        // itself is already paused by then.
        if (FAILED(made) && SUCCEEDED(first))
            first = made;
    }
    if (FAILED(first))
        SetLastAudioError(first);
    return first;
}

HRESULT CAudioSource::Run() {
    if (m_document.load() == nullptr) {
        SetLastAudioError(E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    for (auto& stream : m_streams) {
        CVUMeterServer* meter = stream->GetKind() == 0 && stream->IsEnabled()
                                    ? static_cast<CTrackStream*>(stream.get())->GetMeter()
                                    : nullptr;
        if (meter != nullptr && meter->IsActive()) {
            // Buffers are fixed before the base starts running. A failure here returns early, so
            // the node does not run, though meters handled earlier keep their fixed buffers.
            const HRESULT hr = meter->SetFixedBuffer(1);
            if (FAILED(hr)) {
                SetLastAudioError(hr);
                return hr;
            }
        }
    }
    return CAudioProcessor::Run();
}

HRESULT CAudioSource::SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) {
    HRESULT hr = CAudioProcessor::SetBlockSizes(blockSize, secondBlock);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    // The scratch size is set on the class, not on a stream, so it covers all track streams at
    // once. It is left alone when the base refuses the sizes.
    hr = CTrackStream::SetScratchSize(static_cast<std::int32_t>(blockSize),
                                      static_cast<std::int32_t>(secondBlock));
    return hr;
}

HRESULT CAudioSource::RemoveOutputStream(std::int32_t id) {
    std::uint32_t index = 0;
    // The index must be found before anything is removed, since the id is needed for the lookup
    // and again for the base call at the end.
    HRESULT hr = CAudioProcessor::GetOutputIndex(id, &index);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    if (index >= m_streams.size()) {
        SetLastAudioError(E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    CTopologyEditGuard guard(m_topology, TOPO_EDIT_DEFAULT);
    // Later streams move down one place: removing index 1 of four turns 2 and 3 into 1 and 2. The
    // base must drop its output under the same guard, so that both lists agree again. The end time
    // is recomputed because the removed track may have been the longest.
    m_streams.erase(m_streams.begin() + static_cast<std::ptrdiff_t>(index));
    ComputeEndTime();
    return CAudioProcessor::RemoveOutputStream(id);
}

HRESULT CAudioSource::SetOutputChannels(std::uint32_t index, std::uint32_t channels) {
    const HRESULT hr = CAudioProcessor::SetOutputChannels(index, channels);
    // The stream follows only a change the base accepted. Pause reads this count for the meter's
    // format.
    if (SUCCEEDED(hr) && index < m_streams.size())
        m_streams[index]->SetChannels(static_cast<std::int32_t>(channels));
    return hr;
}

HRESULT CAudioSource::EnableOutput(std::uint32_t index, std::uint32_t enabled) {
    const HRESULT hr = CAudioProcessor::EnableOutput(index, enabled);
    // Loop remix streams keep their own enabled flag here; SetLoopStreamMuted changes it.
    if (SUCCEEDED(hr) && index < m_streams.size() && m_streams[index]->GetKind() == 0)
        m_streams[index]->SetEnabled(enabled ? 1 : 0);
    return hr;
}

HRESULT CAudioSource::StartStreaming() {
    IRenderEngine* engine = GetGuardRenderEngine();
    const std::int32_t block =
        engine != nullptr ? static_cast<std::int32_t>(engine->GetEngineBlockSize()) : 0;
    const bool scrubbing = engine != nullptr && engine->IsScrubbing() != 0;
    m_renderFailed.store(false);
    m_carried.store(0);
    if (m_prerollOn.load()) {
        const std::int32_t origin = m_renderPosition.load();
        m_prerollOrigin.store(origin);
        m_startNoticePending.store(false);
        // With an origin of 48000 and a pre-roll of 1024, rendering starts at 46976. An origin
        // near the start of the song can make the position negative.
        m_renderPosition.store(origin - static_cast<std::int32_t>(m_prerollLength.load()));
    }
    if (m_startSink.load() == nullptr && (engine == nullptr || !engine->HasStartListener())) {
        // Nobody waits to hear that playback started: play at once from
        // the moved-back position.
        m_prerollOn.store(FALSE);
        m_prerollClosing.store(false);
    }
    // While the playing flag is off, the devices are primed without touching the disk reader or
    // the streams' positions.
    if (!m_playing.load())
        return Prime();
    const std::int32_t at = m_renderPosition.load();
    CDiskReader& reader = m_diskReader;
    // Scrubbing puts the read position and both window marks on the start position. Normal
    // playback reads one block ahead, for example from 48512 for a start at 48000 with blocks of
    // 512, and clears the marks.
    if (scrubbing) {
        reader.readPosition.store(at);
        reader.windowEnd.store(at);
        reader.nextWindowEnd.store(at);
    } else {
        reader.readPosition.store(at + block);
        reader.windowEnd.store(0);
        reader.nextWindowEnd.store(0);
    }
    for (auto& stream : m_streams) {
        if (stream->GetKind() == 0) {
            auto* track = static_cast<CTrackStream*>(stream.get());
            track->ResetReadCursor(at);
            track->SetPosition(at);
        }
    }
    // The counters and the cache are cleared before the first read below, so that nothing from an
    // earlier run mixes with the new data.
    m_streamedSinceStart.store(0);
    reader.pendingReads.store(0);
    reader.busy.store(0);
    reader.loopWrapped.store(0);
    reader.late.store(0);
    ResetDiskBufferPool();
    // Two passes run with a generation swap between them, so reading has gone ahead twice before
    // the devices are primed. A failed read returns without priming.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            SwapDiskCacheGeneration();
        reader.pendingReads.fetch_add(1);
        const HRESULT hr = reader.ReadAhead(true);
        if (FAILED(hr))
            return hr;
    }
    m_lastScrubRate.store(1.0);
    // The streamed total begins at the song position, while streamed-since-start begins at 0.
    m_streamedTotal.store(at);
    return Prime();
}

HRESULT CAudioSource::AttachDocument(IAudioDocument* document) {
    auto* project = dynamic_cast<CAudDocument*>(document);
    // Null or a document of another class is accepted without effect, whereas SetDocument refuses
    // null.
    if (project == nullptr || project == m_document.load())
        return S_OK;
    return SetDocument(project);
}

BOOL CAudioSource::HasPendingDiskReads() {
    const CDiskReader& reader = m_diskReader;
    return reader.pendingReads.load() > 0 || reader.relocationRequested.load() != 0 ? TRUE : FALSE;
}

HRESULT CAudioSource::DoDiskWork() {
    CDiskReader& reader = m_diskReader;
    // A pass that came late asks for one more; the cap keeps a reader that
    // never catches up from holding the thread, which is woken again.
    constexpr int kPassesPerWake = 8;
    for (int pass = 0; pass < kPassesPerWake && HasPendingDiskReads(); ++pass) {
        // Once set, the failure flag makes each call with pending work return E_FAIL until
        // StartStreaming clears it.
        if (m_renderFailed.load())
            return E_FAIL;
        // Read before the pass, because the test after it must know whether the pass began as a
        // relocation.
        const bool relocating = reader.relocationRequested.load() != 0;
        // A relocation that only shifts the window keeps the read position.
        const bool advance = !(relocating && reader.relocationHasPosition.load() == 0);
        HRESULT hr = reader.ReadAhead(advance);
        // If more than one pass has been counted since the relocation was noted, the generations
        // are swapped and one more read fills the new one without advancing. With relocationPass
        // at 5, a passCount of 7 does this and 6 does not.
        if (SUCCEEDED(hr) && relocating &&
            reader.passCount.load() > reader.relocationPass.load() + 1) {
            SwapDiskCacheGeneration();
            hr = reader.ReadAhead(false);
        }
        if (FAILED(hr)) {
            m_renderFailed.store(true);
            SetLastAudioError(hr);
            return E_FAIL;
        }
    }
    return S_OK;
}

BOOL CAudioSource::IsRenderPending(std::int32_t* end, std::int32_t* limit) {
    std::uint32_t state = 0;
    if (FAILED(CAudioProcessor::GetState(&state)) || state != 2)
        return FALSE;
    // With an end time of 1000 and a limit of 1500, both become 1500, and a stream at 1200 gives
    // TRUE with *end at 1200. That is the first stream found short of the end, not necessarily the
    // one furthest behind. When the node is not running, neither out value is written.
    std::int32_t stop = m_endTime.load();
    if (limit != nullptr) {
        stop = std::max(stop, *limit);
        *limit = stop;
    }
    if (end != nullptr)
        *end = stop;
    for (auto& stream : m_streams) {
        if (stream->GetKind() == 0 && stream->IsEnabled() && stream->IsActive() &&
            stream->GetTrackId() != 2047 && stream->GetPosition() < stop) {
            if (end != nullptr)
                *end = stream->GetPosition();
            return TRUE;
        }
    }
    return FALSE;
}

HRESULT CAudioSource::Seek(std::int32_t position) {
    // The lock is taken by hand, so every return path below has to leave it.
    m_topology->EnterLock();
    for (auto& stream : m_streams) {
        const HRESULT hr = stream->SetPosition(position);
        // A failure leaves the render position and the discontinuity flag as they were, but
        // streams earlier in the list have already moved.
        if (FAILED(hr)) {
            SetLastAudioError(hr);
            m_topology->LeaveLock();
            return hr;
        }
    }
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
    // Reduced to TRUE or FALSE so that any nonzero value compares equal to the stored flag. The
    // exchange compares and sets in one step, so when two threads ask for the same change only one
    // of them does the reset.
    const BOOL value = playing ? TRUE : FALSE;
    if (m_playing.exchange(value) == value)
        return;
    m_streamedSinceStart.store(0);
    m_diskReader.busy.store(0);
    m_diskReader.loopWrapped.store(0);
    m_diskReader.late.store(0);
    m_discontinuity.store(value);
}

HRESULT CAudioSource::PutInput(std::uint32_t /*index*/, IMediaSample* /*sample*/) {
    // The source has no inputs.
    return E_NOTIMPL;
}

// The out pointer is nulled even though the call fails, so the caller is not left with a stale
// sample pointer.
HRESULT CAudioSource::GetOutput(std::uint32_t /*index*/, IMediaSample** sample) {
    // Samples leave the source by being pushed; it is never pulled.
    if (sample)
        *sample = nullptr;
    return E_NOTIMPL;
}
