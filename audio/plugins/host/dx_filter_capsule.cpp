/*
 * Drives one hosted filter through a graph the capsule owns: PutInput sends samples to the input
 * pins and GetOutput collects what the sink pins received. Streams wider than stereo travel as a
 * chain of stereo float samples, parked in m_pairs between the two calls; PutMultichannel spreads
 * them over the pins and GetMultichannel folds the results back into the same samples. CreateGraph
 * has to succeed before samples can flow, and format changes go through a disconnect and
 * reconnect. The counters m_bytesIn, m_bytesOut and m_pending measure how far output lags input,
 * so that GetOutput can make up the missing length with silence.
 */
#include "audio/plugins/host/dx_filter_capsule.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "audio/graph/audio_error_report.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "interfaces/mfx_filters.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// Copies the timing and marks of `from` onto `to`.
void CopySampleMarks(IMediaSample* from, IMediaSample* to) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    // A source without a time leaves the target's own time as it was.
    if (SUCCEEDED(from->GetTime(&start, &end)))
        to->SetTime(&start, &end);
    // These queries answer S_OK or S_FALSE, and both pass SUCCEEDED, so the test has to be against
    // S_OK itself.
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
    // The chain flag lives on CAudMediaSample rather than on IMediaSample, so it is carried over
    // only when both samples turn out to be of that class.
    CAudMediaSample* a = CAudMediaSample::FromSample(from);
    CAudMediaSample* b = CAudMediaSample::FromSample(to);
    if (a && b)
        b->SetChainFlag(a->GetChainFlag());
}

// A sample that is not a CAudMediaSample counts as having the flag clear, so PutInput treats it as
// carrying no tail mark.
BOOL ChainFlagOf(IMediaSample* sample) {
    CAudMediaSample* s = CAudMediaSample::FromSample(sample);
    return s ? s->GetChainFlag() : FALSE;
}

}  // namespace

void* CDxFilterCapsule::operator new(std::size_t size) {
    return ::operator new(size);
}

void CDxFilterCapsule::operator delete(void* p) noexcept {
    ::operator delete(p);
}

CDxFilterCapsule::CDxFilterCapsule() = default;

// The graph is owned through a raw pointer and deleted here. m_pairs holds a counted reference in
// each filled slot, so the vector's own destruction would not release them.
CDxFilterCapsule::~CDxFilterCapsule() {
    delete m_graph;
    m_graph = nullptr;
    ReleasePairs();
}

// ---- names, state, rate and sizes -------------------------------------------

HRESULT CDxFilterCapsule::SetName(const WCHAR* name) {
    if (!name)
        return ReportAudioErrorIfFailed(E_POINTER);
    m_name = name;
    return S_OK;
}

HRESULT CDxFilterCapsule::GetName(CString* name) {
    if (!name)
        return ReportAudioErrorIfFailed(E_POINTER);
    *name = m_name;
    return S_OK;
}

HRESULT CDxFilterCapsule::Stop() {
    return ReportAudioErrorIfFailed(m_graph ? m_graph->Stop() : E_FAIL);
}

// A successful pause starts the byte accounting afresh. PutInput therefore counts a sample only
// after any restart, and RestartForDiscontinuity saves m_pending around its call. A failed pause
// leaves the counters alone, and a success code other than S_OK is passed on unchanged.
HRESULT CDxFilterCapsule::Pause() {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    const HRESULT hr = m_graph->Pause();
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_pending = 0;
    return hr;
}

HRESULT CDxFilterCapsule::Run() {
    return ReportAudioErrorIfFailed(m_graph ? m_graph->Run() : E_FAIL);
}

// Without a graph the capsule reports itself stopped instead of failing.
HRESULT CDxFilterCapsule::GetState(std::uint32_t* state) {
    if (!state)
        return E_POINTER;
    *state = m_graph ? static_cast<std::uint32_t>(m_graph->GetState()) : kStopped;
    return S_OK;
}

HRESULT CDxFilterCapsule::GetSampleRate(std::uint32_t* rate) {
    if (!rate)
        return ReportAudioErrorIfFailed(E_POINTER);
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    *rate = static_cast<std::uint32_t>(m_graph->SampleRate());
    return S_OK;
}

// Second half of a format change: restores the connections when the caller saw them before the
// change. Outputs keep their recorded channel counts. If either side refuses, everything is
// disconnected, so a half-connected graph is not left behind.
HRESULT CDxFilterCapsule::ReconnectIfWas(bool wasConnected) {
    if (!wasConnected)
        return S_OK;
    HRESULT hr = ConnectInputs();
    if (SUCCEEDED(hr))
        hr = ConnectOutputs(true);
    if (FAILED(hr))
        m_graph->DisconnectAll();
    return hr;
}

HRESULT CDxFilterCapsule::SetSampleRate(std::uint32_t rate) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    // The upper bound keeps the casts to a signed 32-bit rate below from turning negative; zero is
    // refused as well.
    if (rate < 1 || rate > 0x7FFFFFFFu)
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    if (static_cast<std::int32_t>(rate) == m_graph->SampleRate())
        return S_OK;
    // Noted before the change, so the decision to reconnect does not depend on what the change
    // itself does to the connections.
    const bool was = IsConnected();
    HRESULT hr = m_graph->SetSampleRate(static_cast<std::int32_t>(rate));
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    return ReportAudioErrorIfFailed(ReconnectIfWas(was));
}

// Either pointer may be null when the caller wants just one of the two sizes.
HRESULT CDxFilterCapsule::GetBlockSizes(std::uint32_t* frames, std::uint32_t* maxFrames) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    if (frames)
        *frames = static_cast<std::uint32_t>(m_graph->BlockFrames());
    if (maxFrames)
        *maxFrames = static_cast<std::uint32_t>(m_graph->MaxFrames());
    return S_OK;
}

HRESULT CDxFilterCapsule::SetBlockSizes(std::uint32_t frames, std::uint32_t maxFrames) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    // Both sizes have to match for the call to be a no-op; a change in one alone still goes
    // through the graph and the reconnect.
    if (static_cast<std::int32_t>(frames) == m_graph->BlockFrames() &&
        static_cast<std::int32_t>(maxFrames) == m_graph->MaxFrames())
        return S_OK;
    const bool was = IsConnected();
    HRESULT hr = m_graph->SetBlockSizes(static_cast<std::int32_t>(frames),
                                        static_cast<std::int32_t>(maxFrames));
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    return ReportAudioErrorIfFailed(ReconnectIfWas(was));
}

// ---- streams ----------------------------------------------------------------

HRESULT CDxFilterCapsule::GetInputCount(std::uint32_t* count) {
    if (!count)
        return ReportAudioErrorIfFailed(E_POINTER);
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    *count = static_cast<std::uint32_t>(m_graph->GetInputCount());
    return S_OK;
}

HRESULT CDxFilterCapsule::GetOutputCount(std::uint32_t* count) {
    if (!count)
        return ReportAudioErrorIfFailed(E_POINTER);
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    *count = static_cast<std::uint32_t>(m_graph->GetOutputCount());
    return S_OK;
}

// A stream's id is simply its index, so the four id and index methods only check the range and
// copy the number. With two inputs the valid ids are 0 and 1.
HRESULT CDxFilterCapsule::GetInputId(std::uint32_t index, std::int32_t* id) {
    if (!id || !m_graph || index >= static_cast<std::uint32_t>(m_graph->GetInputCount()))
        return E_INVALIDARG;
    *id = static_cast<std::int32_t>(index);
    return S_OK;
}

HRESULT CDxFilterCapsule::GetInputIndex(std::int32_t id, std::uint32_t* index) {
    if (!index || !m_graph || id < 0 || id >= m_graph->GetInputCount())
        return E_INVALIDARG;
    *index = static_cast<std::uint32_t>(id);
    return S_OK;
}

HRESULT CDxFilterCapsule::GetOutputId(std::uint32_t index, std::int32_t* id) {
    if (!id || !m_graph || index >= static_cast<std::uint32_t>(m_graph->GetOutputCount()))
        return E_INVALIDARG;
    *id = static_cast<std::int32_t>(index);
    return S_OK;
}

HRESULT CDxFilterCapsule::GetOutputIndex(std::int32_t id, std::uint32_t* index) {
    if (!index || !m_graph || id < 0 || id >= m_graph->GetOutputCount())
        return E_INVALIDARG;
    *index = static_cast<std::uint32_t>(id);
    return S_OK;
}

// Streams follow the pins of the hosted filter, so adding or removing one by hand fails whatever
// the argument.
HRESULT CDxFilterCapsule::AddInputStream(std::int32_t*) {
    return ReportAudioErrorIfFailed(E_FAIL);
}
HRESULT CDxFilterCapsule::RemoveInputStream(std::int32_t) {
    return ReportAudioErrorIfFailed(E_FAIL);
}
HRESULT CDxFilterCapsule::AddOutputStream(std::int32_t*) {
    return ReportAudioErrorIfFailed(E_FAIL);
}
HRESULT CDxFilterCapsule::RemoveOutputStream(std::int32_t) {
    return ReportAudioErrorIfFailed(E_FAIL);
}

// Lends a pointer into the pin's own record: callers read and write the live state, must not free
// it, and must not keep it beyond the pin. The record is the one place where a stream's channel
// count and enabled flag are kept.
HRESULT CDxFilterCapsule::InputRecord(std::uint32_t index, DxStreamRecord** record) {
    if (!m_graph || !m_graph->Source())
        return E_FAIL;
    CDxNullSourcePin* pin = m_graph->Source()->Pin(static_cast<int>(index));
    if (!pin || index >= static_cast<std::uint32_t>(m_graph->GetInputCount()))
        return E_INVALIDARG;
    *record = &pin->record;
    return S_OK;
}

HRESULT CDxFilterCapsule::OutputRecord(std::uint32_t index, DxStreamRecord** record) {
    if (!m_graph || !m_graph->Sink())
        return E_FAIL;
    CDxBufRendererPin* pin = m_graph->Sink()->Pin(static_cast<int>(index));
    if (!pin || index >= static_cast<std::uint32_t>(m_graph->GetOutputCount()))
        return E_INVALIDARG;
    *record = &pin->record;
    return S_OK;
}

HRESULT CDxFilterCapsule::GetInputChannels(std::uint32_t index, std::uint32_t* channels) {
    if (!channels)
        return ReportAudioErrorIfFailed(E_POINTER);
    // With a linker the pins carry only one instance's channels each, so the width of the whole
    // stream comes from the surround configuration. Otherwise the pin's record is the answer.
    if (HostedLinker() && m_surround) {
        *channels = m_surround->GetChannelCount();
        return S_OK;
    }
    DxStreamRecord* record = nullptr;
    const HRESULT hr = InputRecord(index, &record);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    *channels = static_cast<std::uint32_t>(record->channels);
    return S_OK;
}

HRESULT CDxFilterCapsule::GetOutputChannels(std::uint32_t index, std::uint32_t* channels) {
    if (!channels)
        return ReportAudioErrorIfFailed(E_POINTER);
    if (HostedLinker() && m_surround) {
        *channels = m_surround->GetChannelCount();
        return S_OK;
    }
    DxStreamRecord* record = nullptr;
    const HRESULT hr = OutputRecord(index, &record);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    *channels = static_cast<std::uint32_t>(record->channels);
    return S_OK;
}

// Empties the slots but keeps the vector's size, because PutInput reads the size to tell whether
// the stream is wider than stereo.
void CDxFilterCapsule::ReleasePairs() {
    for (IMediaSample*& s : m_pairs) {
        if (s)
            s->Release();
        s = nullptr;
    }
}

// One slot per stereo pair, rounded up: 6 channels need 3 slots, 5 also need 3, and 2 need 1. The
// addition is done in size_t so that a huge count cannot wrap to zero. Samples still held are
// released first, since assign would drop the pointers without releasing them.
void CDxFilterCapsule::ResizePairs(std::uint32_t channels) {
    ReleasePairs();
    m_pairs.assign((static_cast<std::size_t>(channels) + 1) / 2, nullptr);
}

// A new count rebuilds every connection: the pair vector is sized for it,
// inputs connect first, then the outputs (with the input count unless
// keeping theirs); a running graph runs again afterwards.
HRESULT CDxFilterCapsule::ChangeChannels(DxStreamRecord* record, bool pinConnected,
                                         std::uint32_t pairChannels, std::uint32_t channels,
                                         bool keepOutputs) {
    const auto wanted = static_cast<std::int32_t>(channels);
    if (wanted == record->channels && pinConnected)
        return S_OK;
    // Read before disconnecting, so that the graph is started again at the end only if it was
    // running when the change began.
    const FILTER_STATE state = m_graph->GetState();
    m_graph->DisconnectAll();
    ResizePairs(pairChannels);
    // Has to be stored before ConnectInputs, which takes the channel count for every input from
    // the record of input 0 when no linker is hosted.
    record->channels = wanted;
    HRESULT hr = ConnectInputs();
    if (SUCCEEDED(hr))
        hr = ConnectOutputs(keepOutputs);
    if (FAILED(hr)) {
        m_graph->DisconnectAll();
        return ReportAudioErrorIfFailed(hr);
    }
    if (state == State_Running) {
        // A graph is taken through pause before it runs. The graph is called directly here, so the
        // byte counters are not reset by this restart.
        if (FAILED(hr = m_graph->Pause()) || FAILED(hr = m_graph->Run()))
            return ReportAudioErrorIfFailed(hr);
    }
    return S_OK;
}

HRESULT CDxFilterCapsule::SetInputChannels(std::uint32_t index, std::uint32_t channels) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    DxStreamRecord* record = nullptr;
    const HRESULT hr = InputRecord(index, &record);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    std::uint32_t effective = channels;
    if (HostedLinker()) {
        std::uint32_t instances = 0;
        // A linker that has no instances yet has nothing to connect; S_FALSE tells the caller that
        // the count was not applied.
        if (SUCCEEDED(HostedLinker()->GetInstanceCount(&instances)) && instances == 0)
            return S_FALSE;
        const std::int32_t perInstance = LinkerChannels();
        if (perInstance <= 0)
            return ReportAudioErrorIfFailed(E_FAIL);
        // The pin gets the width of one instance, while the pair vector is still sized for the
        // whole stream. With 6 channels over stereo instances the record says 2 and m_pairs has 3
        // slots.
        effective = static_cast<std::uint32_t>(perInstance);
    }
    const bool connected = m_graph->Source()->Pin(static_cast<int>(index))->IsConnected();
    // Passing false makes the outputs follow the new input width, with a mono or stereo fallback
    // for an output that refuses it.
    return ChangeChannels(record, connected, channels, effective, false);
}

HRESULT CDxFilterCapsule::SetOutputChannels(std::uint32_t index, std::uint32_t channels) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    DxStreamRecord* record = nullptr;
    const HRESULT hr = OutputRecord(index, &record);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    std::uint32_t effective = channels;
    if (HostedLinker()) {
        const std::int32_t perInstance = LinkerChannels();
        if (perInstance <= 0)
            return ReportAudioErrorIfFailed(E_FAIL);
        effective = static_cast<std::uint32_t>(perInstance);
    }
    const bool connected = m_graph->Sink()->Pin(static_cast<int>(index))->IsConnected();
    // Passing true keeps each output's recorded count, among them the one just asked for, and a
    // refusal by the filter fails the call instead of falling back to another width.
    return ChangeChannels(record, connected, channels, effective, true);
}

HRESULT CDxFilterCapsule::IsInputDisabled(std::uint32_t index) {
    DxStreamRecord* record = nullptr;
    const HRESULT hr = InputRecord(index, &record);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    // S_OK means that the input is enabled and S_FALSE that it is switched off; the same holds for
    // outputs below.
    return record->enabled == 0 ? S_FALSE : S_OK;
}

HRESULT CDxFilterCapsule::IsOutputDisabled(std::uint32_t index) {
    DxStreamRecord* record = nullptr;
    const HRESULT hr = OutputRecord(index, &record);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    return record->enabled == 0 ? S_FALSE : S_OK;
}

// Only the flag changes. The pin stays connected, and the delivery code skips it while the flag is
// clear, so the graph need not stop.
HRESULT CDxFilterCapsule::EnableInput(std::uint32_t index, std::uint32_t enabled) {
    DxStreamRecord* record = nullptr;
    const HRESULT hr = InputRecord(index, &record);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    record->enabled = enabled ? 1 : 0;
    return S_OK;
}

// Unlike an input, an output is really connected or disconnected, which requires a stopped graph.
// Without a hosted filter the call succeeds and records nothing.
HRESULT CDxFilterCapsule::EnableOutput(std::uint32_t index, std::uint32_t enabled) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    ComPtr<IBaseFilter> filter;
    if (FAILED(m_graph->GetFilter(filter.GetAddressOf())) || !filter)
        return S_OK;
    DxStreamRecord* record = nullptr;
    HRESULT hr = OutputRecord(index, &record);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    const std::int32_t flag = enabled ? 1 : 0;
    if (flag == record->enabled)
        return S_OK;
    record->enabled = flag;
    const FILTER_STATE state = m_graph->GetState();
    // Pins refuse to disconnect while their filter is active, so the graph stops first. It runs
    // again at the end only if it was running before; a paused graph stays stopped.
    m_graph->Stop();
    if (!flag) {
        ComPtr<IPin> out;
        out.Attach(m_graph->GetFilterPin(PINDIR_OUTPUT, static_cast<int>(index)));
        if (out)
            m_graph->Builder()->Disconnect(out.Get());
        // A graph's Disconnect breaks one end only, so the filter's output pin and the sink's
        // input pin are each disconnected.
        m_graph->Builder()->Disconnect(m_graph->Sink()->Pin(static_cast<int>(index)));
    } else {
        if (FAILED(hr = ConnectInputs()))
            return ReportAudioErrorIfFailed(hr);
        std::int32_t with = 0;
        if (FAILED(hr = ConnectOutput(index, InputChannelCount(), true, &with)))
            return ReportAudioErrorIfFailed(hr);
        // The record takes the width that was actually agreed, which may be the fallback rather
        // than the input count that was offered.
        record->channels = with;
    }
    if (state == State_Running) {
        if (FAILED(hr = m_graph->Pause()) || FAILED(hr = m_graph->Run()))
            return ReportAudioErrorIfFailed(hr);
    }
    return S_OK;
}

HRESULT CDxFilterCapsule::SetSurroundConfig(CSurroundConfig* config) {
    if (!config)
        return ReportAudioErrorIfFailed(E_POINTER);
    m_surround = config;
    // The mask is pushed to both ends of the graph, source and sink, so that they describe the
    // same speakers. When no graph exists yet, CreateGraph does this once it has made one.
    const std::uint32_t mask = ChannelMask();
    if (m_graph) {
        m_graph->Source()->channelMask = mask;
        m_graph->Sink()->channelMask = mask;
    }
    return S_OK;
}

// Zero stands for no known layout, either because no configuration is set or because it could not
// supply a mask.
std::uint32_t CDxFilterCapsule::ChannelMask() const {
    std::uint32_t mask = 0;
    if (m_surround && FAILED(m_surround->GetChannelMask(&mask)))
        mask = 0;
    return mask;
}

// ---- connecting ---------------------------------------------------------------

std::int32_t CDxFilterCapsule::LinkerChannels() const {
    std::uint32_t n = 0;
    IPluginLinker* linker = HostedLinker();
    if (!linker || FAILED(linker->GetChannelsPerInstance(&n)))
        return 0;
    return static_cast<std::int32_t>(n);
}

// Asks the surround configuration for the stream channel that plays a speaker bit. ChannelOfBit
// differs in that it derives a place from the mask alone. The result is -1 for a zero bit, a
// missing configuration or a speaker it does not know.
std::int32_t CDxFilterCapsule::SurroundChannelOfBit(std::uint32_t bit) const {
    std::uint32_t channel = 0;
    if (bit == 0 || !m_surround ||
        FAILED(m_surround->GetSpeakerChannel(ChannelMaskToSpeakerIndex(bit, 0), &channel)))
        return -1;
    return static_cast<std::int32_t>(channel);
}

// Width offered to every input pin: one instance's channels with a linker, else what input 0 has
// recorded, else stereo when there is no such input.
std::int32_t CDxFilterCapsule::InputChannelCount() {
    if (HostedLinker())
        return LinkerChannels();
    DxStreamRecord* record = nullptr;
    return SUCCEEDED(InputRecord(0, &record)) ? record->channels : 2;
}

// Needs a graph; callers check for one beforehand.
HRESULT CDxFilterCapsule::ConnectInputs() {
    CMediaType type;
    HRESULT hr = m_graph->BuildAudioMediaType(&type, InputChannelCount(), ChannelMask());
    if (FAILED(hr))
        return hr;
    return m_graph->ConnectInputs(&type);
}

// Tries one output at the given width and, if allowed, once more at another: mono falls back to
// stereo, and any other count falls back to mono. So 1 is retried as 2, and 6 as 1. connectedWith
// is written only on success.
HRESULT CDxFilterCapsule::ConnectOutput(std::uint32_t index, std::int32_t channels, bool retry,
                                        std::int32_t* connectedWith) {
    ComPtr<IPin> out;
    // GetFilterPin hands over a reference, so it is attached rather than copied; copying would add
    // a second one that nobody releases.
    out.Attach(m_graph->GetFilterPin(PINDIR_OUTPUT, static_cast<int>(index)));
    CDxBufRendererPin* in = m_graph->Sink()->Pin(static_cast<int>(index));
    if (!out || !in)
        return E_INVALIDARG;
    CMediaType type;
    HRESULT hr = m_graph->BuildAudioMediaType(&type, channels, ChannelMask());
    if (SUCCEEDED(hr))
        hr = m_graph->Builder()->ConnectDirect(out.Get(), in, &type);
    if (FAILED(hr) && retry) {
        channels = channels == 1 ? 2 : 1;
        CMediaType other;
        hr = m_graph->BuildAudioMediaType(&other, channels, ChannelMask());
        if (SUCCEEDED(hr))
            hr = m_graph->Builder()->ConnectDirect(out.Get(), in, &other);
    }
    if (SUCCEEDED(hr))
        *connectedWith = channels;
    return hr;
}

// Connects the enabled outputs that are not connected yet. With keepCounts the recorded widths are
// binding and the first refusal ends the call. Without it each pin is offered the input width with
// a fallback, and a pin that refuses both is left out while the others go on.
HRESULT CDxFilterCapsule::ConnectOutputs(bool keepCounts) {
    const std::int32_t inputChannels = InputChannelCount();
    const int outputs = m_graph->GetOutputCount();
    for (int o = 0; o < outputs; ++o) {
        CDxBufRendererPin* sink = m_graph->Sink()->Pin(o);
        if (!sink || !sink->record.enabled || sink->IsConnected())
            continue;
        const std::int32_t c = keepCounts ? sink->record.channels : inputChannels;
        std::int32_t with = 0;
        const HRESULT hr = ConnectOutput(static_cast<std::uint32_t>(o), c, !keepCounts, &with);
        if (FAILED(hr)) {
            if (keepCounts)
                return hr;
            continue;
        }
        // Storing the agreed width matters to GetMultichannel, which divides the pin's data by
        // this count to find the number of frames.
        sink->record.channels = with;
    }
    // Set once the loop is through, and read back by IsConnected. It describes the graph as a
    // whole, not a particular pin.
    m_graph->connected = 1;
    return S_OK;
}

// ---- capsule operations -------------------------------------------------------

HRESULT CDxFilterCapsule::CreateGraph() {
    if (m_graph)
        return ReportAudioErrorIfFailed(E_UNEXPECTED);
    // The mutex is made together with the graph because PutInput and RestartGraph lock it after
    // testing m_graph alone: a graph must not exist without it.
    m_lock.reset(new (std::nothrow) std::mutex);
    auto* graph = new (std::nothrow) CDxFilterGraph;
    if (!m_lock || !graph) {
        delete graph;
        m_lock.reset();
        return ReportAudioErrorIfFailed(E_OUTOFMEMORY);
    }
    const HRESULT hr = graph->Init();
    if (FAILED(hr)) {
        delete graph;
        return ReportAudioErrorIfFailed(hr);
    }
    // Published only after Init has succeeded, so the other methods can take a non-null m_graph as
    // a ready one.
    m_graph = graph;
    if (m_surround) {
        m_graph->Source()->channelMask = ChannelMask();
        m_graph->Sink()->channelMask = ChannelMask();
    }
    return S_OK;
}

HRESULT CDxFilterCapsule::SetFilter(IBaseFilter* filter) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    return ReportAudioErrorIfFailed(m_graph->SetFilter(filter));
}

HRESULT CDxFilterCapsule::GetFilter(IBaseFilter** filter) {
    if (!filter)
        return ReportAudioErrorIfFailed(E_POINTER);
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    const HRESULT hr = m_graph->GetFilter(filter);
    // The graph's E_INVALIDARG is turned into E_POINTER here; other results pass through
    // unchanged.
    return ReportAudioErrorIfFailed(hr == E_INVALIDARG ? E_POINTER : hr);
}

// Lends the linker without a reference: the caller must not release it or keep it past a change of
// filter. S_FALSE with a null result means that there is no filter or that the filter is not a
// linker.
HRESULT CDxFilterCapsule::GetLinker(IPluginLinker** linker) {
    if (!linker)
        return E_INVALIDARG;
    *linker = nullptr;
    if (!m_graph)
        return E_FAIL;
    ComPtr<IBaseFilter> filter;
    if (m_graph->GetFilter(filter.GetAddressOf()) != S_OK || !filter)
        return S_FALSE;
    IPluginLinker* found = nullptr;
    if (FAILED(filter->QueryInterface(platform::com::uuidof<IPluginLinker>(),
                                      reinterpret_cast<void**>(&found))) ||
        !found)
        return S_FALSE;
    // The linker is a face of the filter, which the graph holds.
    found->Release();
    *linker = found;
    return S_OK;
}

// Setting the allocator already in use changes nothing. A different one leaves the graph
// disconnected, and the caller has to call Reconnect before samples can flow again.
HRESULT CDxFilterCapsule::SetAllocator(IMemAllocator* allocator) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_UNEXPECTED);
    ComPtr<IMemAllocator> current;
    m_graph->GetAllocator(current.GetAddressOf());
    if (current.Get() == allocator)
        return S_OK;
    // Holds the new allocator through the disconnect, so that it cannot disappear if a connection
    // had the last reference to it.
    ComPtr<IMemAllocator> keep(allocator);
    m_graph->DisconnectAll();
    m_graph->SetAllocator(allocator);
    return S_OK;
}

HRESULT CDxFilterCapsule::GetAllocator(IMemAllocator** allocator) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_UNEXPECTED);
    if (!allocator)
        return ReportAudioErrorIfFailed(E_POINTER);
    *allocator = nullptr;
    m_graph->GetAllocator(allocator);
    return S_OK;
}

HRESULT CDxFilterCapsule::ReconfigureAllocator(LONG largestBuffer, LONG limit) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_UNEXPECTED);
    ComPtr<IMemAllocator> allocator;
    m_graph->GetAllocator(allocator.GetAddressOf());
    ComPtr<IAudMemAllocator> pool;
    if (!allocator || FAILED(allocator.As(&pool)) || !pool)
        return ReportAudioErrorIfFailed(E_POINTER);
    const bool was = IsConnected();
    // The order matters: the connections go first, then the pool's memory is freed, then the new
    // limits are set, and only then are the pins connected again. Each step runs only if the one
    // before succeeded, so a failure after the disconnect leaves the graph disconnected.
    HRESULT hr = m_graph->DisconnectAll();
    if (SUCCEEDED(hr))
        hr = pool->FreePool();
    if (SUCCEEDED(hr))
        hr = pool->SetLargestBuffer(largestBuffer);
    if (SUCCEEDED(hr))
        hr = pool->ResetRequests(limit);
    if (SUCCEEDED(hr))
        hr = ReconnectIfWas(was);
    return ReportAudioErrorIfFailed(hr);
}

HRESULT CDxFilterCapsule::Reconnect() {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_UNEXPECTED);
    HRESULT hr = ConnectInputs();
    if (SUCCEEDED(hr))
        hr = ConnectOutputs(true);
    return ReportAudioErrorIfFailed(hr);
}

HRESULT CDxFilterCapsule::Disconnect() {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_UNEXPECTED);
    return ReportAudioErrorIfFailed(m_graph->DisconnectAll());
}

bool CDxFilterCapsule::IsConnected() const {
    return m_graph && m_graph->connected != 0;
}

HRESULT CDxFilterCapsule::RestartGraph(std::int64_t value) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    // The lock is not recursive and PutInput takes it too. Stop, Pause and Run may be called below
    // because they do not lock.
    std::lock_guard<std::mutex> guard(*m_lock);
    ComPtr<IBaseFilter> filter;
    HRESULT hr = m_graph->GetFilter(filter.GetAddressOf());
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    ComPtr<IMfxSoftSynth> synth;
    // The soft synth interface is optional: a filter without it is restarted just the same,
    // without the position calls.
    if (FAILED(filter->QueryInterface(uuidof<IMfxSoftSynth>(),
                                      platform::com::ppvArg(synth.GetAddressOf()))))
        synth.Reset();
    // Stop, Pause and Run report their own failures, so their results are returned here without a
    // second report.
    if (FAILED(hr = Stop()))
        return hr;
    // The synth's transport takes 32-bit positions.
    const auto position = static_cast<std::int32_t>(value);
    if (synth && FAILED(hr = synth->OnStop(position)))
        return ReportAudioErrorIfFailed(hr);
    if (FAILED(hr = Pause()))
        return hr;
    if (synth && FAILED(hr = synth->OnStart(position)))
        return ReportAudioErrorIfFailed(hr);
    return Run();
}

// ---- processing -----------------------------------------------------------------

HRESULT CDxFilterCapsule::RestartForDiscontinuity() {
    ComPtr<IMemAllocator> allocator;
    m_graph->GetAllocator(allocator.GetAddressOf());
    ComPtr<IAudMemAllocator> pool;
    if (allocator && FAILED(allocator.As(&pool)))
        pool.Reset();
    // The hold spans the whole restart and is lifted on failure as well, since the single exit
    // below passes through SetHold(FALSE).
    if (pool)
        pool->SetHold(TRUE);
    // Pause clears m_pending, yet the silence still owed belongs to the caller's stream and has to
    // survive the restart. The two byte counters do start again from zero.
    const std::int32_t pending = m_pending;
    HRESULT hr = m_graph->Stop();
    if (SUCCEEDED(hr))
        hr = Pause();
    if (SUCCEEDED(hr))
        hr = m_graph->Run();
    m_pending = pending;
    if (pool)
        pool->SetHold(FALSE);
    return hr;
}

HRESULT CDxFilterCapsule::PutInput(std::uint32_t index, IMediaSample* sample) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    std::lock_guard<std::mutex> guard(*m_lock);
    if (!sample)
        return ReportAudioErrorIfFailed(E_POINTER);
    // Input 0 opens a new round, and output left over from the previous round is dropped. Callers
    // with several inputs therefore have to put index 0 first, or it would discard results that
    // the others had already produced.
    if (index == 0)
        m_graph->ClearOutputQueues();
    // Remembered for the GetOutput that follows, which uses it once to work out how much audio is
    // still owed.
    m_tailFlag = ChainFlagOf(sample);

    HRESULT hr = S_OK;
    // Equal counters mean that the filter has returned as much as it took, so a break in the
    // stream then needs no restart.
    if (sample->IsDiscontinuity() == S_OK && m_bytesIn != m_bytesOut) {
        if (FAILED(hr = RestartForDiscontinuity()))
            return ReportAudioErrorIfFailed(hr);
    }
    if (m_graph->GetState() == State_Stopped) {
        if (FAILED(hr = Pause()) || FAILED(hr = m_graph->Run()))
            return ReportAudioErrorIfFailed(hr);
    }
    // Comes after both possible restarts, because Pause would reset the count. For a chained
    // stream only the head sample is counted, and GetOutput likewise counts only the head pair, so
    // the two totals can be compared.
    m_bytesIn += sample->GetActualDataLength();

    // More than one slot means more than two channels. The chain supplies the slots from 1 on, and
    // the sample itself takes slot 0.
    if (m_pairs.size() > 1) {
        ComPtr<IPolyMediaSample> poly;
        std::uint32_t fetched = static_cast<std::uint32_t>(m_pairs.size() - 1);
        if (SUCCEEDED(sample->QueryInterface(uuidof<IPolyMediaSample>(),
                                             platform::com::ppvArg(poly.GetAddressOf()))) &&
            poly) {
            // Slots still filled from an earlier round are released before GetChain overwrites
            // them.
            ReleasePairs();
            if (SUCCEEDED(poly->GetChain(m_pairs.data() + 1, &fetched)) && fetched > 0) {
                // The caller keeps its own reference, so the slot needs one for ReleasePairs to
                // give back.
                sample->AddRef();
                m_pairs[0] = sample;
                return ReportAudioErrorIfFailed(PutMultichannel(index));
            }
            // Without a usable chain the sample goes to its pin like plain stereo. Anything
            // GetChain may have left in the slots is released.
            ReleasePairs();
        }
    }

    CDxNullSourcePin* pin = index < static_cast<std::uint32_t>(m_graph->GetInputCount())
                                ? m_graph->Source()->Pin(static_cast<int>(index))
                                : nullptr;
    if (!pin)
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    // Data for a switched-off input is swallowed and reported as success.
    if (!pin->record.enabled)
        return S_OK;
    if (!pin->IsConnected())
        return ReportAudioErrorIfFailed(VFW_E_NOT_CONNECTED);
    return ReportAudioErrorIfFailed(pin->Deliver(sample));
}

std::uint32_t CDxFilterCapsule::BitOfChannel(std::uint32_t channel) const {
    std::uint32_t speaker = 0;
    if (!m_surround || FAILED(m_surround->GetChannelSpeaker(channel, &speaker)))
        return 0;
    return SpeakerIndexToChannelMask(speaker);
}

// Place of a speaker among those in the mask, found by counting the mask bits below it. With mask
// 0x3F and bit 0x8 the bits below are 0x7, giving place 3. The bit itself is not checked against
// the mask; a zero bit gives -1.
std::int32_t CDxFilterCapsule::ChannelOfBit(std::uint32_t bit) const {
    if (bit == 0)
        return -1;
    const std::uint32_t below = ChannelMask() & (bit - 1);
    return static_cast<std::int32_t>(std::popcount(below));
}

// Turns the stereo pairs in m_pairs into one interleaved buffer per input pin and delivers them.
// It needs slot 0 filled, which PutInput sees to before calling.
HRESULT CDxFilterCapsule::PutMultichannel(std::uint32_t index) {
    (void)index;
    IPluginLinker* linker = HostedLinker();
    std::uint32_t streamChannels = 0;
    if (FAILED(GetInputChannels(0, &streamChannels)))
        streamChannels = 0;
    const auto total = static_cast<std::int32_t>(streamChannels);
    const std::int32_t perPin = InputChannelCount();
    ComPtr<IMemAllocator> allocator;
    m_graph->GetAllocator(allocator.GetAddressOf());
    if (!allocator)
        return E_POINTER;
    // A pair holds two 4-byte floats per frame, hence the 8: 4096 bytes are 512 frames. The head
    // pair sets the length for all pins.
    const LONG frames = m_pairs[0]->GetActualDataLength() / 8;
    if (frames <= 0 || perPin <= 0)
        return S_OK;

    const int pins = m_graph->GetInputCount();
    // The vector only grows and is reused from call to call. It is resized before data() is taken
    // below, because a resize may move the elements.
    if (m_pinBuffers.size() < static_cast<std::size_t>(pins))
        m_pinBuffers.resize(static_cast<std::size_t>(pins), nullptr);
    // Every buffer is released on the way out, delivered or not.
    struct Release {
        std::vector<IMediaSample*>& list;
        ~Release() {
            for (IMediaSample*& b : list) {
                if (b)
                    b->Release();
                b = nullptr;
            }
        }
    } release{m_pinBuffers};
    IMediaSample** buffers = m_pinBuffers.data();
    // For 512 frames and 6 channels per pin this is 512 * 6 * 4 = 12288 bytes.
    const LONG bytes = frames * perPin * 4;
    for (int p = 0; p < pins; ++p) {
        HRESULT hr = allocator->GetBuffer(&buffers[p], nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        if (buffers[p]->GetSize() < bytes)
            return E_FAIL;
        buffers[p]->SetActualDataLength(bytes);
        // Starts each pin buffer as silence, so slots that no channel maps to, and frames a short
        // pair does not reach, do not carry data from an earlier use.
        ZeroFillMediaSample(buffers[p], FALSE);
        CopySampleMarks(m_pairs[0], buffers[p]);
    }
    if (pins == 0)
        return S_OK;

    // Without a linker, channels land on pin 0 at their place among the mask's speakers (a
    // place past the pin's width has nowhere to go); with one, on the instance and slot the
    // linker assigns to the channel's speaker.
    for (std::size_t e = 0; e < m_pairs.size(); ++e) {
        IMediaSample* pair = m_pairs[e];
        if (!pair)
            continue;
        BYTE* src = nullptr;
        if (FAILED(pair->GetPointer(&src)) || !src)
            continue;
        // A pair shorter than the head fills only its own frames; a longer one is cut to the pin
        // buffer's length.
        const LONG pairFrames = std::min<LONG>(frames, pair->GetActualDataLength() / 8);
        for (int k = 0; k < 2; ++k) {
            const auto c = static_cast<std::int32_t>(2 * e) + k;
            // Pair e carries channels 2e and 2e + 1. With 5 channels the third pair's second half
            // would be channel 5, which does not exist, so it is skipped.
            if (c >= total)
                continue;
            const std::uint32_t bit = BitOfChannel(static_cast<std::uint32_t>(c));
            int p = 0;
            std::int32_t d = 0;
            if (linker) {
                std::uint32_t instance = 0;
                std::int32_t second = 0;
                if (linker->FindChannelInstance(bit, &instance, &second) != S_OK || bit == 0)
                    continue;
                p = static_cast<int>(instance);
                d = second != 0 ? 1 : 0;
            } else {
                // A channel without a speaker bit, or whose place lies outside the pin, falls back
                // to its own number. Without a surround configuration every bit is 0, so the
                // channels simply keep their order.
                d = ChannelOfBit(bit);
                if (d < 0 || d >= perPin)
                    d = c;
            }
            // This check covers both routes and must come before buffers[p] is touched, since the
            // linker's instance number may exceed the pins present.
            if (d >= perPin || p >= pins)
                continue;
            BYTE* dest = nullptr;  // reading the pointer lays down the pending silence
            if (FAILED(buffers[p]->GetPointer(&dest)) || !dest)
                return E_FAIL;
            const auto* s = reinterpret_cast<const float*>(src) + k;
            auto* t = reinterpret_cast<float*>(dest) + d;
            // The source steps by 2 floats and the target by the pin's width. For slot 3 of a
            // 6-channel pin, frame 10 lands on float 10 * 6 + 3 = 63.
            for (LONG f = 0; f < pairFrames; ++f)
                t[f * perPin] = s[f * 2];
        }
        // The pair has been read and will carry the output later, so the input is cleared from it;
        // a channel the filter does not produce then comes out silent instead of repeating the
        // input.
        ZeroFillMediaSample(pair, FALSE);
    }

    for (int p = 0; p < pins; ++p) {
        std::int32_t bypassed = 0;
        if (linker && linker->GetInstanceBypass(static_cast<std::uint32_t>(p), &bypassed) == S_OK &&
            bypassed) {
            // The instance is skipped: its channels reach the output as they came in.
            CDxBufRendererPin* sink = m_graph->Sink()->Pin(p);
            if (!sink)
                return E_INVALIDARG;
            // Handing the buffer straight to the sink pin lets GetMultichannel collect it like a
            // processed one.
            const HRESULT hr = sink->Receive(buffers[p]);
            if (FAILED(hr))
                return hr;
            continue;
        }
        CDxNullSourcePin* pin = m_graph->Source()->Pin(p);
        if (!pin)
            return E_INVALIDARG;
        if (!pin->record.enabled)
            continue;
        const HRESULT hr = pin->Deliver(buffers[p]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Reverse of PutMultichannel: takes the sink pins' buffers and writes their channels into the
// pairs that PutInput parked. Once the index is accepted, the pairs are released on every way out,
// so they serve one call per PutInput.
HRESULT CDxFilterCapsule::GetMultichannel(std::uint32_t index, IMediaSample** sample) {
    DxStreamRecord* record = nullptr;
    HRESULT hr = OutputRecord(index, &record);
    if (FAILED(hr))
        return hr;
    IPluginLinker* linker = HostedLinker();
    std::uint32_t streamChannels = 0;
    GetOutputChannels(index, &streamChannels);
    const auto total = static_cast<std::int32_t>(streamChannels);
    const std::int32_t perPin = linker ? LinkerChannels() : record->channels;
    // Without a linker the output is one pin's; with one, every instance's pin adds its
    // channels.
    const int first = linker ? 0 : static_cast<int>(index);
    const int last = linker ? m_graph->GetOutputCount() : static_cast<int>(index) + 1;
    bool any = false;
    for (int p = first; p < last && perPin > 0; ++p) {
        CDxBufRendererPin* pin = m_graph->Sink()->Pin(p);
        if (!pin || !pin->record.enabled)
            continue;
        IMediaSample* taken = nullptr;
        if (FAILED(hr = pin->TakeSample(&taken))) {
            ReleasePairs();
            return hr;
        }
        // Without a parked head pair there is nowhere to write, so the buffer is dropped, and its
        // reference with it.
        if (!taken || m_pairs.empty() || !m_pairs[0]) {
            if (taken)
                taken->Release();
            continue;
        }
        any = true;
        // The inverse of the sizing on the input side: 12288 bytes at 6 channels give 512 frames
        // again.
        const LONG frames = taken->GetActualDataLength() / (perPin * 4);
        BYTE* src = nullptr;
        taken->GetPointer(&src);
        const BOOL silent = IsZeroFilled(taken, FALSE);
        for (std::int32_t k = 0; src && k < perPin; ++k) {
            std::int32_t c = -1;
            if (linker) {
                std::uint32_t bit = 0;
                if (linker->GetInstanceChannel(static_cast<std::uint32_t>(p), k, &bit) != S_OK)
                    continue;
                c = SurroundChannelOfBit(bit);
                if (c < 0)
                    continue;
            } else {
                c = ChannelOfBit(BitOfChannel(static_cast<std::uint32_t>(k)));
                if (c < 0 || c >= perPin)
                    c = k;
            }
            // Channel c lives in pair c / 2, and c % 2 picks the half: channel 3 is the right half
            // of pair 1. Channels beyond the stream or the pair vector are left out.
            if (c >= total || static_cast<std::size_t>(c / 2) >= m_pairs.size())
                continue;
            IMediaSample* pair = m_pairs[static_cast<std::size_t>(c / 2)];
            if (!pair)
                continue;
            // Never past the pair buffer: a longer pin buffer is refused.
            if (frames * 8 > pair->GetSize()) {
                taken->Release();
                ReleasePairs();
                return E_FAIL;
            }
            pair->SetActualDataLength(frames * 8);
            CopySampleMarks(taken, pair);
            if (silent) {
                ZeroFillMediaSample(pair, FALSE);
                continue;
            }
            BYTE* d = nullptr;
            if (FAILED(pair->GetPointer(&d)) || !d)
                continue;
            // The other half of the pair is written by its own channel; a
            // pair without one keeps silence there.
            auto* t = reinterpret_cast<float*>(d) + (c % 2);
            const auto* s = reinterpret_cast<const float*>(src) + k;
            for (LONG f = 0; f < frames; ++f)
                t[f * 2] = s[f * perPin];
        }
        taken->Release();
    }
    if (any) {
        if (*sample)
            (*sample)->Release();
        // The head pair is the very sample PutInput was given and fetched the chain from. The
        // caller's reference is added before ReleasePairs gives up the slot's own. The sample
        // passed in may be that same head; the slot's reference keeps it alive while the caller's
        // old one is released.
        m_pairs[0]->AddRef();
        *sample = m_pairs[0];
        ReleasePairs();
        return S_OK;
    }
    ReleasePairs();
    return S_FALSE;
}

// sample works both ways: it must be null or hold a reference on entry, because it is read and may
// be released here. S_FALSE means that there is neither output nor silence to give.
HRESULT CDxFilterCapsule::GetOutput(std::uint32_t index, IMediaSample** sample) {
    if (!m_graph)
        return ReportAudioErrorIfFailed(E_FAIL);
    if (!sample)
        return ReportAudioErrorIfFailed(E_POINTER);
    std::uint32_t channels = 0;
    HRESULT hr = GetOutputChannels(index, &channels);
    // GetOutputChannels has already reported the failure.
    if (FAILED(hr))
        return hr;

    const bool linked = HostedLinker() != nullptr;
    // Plain stereo or mono is taken from the sink pin as it is. A linker forces the gathering
    // route even for two channels, since these may come from several instances.
    if (channels <= 2 && !linked) {
        CDxBufRendererPin* pin = m_graph->Sink()->Pin(static_cast<int>(index));
        if (!pin)
            return ReportAudioErrorIfFailed(E_INVALIDARG);
        hr = pin->record.enabled ? pin->TakeSample(sample) : S_FALSE;
    } else {
        hr = GetMultichannel(index, sample);
    }
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);

    const LONG n = *sample ? (*sample)->GetActualDataLength() : 0;
    // An empty sample counts as no output, even when the result was S_OK.
    const bool output = hr == S_OK && n > 0;
    if (output)
        m_bytesOut += n;

    // The tail mark is used up by this call, so a later call without new input does not compute
    // the debt again.
    const std::int32_t tail = m_tailFlag;
    m_tailFlag = 0;
    if (tail) {
        // Subtracting as unsigned keeps the difference right when a 32-bit count wraps: 0x80000010
        // less 0x7FFFFFF0 gives 32. With 10000 bytes in and 8192 out, 1808 are pending; a filter
        // that returned more than it took owes nothing.
        const auto diff = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_bytesIn) -
                                                    static_cast<std::uint32_t>(m_bytesOut));
        m_pending = diff > 0 ? diff : 0;
    }

    if (!output) {
        if (m_pending <= 0) {
            if (*sample)
                (*sample)->Release();
            *sample = nullptr;
            return S_FALSE;
        }
        // The plain route needs a fresh buffer to carry the silence, while a chained stream can
        // only reuse a sample the caller passed in.
        if (channels <= 2 && !linked) {
            ComPtr<IMemAllocator> allocator;
            m_graph->GetAllocator(allocator.GetAddressOf());
            if (!allocator) {
                if (*sample)
                    (*sample)->Release();
                *sample = nullptr;
                return S_FALSE;
            }
            if (*sample) {
                (*sample)->Release();
                *sample = nullptr;
            }
            if (FAILED(hr = allocator->GetBuffer(sample, nullptr, nullptr, 0)))
                return ReportAudioErrorIfFailed(hr);
        } else if (!*sample) {
            return S_FALSE;
        }
        // One buffer at a time: 10000 pending bytes with 4096-byte buffers take three calls, of
        // 4096, 4096 and 1808 bytes.
        const LONG length = std::min<LONG>(m_pending, (*sample)->GetSize());
        (*sample)->SetActualDataLength(length);
        ZeroFillMediaSample(*sample, TRUE);
        m_pending -= length;
        hr = S_OK;
    } else {
        // Real output without a tail mark shows that the stream goes on, so silence still owed
        // from an earlier tail is dropped.
        if (!tail)
            m_pending = 0;
        if (m_pending != 0) {
            // Silence goes only into the room left behind the data. With 3000 bytes in a 4096-byte
            // buffer and 1808 pending, 1096 are added and 712 wait for the next call.
            const LONG extra = std::min<LONG>(m_pending, (*sample)->GetSize() - n);
            if (extra > 0) {
                BYTE* p = nullptr;
                if (SUCCEEDED((*sample)->GetPointer(&p)) && p)
                    std::memset(p + n, 0, static_cast<std::size_t>(extra));
                (*sample)->SetActualDataLength(n + extra);
                m_pending -= extra;
            }
        }
    }
    // Passes the tail mark of the input on to the output, and clears any older mark on a reused
    // sample.
    if (*sample)
        SetMediaSampleChainFlag(*sample, tail ? TRUE : FALSE);
    return hr;
}
