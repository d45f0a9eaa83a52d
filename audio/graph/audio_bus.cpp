/*
 * Joins an inner mixer and, on any kind but an output bus, an optional effects chain into one
 * graph node. The mixer is child 0 and the chain child 1, and most methods find them by that
 * position. Samples enter through PutInput; GetOutput for output 0 pulls the processed result and
 * keeps a clone in m_held, from which the further outputs are then served, so output 0 has to be
 * pulled first in each round. Saving and loading run through one routine whose exchange order is
 * the stored layout. The stream records of the base class hold channel counts, enable state and
 * the per-output words that the small setters change.
 */
#include "audio/graph/audio_bus.h"

#include <atomic>
#include <cstring>
#include <new>

#include "audio/engine/sample_buffers.h"
#include "audio/graph/audio_error_report.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/mixer.h"
#include "audio/graph/surround_config.h"
#include "audio/graph/vector/fast_copy.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/channel_eq.h"
#include "interfaces/fx_chain.h"
#include "interfaces/topology_manager.h"

namespace {

// Carries one element's stamps, flags and length over and copies its data
// (or leaves a silent element's copy as a pending zero fill).
HRESULT CopyElement(IMediaSample* from, IMediaSample* to) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (SUCCEEDED(from->GetTime(&start, &stop)))
        to->SetTime(&start, &stop);
    // The sample interface answers these questions with S_OK or S_FALSE, and both count as
    // success, so the flags are compared with S_OK itself.
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
    const LONG length = from->GetActualDataLength();
    // A fresh sample smaller than the source cannot take its data.
    if (length < 0 || length > to->GetSize())
        return E_FAIL;
    HRESULT hr = to->SetActualDataLength(length);
    if (FAILED(hr))
        return hr;
    if (IsZeroFilled(from, FALSE))
        return ZeroFillMediaSample(to, FALSE);
    // Resolve the source's own pending silence before reading it.
    BYTE* src = nullptr;
    hr = from->GetPointer(&src);
    if (FAILED(hr))
        return hr;
    BYTE* dst = nullptr;
    hr = to->GetPointer(&dst);
    if (FAILED(hr))
        return hr;
    // The count is in 4-byte words: 4096 bytes of data make 1024.
    CopyWords(dst, src, length / 4);
    return S_OK;
}

}  // namespace

// Makes a deep copy: each element of the source's chain is copied into a fresh buffer and the
// copies are chained in the same order. A null source gives a null copy and S_OK. On failure *copy
// stays null; on success the caller owns one reference to the head.
HRESULT CloneMediaSample(IMediaSample* source, IMediaSample** copy) {
    if (!copy)
        return ReportAudioError(E_POINTER);
    *copy = nullptr;
    if (!source)
        return S_OK;
    // The source and the samples it chains, each with a reference.
    std::uint32_t further = 0;
    // A sample without this interface is copied as a chain of one.
    IPolyMediaSample* poly = nullptr;
    if (SUCCEEDED(source->QueryInterface(platform::com::uuidof<IPolyMediaSample>(),
                                         reinterpret_cast<void**>(&poly))) &&
        poly) {
        if (FAILED(poly->GetChain(nullptr, &further)))
            further = 0;
    }
    // The source takes slot 0, so at most 15 chained samples are asked for: with 3 further samples
    // wanted is 3, with 20 it is 15.
    constexpr std::uint32_t kMaxElements = 16;
    IMediaSample* elements[kMaxElements] = {};
    elements[0] = source;
    // The source gets a reference of its own so that the release loop below can treat every
    // element alike.
    source->AddRef();
    std::uint32_t count = 1;
    if (poly && further > 0) {
        std::uint32_t wanted = further < kMaxElements - 1 ? further : kMaxElements - 1;
        if (SUCCEEDED(poly->GetChain(elements + 1, &wanted)))
            count += wanted;
    }
    if (poly)
        poly->Release();

    HRESULT hr = S_OK;
    IMediaSample* head = nullptr;
    for (std::uint32_t i = 0; i < count && SUCCEEDED(hr); ++i) {
        IMediaSample* fresh = nullptr;
        hr = GetSampleBuffer(&fresh, 1, "cloneMediaSample");
        if (FAILED(hr))
            break;
        if (!fresh) {
            hr = E_FAIL;
            break;
        }
        hr = CopyElement(elements[i], fresh);
        // The first copy becomes the head and keeps its reference; each later one is appended to
        // it. The local reference to an appended copy is dropped whether or not the append worked,
        // so the chain has to hold its own.
        if (SUCCEEDED(hr) && head) {
            IPolyMediaSample* chain = nullptr;
            hr = head->QueryInterface(platform::com::uuidof<IPolyMediaSample>(),
                                      reinterpret_cast<void**>(&chain));
            if (SUCCEEDED(hr) && chain) {
                hr = chain->AppendToChain(fresh);
                chain->Release();
            } else if (SUCCEEDED(hr)) {
                hr = E_FAIL;
            }
            fresh->Release();
        } else if (SUCCEEDED(hr)) {
            head = fresh;
        } else {
            fresh->Release();
        }
    }
    if (SUCCEEDED(hr) && head) {
        // A source that is not a CAudMediaSample has no chain flag to carry over, and the copy's
        // is set to FALSE.
        auto* sourceSample = CAudMediaSample::FromSample(source);
        SetMediaSampleChainFlag(head, sourceSample ? sourceSample->GetChainFlag() : FALSE);
    }
    for (std::uint32_t i = 0; i < count; ++i)
        elements[i]->Release();
    // Releasing the head also gives up the copies already chained to it, so a failure halfway
    // hands nothing to the caller.
    if (FAILED(hr)) {
        if (head)
            head->Release();
        return ReportAudioError(hr);
    }
    *copy = head;
    return S_OK;
}

CAudioBus::CAudioBus(std::int32_t id, std::uint32_t kind)
    : m_kind(kind), m_id(id), m_persist(this) {}

IPersistStreamInit* CAudioBus::GetPersistStream() {
    return &m_persist;
}

// Sections 1 and 2 are written; a version-0 section (an empty body of an
// early format) is refused on loading.
CAudioBus::CAudBusPersist::CAudBusPersist(CAudioBus* bus)
    : CZrbPersistObject(persist_ids::kAudioBusAudBusPersist.tag(), 1), m_bus(bus) {}

HRESULT CAudioBus::CAudBusPersist::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    switch (persist_ids::TagVersion(tag)) {
    case 0:
        return ddx->IsWriting() ? S_OK : E_NOTIMPL;
    case 1:
        return ExchangeMain(ddx);
    case 2:
        // ExchangeMain derives a surround word from the channel count when loading; this section,
        // read after it, replaces that with the saved value. A stream holding only section 1 keeps
        // the derived one.
        return ddx->ExchangeBytes(sizeof m_bus->m_surround, &m_bus->m_surround);
    default:
        return E_PERSIST_UNKNOWNVERSION;
    }
}

namespace {

// The IPersistStream face of an inner node's chunk; null for a node that is
// not a graph node.
platform::com::ComPtr<IPersistStream> NodeChunk(IAudioProcessor* node) {
    platform::com::ComPtr<IPersistStream> face;
    auto* graphNode = dynamic_cast<CAudioProcessor*>(node);
    if (graphNode && graphNode->GetPersistStream()) {
        graphNode->GetPersistStream()->QueryInterface(
            platform::com::uuidof<IPersistStream>(),
            platform::com::ppvArg(face.ReleaseAndGetAddressOf()));
    }
    return face;
}

// A nested chunk that no object of this process reads, exchanged as its
// bytes: its 12-byte header (u64 length, header included, then the u32 tag)
// and its body. Loading checks the length against the bytes the stream has
// left before taking any of them.
HRESULT ExchangeOpaqueChunk(CPersistDDX* ddx, std::vector<std::uint8_t>* bytes) {
    constexpr std::uint32_t kHeader = 12;
    // Writing sends the kept bytes out unchanged, header included, because the header was stored
    // with them.
    if (ddx->IsWriting())
        return ddx->ExchangeBytes(static_cast<std::uint32_t>(bytes->size()), bytes->data());
    std::uint8_t header[kHeader] = {};
    HRESULT hr = ddx->ExchangeBytes(kHeader, header);
    if (FAILED(hr))
        return hr;
    std::uint64_t length = 0;
    std::memcpy(&length, header, sizeof length);
    // The length counts its own 12 header bytes, so a smaller value would wrap the unsigned
    // subtraction below. A length of 112 leaves a body of 100.
    if (length < kHeader)
        return STG_E_INVALIDHEADER;
    const std::uint64_t body = length - kHeader;
    IStream* stream = ddx->GetStream();
    CFileStream* file = CFileStream::ExactlyOf(stream);
    std::uint64_t left = 0;
    hr = file ? file->BytesLeft(&left) : persist_io::BytesLeft(stream, &left);
    // The upper limit keeps the later cast of body to 32 bits lossless, and the check against the
    // bytes left stops a corrupt length from causing a huge allocation.
    if (FAILED(hr) || body > left || body > 0x7FFFFFFFu)
        return STG_E_READFAULT;
    // The chunk is gathered in a local vector and swapped in only once complete, so a failed read
    // leaves the caller's bytes as they were.
    std::vector<std::uint8_t> read;
    try {
        read.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(read.data(), header, kHeader);
    if (body > 0 && FAILED(hr = ddx->ExchangeBytes(static_cast<std::uint32_t>(body),
                                                   read.data() + kHeader)))
        return hr;
    bytes->swap(read);
    return S_OK;
}

}  // namespace

// Runs in both directions, so the order of the exchanges is the stored layout: the base node's
// chunk, kind, id, the mixer's chunk, the chain mark and, if that is set, the chain's chunk.
// Moving one of them makes existing projects unreadable.
HRESULT CAudioBus::CAudBusPersist::ExchangeMain(CPersistDDX* ddx) {
    CAudioBus* bus = m_bus;
    const bool loading = !ddx->IsWriting();
    platform::com::ComPtr<IPersistStream> own;
    // The base version is named explicitly: the bus overrides GetPersistStream to return this very
    // object, and an unqualified call would make the chunk nest itself.
    bus->CAudioProcessor::GetPersistStream()->QueryInterface(
        platform::com::uuidof<IPersistStream>(), platform::com::ppvArg(own.ReleaseAndGetAddressOf()));
    if (!own)
        return E_FAIL;
    HRESULT hr = ddx->ExchangeObject(own.Get());
    if (FAILED(hr))
        return hr;
    if (loading) {
        // The base chunk has just restored the output records, so the main output's width is
        // known: 6 channels give 1, while 1 or 2 give 0.
        std::uint32_t channels = 0;
        bus->CAudioProcessor::GetOutputChannels(0, &channels);
        bus->m_surround = channels > 2 ? 1 : 0;
    }
    // Kind and id go through locals, so a kind that fails the range check does not reach the bus.
    std::uint32_t kind = bus->m_kind;
    hr = ddx->ExchangeBytes(sizeof kind, &kind);
    if (FAILED(hr))
        return hr;
    // Each kind indexes one of the topology's three id lists.
    if (kind > kOutputBus)
        return STG_E_DOCFILECORRUPT;
    std::int32_t id = bus->m_id;
    hr = ddx->ExchangeBytes(sizeof id, &id);
    if (FAILED(hr))
        return hr;
    if (loading) {
        bus->m_kind = kind;
        bus->m_id = id;
        // Before the chain reads its effects, which take their container from it.
        if (IBusEffectsChain* queries = bus->GetChainQueries())
            queries->SetBusKind(kind);
    }
    const auto& inner = bus->Children();
    // From here on the bus must already have its inner nodes: loading fills the existing mixer and
    // does not create one.
    auto mixer = NodeChunk(inner.empty() ? nullptr : inner.front());
    if (!mixer)
        return E_UNEXPECTED;
    hr = ddx->ExchangeObject(mixer.Get());
    if (FAILED(hr))
        return hr;
    // Every bus but an output bus writes its effects chain. A bus made while
    // no chain maker was installed has none to write: it says so rather than
    // failing, so that the project around it can still be saved. Such a bus
    // reading a chain keeps the chain's chunk as it was read, unplayed, and
    // writes it back: the project opens, and saving it loses no effect.
    const bool hasChain = inner.size() > 1;
    // When writing, this is the mark to store; when loading, the exchange overwrites it with the
    // stored one. A track bus with no chain but with kept bytes writes 1 and then takes the opaque
    // branch below.
    std::uint32_t hasBin =
        bus->m_kind != kOutputBus && (hasChain || !bus->m_keptChain.empty()) ? 1 : 0;
    hr = ddx->ExchangeBytes(sizeof hasBin, &hasBin);
    if (FAILED(hr))
        return hr;
    if (hasBin && hasChain) {
        auto bin = NodeChunk(inner[1]);
        if (!bin)
            return E_UNEXPECTED;
        hr = ddx->ExchangeObject(bin.Get());
        if (FAILED(hr))
            return hr;
    } else if (hasBin) {
        hr = ExchangeOpaqueChunk(ddx, &bus->m_keptChain);
        if (FAILED(hr))
            return hr;
    } else if (loading) {
        // The stored bus had no chain, so bytes kept from an earlier load must not be written into
        // the next save.
        bus->m_keptChain.clear();
    }
    if (loading) {
        // An output bus keeps no chain, read or kept.
        if (bus->m_kind == kOutputBus)
            bus->m_keptChain.clear();
        // An output bus runs without an effects chain.
        if (bus->m_kind == kOutputBus && inner.size() > 1) {
            // The node in slot 1 need not be the one m_chain owns, since SetInnerNodes accepts
            // foreign nodes. The list is shortened before the owned chain is released, so that no
            // child pointer outlives its node.
            const bool owned = inner[1] == static_cast<IAudioProcessor*>(bus->m_chain.get());
            bus->MutableChildren().resize(1);
            if (owned)
                bus->m_chain.reset();
        }
        // word0 is the pre-fader mark; clearing it makes the main output post-fader whatever the
        // stored record said.
        bus->SetOutputWord(0, &CStreamInfo::word0, 0);
        // The mixer's pins follow its loaded input records.
        if (auto* mixer = dynamic_cast<CMixer*>(bus->Children().front()))
            mixer->CreateMissingInputs();
        // A plug-in that cannot be started is the chain's to report; the rest of
        // the project still opens.
        if (IBusEffectsChain* chain = bus->GetChainQueries())
            chain->CompleteLoad();
    }
    return S_OK;
}

namespace {

std::atomic<BusChainMaker> g_chainMaker{nullptr};

}  // namespace

// Installs the maker for the whole process. Only buses created afterwards use it, and a null maker
// means that new buses get no chain.
void SetBusChainMaker(BusChainMaker maker) {
    g_chainMaker.store(maker);
}

CAudioBus::~CAudioBus() {
    // A grouped control and its automation group hold each other, and both
    // hold the automation document: a bus going while attached leaves its
    // groups first, as a detach does, or the document outlives its project.
    DetachAllControls();
    // The child list holds plain pointers to the nodes owned by m_mixer and m_chain, so it is
    // emptied before they are released.
    MutableChildren().clear();
    m_mixer.reset();
    m_chain.reset();
    DropHeld();
}

// Builds a complete bus: mixer, optional chain, main output, then the project's surround settings.
// Until the final release the unique_ptr owns the bus, so each failing step destroys the partial
// bus and leaves *bus untouched.
HRESULT CAudioBus::Create(CAudioBus** bus, IAudioDocument* document, std::int32_t id,
                          std::uint32_t kind) {
    if (!bus)
        return ReportAudioError(E_POINTER);
    if (kind > kOutputBus)
        return ReportAudioError(E_INVALIDARG);
    CAudioBus* made = new (std::nothrow) CAudioBus(id, kind);
    if (!made)
        return ReportAudioError(E_OUTOFMEMORY);
    std::unique_ptr<CAudioBus> owned(made);
    CMixer* mixer = nullptr;
    HRESULT hr = CMixer::Create(&mixer, document);
    if (FAILED(hr))
        return ReportAudioError(hr);
    owned->m_mixer.reset(mixer);
    std::vector<IAudioProcessor*> inner{mixer};
    const BusChainMaker maker = g_chainMaker.load();
    if (kind != kOutputBus && maker) {
        CAudioProcessor* chain = nullptr;
        hr = maker(document, id, &chain);
        if (FAILED(hr))
            return ReportAudioError(hr);
        owned->m_chain.reset(chain);
        // A maker may succeed and still return no chain; the bus then runs on its mixer alone.
        if (chain)
            inner.push_back(chain);
    }
    // The nodes have to be installed before GetChainQueries is asked, since it looks for the chain
    // among the children.
    owned->SetInnerNodes(inner);
    if (IBusEffectsChain* queries = owned->GetChainQueries())
        queries->SetBusKind(kind);
    // This first output has index 0, the main output, which RemoveOutputStream refuses to remove.
    hr = owned->AddOutputStream(nullptr);
    if (FAILED(hr))
        return ReportAudioError(hr);
    // A new bus follows its project's surround format from the start.
    ITopologyManager* topology = document ? document->GetTopology() : nullptr;
    CSurroundConfig* config = topology ? topology->GetSurroundConfigPtr() : nullptr;
    if (config) {
        hr = owned->ApplySurroundConfig(config);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    *bus = owned.release();
    return S_OK;
}

// Replaces the child list without taking ownership. Position carries meaning: the mixer belongs
// first and the effects chain second.
void CAudioBus::SetInnerNodes(const std::vector<IAudioProcessor*>& nodes) {
    MutableChildren() = nodes;
}

void CAudioBus::DropHeld() {
    if (m_held) {
        m_held->Release();
        m_held = nullptr;
    }
}

// Returns null for an index out of range, which the callers turn into E_INVALIDARG. The pointer
// leads into the output list itself, so it should not be kept across adding or removing an output.
CAudioProcessor::CStreamInfo* CAudioBus::OutputRecord(std::uint32_t output) {
    auto& outputs = MutableOutputs();
    return output < outputs.size() ? &outputs[output] : nullptr;
}

HRESULT CAudioBus::GetChannelCount(std::uint32_t* channels) {
    const HRESULT hr = GetOutputChannels(0, channels);
    return FAILED(hr) ? ReportAudioError(hr) : hr;
}

// Answers S_OK for a nonzero word and S_FALSE for zero. Both pass SUCCEEDED, so callers must
// compare with S_OK to learn the state.
HRESULT CAudioBus::AskOutputWord(std::uint32_t output, std::uint32_t CStreamInfo::*word) {
    const CStreamInfo* record = OutputRecord(output);
    if (!record)
        return E_INVALIDARG;
    return record->*word ? S_OK : S_FALSE;
}

HRESULT CAudioBus::SetOutputWord(std::uint32_t output, std::uint32_t CStreamInfo::*word,
                                 std::uint32_t value) {
    CStreamInfo* record = OutputRecord(output);
    if (!record)
        return E_INVALIDARG;
    record->*word = value;
    return S_OK;
}

HRESULT CAudioBus::IsOutputSoloMuted(std::uint32_t output) {
    return AskOutputWord(output, &CStreamInfo::word4);
}

// Stores only the mark; GetOutput reads it and silences the sample on each pull.
HRESULT CAudioBus::SetOutputSoloMute(std::uint32_t output, std::uint32_t muted) {
    return SetOutputWord(output, &CStreamInfo::word4, muted);
}

HRESULT CAudioBus::CountPreFaderOutputs(std::uint32_t* count) {
    if (!count)
        return E_INVALIDARG;
    std::uint32_t n = 0;
    for (const CStreamInfo& record : Outputs()) {
        if (record.enabled && record.word0)
            ++n;
    }
    *count = n;
    return S_OK;
}

// Stores only the word. Channel counts follow when ApplySurroundConfig next runs, and
// AddInputStream reads it for new inputs of an output bus.
HRESULT CAudioBus::SetSurround(std::uint32_t surround) {
    m_surround = surround;
    return S_OK;
}

// Sets the width from front to back: the mixer's output, the chain's input, then the bus's own
// record. A track bus takes 1 or 2 channels, other kinds any count from 1 up. A failure partway
// leaves the earlier nodes at the new width.
HRESULT CAudioBus::SetInterleave(std::uint32_t channels) {
    if (channels < 1 || (m_kind == kTrackBus && channels > 2))
        return E_INVALIDARG;
    const auto& inner = Children();
    HRESULT hr = S_OK;
    if (!inner.empty() && inner.front()) {
        hr = inner.front()->SetOutputChannels(0, channels);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    IAudioProcessor* bin = inner.size() > 1 ? inner[1] : nullptr;
    if (bin) {
        hr = bin->SetInputChannels(0, channels);
        if (FAILED(hr))
            return ReportAudioError(hr);
        std::uint32_t binChannels = channels;
        // The chain may put out a different width than it takes in, so the bus follows the chain's
        // output: if 1 channel goes in and the chain reports 2, the bus records 2.
        hr = bin->GetOutputChannels(0, &binChannels);
        if (FAILED(hr))
            return ReportAudioError(hr);
        std::uint32_t own = 0;
        // Reads the bus's own record. The bus's override would answer with the width of the inner
        // nodes, and a stale record would go unnoticed.
        CAudioProcessor::GetOutputChannels(0, &own);
        if (binChannels != own)
            CAudioProcessor::SetOutputChannels(0, binChannels);
        return S_OK;
    }
    hr = CAudioProcessor::SetOutputChannels(0, channels);
    return FAILED(hr) ? ReportAudioError(hr) : S_OK;
}

HRESULT CAudioBus::Stop() {
    const HRESULT hr = CDistributor::Stop();
    // A held clone belongs to the round that was stopped; kept, it could reach a further output
    // after a restart.
    DropHeld();
    return hr;
}

HRESULT CAudioBus::AddInputStream(std::int32_t* id) {
    std::int32_t made = 0;
    // Until the bus has its mixer the inputs are only its own records.
    HRESULT hr = Children().empty() ? CAudioProcessor::AddInputStream(&made)
                                    : CDistributor::AddInputStream(&made);
    if (FAILED(hr))
        return hr;
    std::uint32_t position = 0;
    // word1 is the mode word that SetInputMode changes; a new input starts with the engine-wide
    // setting.
    if (SUCCEEDED(GetInputIndex(made, &position)))
        MutableInputs()[position].word1 = GetGraphEngineValues().GetLinkSendPan();
    if (m_kind == kOutputBus) {
        std::uint32_t index = 0;
        if (SUCCEEDED(GetInputIndex(made, &index))) {
            // A new input of an output bus waits to be switched on.
            EnableInput(index, 0);
            // In surround the new input takes the bus's own output width, so it matches the inputs
            // that ApplySurroundConfig has set.
            if (m_surround) {
                std::uint32_t channels = 2;
                if (SUCCEEDED(CAudioProcessor::GetOutputChannels(0, &channels)))
                    SetInputChannels(index, channels);
            }
        }
    }
    if (id)
        *id = made;
    return S_OK;
}

// Follows the same rule as AddInputStream: without inner nodes only the bus's records change,
// otherwise the distributor handles the inner nodes as well.
HRESULT CAudioBus::RemoveInputStream(std::int32_t id) {
    return Children().empty() ? CAudioProcessor::RemoveInputStream(id)
                              : CDistributor::RemoveInputStream(id);
}

HRESULT CAudioBus::SetInputChannels(std::uint32_t index, std::uint32_t channels) {
    return Children().empty() ? CAudioProcessor::SetInputChannels(index, channels)
                              : CDistributor::SetInputChannels(index, channels);
}

HRESULT CAudioBus::AddOutputStream(std::int32_t* id) {
    std::int32_t made = 0;
    // Outputs are added to the bus's records alone. The inner nodes need no further outputs, since
    // GetOutput pulls only their output 0 and serves the rest from copies.
    const HRESULT hr = CAudioProcessor::AddOutputStream(&made);
    if (FAILED(hr))
        return hr;
    std::uint32_t position = 0;
    if (SUCCEEDED(GetOutputIndex(made, &position)))
        MutableOutputs()[position].word1 = GetGraphEngineValues().GetLinkSendPan();
    if (id)
        *id = made;
    return S_OK;
}

HRESULT CAudioBus::RemoveOutputStream(std::int32_t id) {
    std::uint32_t index = 0;
    if (FAILED(GetOutputIndex(id, &index)))
        return E_INVALIDARG;
    // The main output lives as long as the bus.
    if (index == 0)
        return E_ACCESSDENIED;
    // Its controls leave their groups and are released with it.
    if (m_controls.count(id) != 0)
        RemoveControls(id);
    return CAudioProcessor::RemoveOutputStream(id);
}

// The index is checked against the bus's outputs, but the answer comes from the inner nodes and is
// the same for each output. Only a bus without inner nodes falls back on the output's own record.
HRESULT CAudioBus::GetOutputChannels(std::uint32_t index, std::uint32_t* channels) {
    if (!channels)
        return E_POINTER;
    std::uint32_t count = 0;
    GetOutputCount(&count);
    if (index >= count)
        return E_INVALIDARG;
    // Every output carries the processed signal: the chain's when a track
    // bus's chain has effects, else the mixer's.
    const auto& inner = Children();
    if (m_kind == kTrackBus && inner.size() > 1 && CountChainEffects() > 0)
        return CDistributor::GetOutputChannels(0, channels);
    if (!inner.empty() && inner.front())
        return inner.front()->GetOutputChannels(0, channels);
    return CAudioProcessor::GetOutputChannels(index, channels);
}

HRESULT CAudioBus::EnableOutput(std::uint32_t index, std::uint32_t enabled) {
    const HRESULT hr = CAudioProcessor::EnableOutput(index, enabled);
    return FAILED(hr) ? ReportAudioError(hr) : hr;
}

HRESULT CAudioBus::PutInput(std::uint32_t index, IMediaSample* sample) {
    if (m_passThrough) {
        // Whatever the input, the last sample put in is what passes.
        DropHeld();
        // The reference taken here lasts until GetOutput passes the sample on or DropHeld gives it
        // up. A null sample just empties the slot.
        m_held = sample;
        if (m_held)
            m_held->AddRef();
        return S_OK;
    }
    const HRESULT hr = CDistributor::PutInput(index, sample);
    return FAILED(hr) ? ReportAudioError(hr) : hr;
}

// Output 0 must be pulled before the others, as it produces the sample they share. With outputs 0,
// 1 and 2 enabled, pulling 0 stores one clone, 1 gets a clone of that, and 2 takes the stored one
// itself. Separate copies matter because muting writes silence into the sample being returned.
HRESULT CAudioBus::GetOutput(std::uint32_t index, IMediaSample** sample) {
    const CStreamInfo* record = OutputRecord(index);
    if (!record || !sample)
        return E_INVALIDARG;
    if (!record->enabled)
        return E_FAIL;
    *sample = nullptr;
    // Keeps the distributor's result for output 0, so that a status other than S_OK still reaches
    // the caller after the muting step.
    HRESULT status = S_OK;
    if (index == 0) {
        IMediaSample* result = nullptr;
        if (m_passThrough) {
            result = m_held;
            if (result)
                result->AddRef();
        } else {
            status = CDistributor::GetOutput(0, &result);
        }
        // Drops what the last round left uncollected. In pass-through the result already has its
        // own reference, so releasing the held one here is balanced.
        DropHeld();
        // With a single enabled output nobody else needs the data, and the clone is spared.
        if (result && EnabledOutputCount() > 1) {
            const HRESULT hr = CloneMediaSample(result, &m_held);
            if (FAILED(hr)) {
                result->Release();
                return ReportAudioError(hr);
            }
        }
        *sample = result;
    } else {
        // Nothing is held when output 0 delivered no sample or the last enabled output has already
        // taken it; S_FALSE with a null sample reports that without an error.
        if (!m_held)
            return S_FALSE;
        // Ownership of the held reference moves to the caller, so the slot is cleared without a
        // release.
        if (index == LastEnabledOutput()) {
            *sample = m_held;
            m_held = nullptr;
        } else {
            const HRESULT hr = CloneMediaSample(m_held, sample);
            if (FAILED(hr))
                return ReportAudioError(hr);
        }
    }
    if (*sample) {
        // A solo-muted output is silenced on any kind of bus. The mute of a track bus silences
        // only its post-fader outputs, those with word0 at 0, so pre-fader sends keep sounding.
        const bool muted = record->word4 != 0 ||
                           (m_kind == kTrackBus && record->word0 == 0 && IsMuted() == S_OK);
        if (muted) {
            const HRESULT hr = ZeroFillMediaSample(*sample, TRUE);
            if (FAILED(hr))
                return ReportAudioError(hr);
        }
    }
    return status;
}

HRESULT CAudioBus::IsOutputPreFader(std::uint32_t output) {
    return AskOutputWord(output, &CStreamInfo::word0);
}

HRESULT CAudioBus::SetOutputPreFader(std::uint32_t output, std::uint32_t preFader) {
    return SetOutputWord(output, &CStreamInfo::word0, preFader);
}

HRESULT CAudioBus::IsOutputModeSet(std::uint32_t output) {
    return AskOutputWord(output, &CStreamInfo::word1);
}

HRESULT CAudioBus::SetOutputMode(std::uint32_t output, std::uint32_t mode) {
    return SetOutputWord(output, &CStreamInfo::word1, mode);
}

// Counts jobs in channel pairs, rounded up: 1 or 2 channels make 1 pair, 6 make 3. Two enabled
// stereo inputs into a stereo main give 2 * (1 + 1) = 4, one enabled stereo output adds 1, and a
// chain with effects adds 2, so 7 in all. Pass-through and a bus with no enabled input need none.
std::uint32_t CAudioBus::GetMixJobCount() {
    if (m_passThrough)
        return 0;
    auto pairs = [](std::uint32_t channels) { return (channels + 1) / 2; };
    std::uint32_t mainChannels = 0;
    // Takes the width from the bus's own record, not from the override that asks the inner nodes.
    CAudioProcessor::GetOutputChannels(0, &mainChannels);
    std::uint32_t jobs = 0;
    for (const CStreamInfo& input : Inputs()) {
        if (input.enabled)
            jobs += pairs(input.channels) + pairs(mainChannels);
    }
    if (jobs == 0)
        return 0;
    for (const CStreamInfo& output : Outputs()) {
        if (output.enabled)
            jobs += pairs(output.channels);
    }
    // An effects chain with effects adds its own two jobs.
    if (CountChainEffects() > 0)
        jobs += 2;
    return jobs;
}

// Null both when there is no second child and when that child does not offer this interface, so
// callers test the result. GetFxChain and GetChannelEq ask the same node for other interfaces.
IBusEffectsChain* CAudioBus::GetChainQueries() const {
    const auto& inner = Children();
    return inner.size() > 1 ? dynamic_cast<IBusEffectsChain*>(inner[1]) : nullptr;
}

IFxChain* CAudioBus::GetFxChain() {
    const auto& inner = Children();
    return inner.size() > 1 ? dynamic_cast<IFxChain*>(inner[1]) : nullptr;
}

IChannelEq* CAudioBus::GetChannelEq() {
    const auto& inner = Children();
    return inner.size() > 1 ? dynamic_cast<IChannelEq*>(inner[1]) : nullptr;
}

std::uint32_t CAudioBus::CountChainEffects() const {
    IBusEffectsChain* chain = GetChainQueries();
    return chain ? chain->CountEffects() : 0;
}

CMixer* CAudioBus::InnerMixer() const {
    const auto& inner = Children();
    return inner.empty() ? nullptr : dynamic_cast<CMixer*>(inner.front());
}

// Lets go of samples at three places: the bus's held clone, the queues of the mixer's pins and the
// chain's buffers. Only the chain's result is returned.
HRESULT CAudioBus::ReleaseHeldSamples() {
    DropHeld();
    if (CMixer* mixer = InnerMixer()) {
        // The condition declares the pin, so the loop ends at the first index that has none.
        for (std::uint32_t i = 0; CMixerInput* pin = mixer->Input(i); ++i)
            pin->DrainQueue();
    }
    if (IBusEffectsChain* chain = GetChainQueries())
        return chain->ReleaseBuffers();
    return S_OK;
}

// Hands the configuration to the mixer and the chain whether or not the bus is in surround; only
// the channel counts depend on m_surround. A surround bus that is not an output bus has just its
// mixer's output widened here, while an output bus also widens its inputs and its own record.
HRESULT CAudioBus::ApplySurroundConfig(CSurroundConfig* config) {
    if (!config)
        return ReportAudioError(E_POINTER);
    if (CMixer* mixer = InnerMixer()) {
        HRESULT hr = mixer->SetSurroundConfig(config);
        if (FAILED(hr))
            return ReportAudioError(hr);
        if (m_surround) {
            const std::uint32_t channels = config->GetChannelCount();
            hr = mixer->SetOutputChannels(0, channels);
            if (FAILED(hr))
                return ReportAudioError(hr);
            if (m_kind == kOutputBus) {
                std::uint32_t count = 0;
                GetInputCount(&count);
                for (std::uint32_t i = 0; i < count; ++i) {
                    hr = SetInputChannels(i, channels);
                    if (FAILED(hr))
                        return ReportAudioError(hr);
                }
                hr = CAudioProcessor::SetOutputChannels(0, channels);
                if (FAILED(hr))
                    return ReportAudioError(hr);
                // SetInterleave reports its own failures, so the result is returned here without a
                // second report.
                hr = SetInterleave(channels);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    // The spread controls' neutral value follows the front opening; the
    // bus keeps no automatable controls yet, so there is none to update.
    if (IBusEffectsChain* chain = GetChainQueries()) {
        const HRESULT hr = chain->SetSurroundConfig(config);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    return S_OK;
}

// Turns an input id into a position and takes the mixer pin at that position, which relies on the
// pins standing in the same order as the bus's input records. A null return comes with
// E_UNEXPECTED when there is no mixer and E_INVALIDARG when the id or its pin is not found.
CMixerInput* CAudioBus::MixerPinFor(std::int32_t inputId, HRESULT* hr) {
    CMixer* mixer = InnerMixer();
    if (!mixer) {
        *hr = E_UNEXPECTED;
        return nullptr;
    }
    std::uint32_t position = 0;
    CMixerInput* pin = SUCCEEDED(GetInputIndex(inputId, &position)) ? mixer->Input(position) : nullptr;
    *hr = pin ? S_OK : E_INVALIDARG;
    return pin;
}

HRESULT CAudioBus::SetInputSoloMute(std::int32_t inputId, std::uint32_t silenced) {
    HRESULT hr = S_OK;
    CMixerInput* pin = MixerPinFor(inputId, &hr);
    // Only the lack of a mixer is reported; an unknown id is merely returned to the caller.
    if (!pin)
        return hr == E_UNEXPECTED ? ReportAudioError(hr) : hr;
    if (silenced)
        pin->flags |= CMixerInput::kSilenced;
    else
        pin->flags &= ~CMixerInput::kSilenced;
    return S_OK;
}

HRESULT CAudioBus::SetInputGain(std::int32_t inputId, double gain) {
    HRESULT hr = S_OK;
    CMixerInput* pin = MixerPinFor(inputId, &hr);
    if (!pin)
        return hr;
    pin->inputGain = gain;
    return S_OK;
}

HRESULT CAudioBus::SetInputPhase(std::int32_t inputId, std::uint32_t normal) {
    HRESULT hr = S_OK;
    CMixerInput* pin = MixerPinFor(inputId, &hr);
    if (!pin)
        return hr;
    // The flag stands for normal polarity, so passing 0 clears it and selects the inverted state.
    if (normal)
        pin->flags |= CMixerInput::kPolarityNormal;
    else
        pin->flags &= ~CMixerInput::kPolarityNormal;
    return S_OK;
}

// Takes a position in the input list, unlike SetInputGain and SetInputPhase, which take a stream
// id.
HRESULT CAudioBus::SetInputMode(std::uint32_t input, std::uint32_t mode) {
    auto& inputs = MutableInputs();
    if (input >= inputs.size())
        return E_INVALIDARG;
    inputs[input].word1 = mode;
    return S_OK;
}

HRESULT CAudioBus::SetOutputSendWord(std::uint32_t output, std::uint32_t value) {
    return SetOutputWord(output, &CStreamInfo::word3, value);
}

HRESULT CAudioBus::GetOutputSendWord(std::uint32_t output, std::uint32_t* value) {
    const CStreamInfo* record = OutputRecord(output);
    if (!record || !value)
        return E_INVALIDARG;
    *value = record->word3;
    return S_OK;
}

// Takes a position, not an id. The pin is asked to make its meters before one is handed out, so
// null means that the pin does not exist or its meters could not be made.
CVUMeterServer* CAudioBus::GetInputMeter(std::uint32_t input, std::uint32_t preFader) {
    CMixer* mixer = InnerMixer();
    CMixerInput* pin = mixer ? mixer->Input(input) : nullptr;
    if (!pin || FAILED(pin->MakeMeters()))
        return nullptr;
    return preFader ? pin->PreMeter() : pin->PostMeter();
}

CVUMeterServer* CAudioBus::GetOutputMeter(std::uint32_t output) {
    CMixer* mixer = InnerMixer();
    // Only the main output has a meter, the one on the mixer's output; any other index gives null.
    if (!mixer || output != 0 || !mixer->Output() || FAILED(mixer->Output()->MakeMeter()))
        return nullptr;
    return mixer->Output()->Meter();
}

// Without a mixer there is nothing to position, and the call succeeds; the two meter calls below
// follow the same rule.
HRESULT CAudioBus::Seek(std::int64_t time) {
    CMixer* mixer = InnerMixer();
    return mixer ? mixer->SetStartTime(time) : S_OK;
}

HRESULT CAudioBus::RefreshMeterFormats() {
    CMixer* mixer = InnerMixer();
    return mixer ? mixer->RefreshMeterFormats() : S_OK;
}

HRESULT CAudioBus::ResetMeters() {
    CMixer* mixer = InnerMixer();
    return mixer ? mixer->ResetMeters() : S_OK;
}
