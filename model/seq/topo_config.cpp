/*
 * Carries a project's audio topology and synth rack through load and save, and turns the numbered
 * outputs and aux buses of older files into topology nodes. Two shared contexts, one for outputs
 * and one for auxes, hold a count, the project and a map from saved number to node id.
 * Constructing a config object resets its context, and the restore functions then look numbers up
 * there. An id is allocated when its number is first asked for, so it can exist before its bus
 * does. Order matters: context first, then output buses, then the auxes that feed them, then the
 * tracks that feed both.
 */
#include "model/seq/topo_config.h"

#include <utility>

#include "foundation/persist/ipersist_toc.h"
#include "foundation/persist/persist_io.h"
#include "foundation/persist/persist_stream.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/effects_bin.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/persist.h"
#include "platform/com/unknown.h"

using platform::com::ComPtr;

namespace {

// Files of program versions before this numbered their outputs and aux
// buses instead of saving the buses themselves.

bool IsOlderFile(const CSeq* seq) {
    // A negative major version counts as not older, so legacy records are then read but no bus is
    // made from them.
    const std::int32_t major = seq->GetFileVersion(0);
    return major >= 0 && major < CSeq::kFirstCurrentMajor;
}

// The ids must go along with the count and project: they are node ids of the previous project's
// topology and mean nothing in another one.
void Reset(TopoConfigState& state, std::int32_t count, CSeq* seq) {
    state.count = count;
    state.seq = seq;
    state.ids.clear();
}

// Answers the node id that stands for saved number n, allocating it on the first request and
// repeating it afterwards. The result is -1 without a project, with a count of zero, for a
// negative n, or when no id can be allocated.
std::int32_t SavedBusId(TopoConfigState& state, std::int32_t n) {
    if (!state.seq || state.count <= 0 || n < 0)
        return -1;
    // Numbers past the count wrap round: with a count of 4, number 5 lands in slot 1 and shares
    // the bus of number 1.
    const std::int32_t slot = n % state.count;
    if (const auto found = state.ids.find(slot); found != state.ids.end())
        return found->second;
    ITopologyManager* topology = state.seq->GetTopology();
    std::uint32_t fresh = 0;
    if (!topology || FAILED(KeepSeqError(topology->AllocNodeId(&fresh, TRUE))))
        return -1;
    // Only a successful allocation is remembered, so a failed one is tried again at the next
    // request.
    const auto id = static_cast<std::int32_t>(fresh);
    state.ids.emplace(slot, id);
    return id;
}

// The node that feeds an input position of the first hardware output.
HRESULT HardwareFeeder(ITopologyManager* t, std::uint32_t position, std::int32_t* node) {
    IAudioProcessor* hw = nullptr;
    std::int32_t hwId = 0, word = 0;
    HRESULT hr = KeepSeqError(t->GetHardwareOutput(0, &hw, &hwId));
    if (FAILED(hr))
        return hr;
    if (!hw)
        return KeepSeqError(E_UNEXPECTED);
    // Connections are looked up by input id, not by position, so the position is translated before
    // the peer is sought.
    if (FAILED(hr = KeepSeqError(hw->GetInputId(position, &word))))
        return hr;
    return KeepSeqError(ConnectedPeer(t, hwId, word, node));
}

// The restore shared by output and aux buses: makes the bus under busId
// unless it already feeds `mixNode`, names it and connects it to `target`
// (chosen once the bus is ready). A bus that feeds another node is moved.
template <class ChooseTarget>
HRESULT RestoreBus(CSeq* seq, ITopologyManager* t, std::int32_t busId, std::int32_t mixNode,
                   const CString& name, const std::uint32_t* connectionWord,
                   ChooseTarget chooseTarget) {
    // An empty load context has no id to give the bus.
    if (busId == -1)
        return KeepSeqError(E_UNEXPECTED);
    IAudioProcessor* node = nullptr;
    HRESULT hr;
    // An id from the load context may be reserved without a node behind it; in that case the bus
    // is created under exactly that id, so that other records naming the same number find it.
    if (FAILED(t->GetNode(busId, &node, nullptr)) || !node) {
        if (FAILED(hr = KeepSeqError(t->CreateBus(0, busId, 0, nullptr))) ||
            FAILED(hr = KeepSeqError(t->GetNode(busId, &node, nullptr))))
            return hr;
        if (!node)
            return KeepSeqError(E_UNEXPECTED);
    } else {
        std::int32_t word = 0, peer = 0, peerInput = 0;
        if (FAILED(hr = KeepSeqError(node->GetOutputId(0, &word))) ||
            FAILED(hr = KeepSeqError(t->GetConnection(busId, word, &peer, &peerInput))))
            return hr;
        // A bus already in place is left as it is, name and channels included. This also keeps a
        // repeated restore from adding a second input to the mixer.
        if (peer == mixNode)
            return S_OK;
        // The connection goes first, then the input it used on the old peer, so that no unused
        // input stays behind there.
        if (FAILED(hr = KeepSeqError(t->Disconnect(busId, word))) ||
            FAILED(hr = KeepSeqError(t->RemoveNodeInput(peer, peerInput))))
            return hr;
    }
    // The bus's effects bin is given the project's audio document when there is one; a bus without
    // a bin is accepted and the restore goes on.
    IAudioBus* bus = nullptr;
    if (SUCCEEDED(t->GetBus(busId, &bus)) && bus)
        if (IEffectsBin* bin = bus->GetEffectsBin())
            bin->SetDocument(seq->GetAudioDocument());
    // Output buses pass a channel word; aux buses pass null and keep the channels they have.
    if (connectionWord && FAILED(hr = KeepSeqError(node->SetOutputChannels(0, *connectionWord))))
        return hr;
    if (FAILED(hr = KeepSeqError(node->SetName(name.str().c_str()))))
        return hr;
    std::int32_t target = -1;
    if (FAILED(hr = chooseTarget(&target)))
        return hr;
    // The input has to be added before connecting, because Connect needs the id that AddNodeInput
    // hands back.
    std::int32_t output = 0, input = 0;
    if (FAILED(hr = KeepSeqError(node->GetOutputId(0, &output))) ||
        FAILED(hr = KeepSeqError(t->AddNodeInput(target, &input))) ||
        FAILED(hr = KeepSeqError(t->Connect(busId, output, target, input))))
        return hr;
    return S_OK;
}

}  // namespace

// One state shared by the whole program, created at the first call. Callers get a reference, so a
// change made through it is seen by the later lookups.
TopoConfigState& GetTopoConfigState() {
    static TopoConfigState state;
    return state;
}
TopoConfigState& GetLegacyAuxConfigState() {
    static TopoConfigState state;
    return state;
}
// With a count of zero and no project, saved numbers resolve to -1 and CTopoConfig::Persist fails
// until another CTopoConfig is constructed.
void ClearLoadContext() {
    Reset(GetTopoConfigState(), 0, nullptr);
}
void ClearLegacyAuxContext() {
    Reset(GetLegacyAuxConfigState(), 0, nullptr);
}

// Keeps both contexts as they are now, so that code running during the scope may construct config
// objects, which reset them.
LoadContextScope::LoadContextScope()
    : m_outputs(GetTopoConfigState()), m_auxes(GetLegacyAuxConfigState()) {}
// Puts the kept contexts back, dropping the counts, projects and ids set in the meantime.
LoadContextScope::~LoadContextScope() {
    GetTopoConfigState() = std::move(m_outputs);
    GetLegacyAuxConfigState() = std::move(m_auxes);
}

// May allocate, and the id may have no node yet, so a caller that needs the bus itself has to
// check with GetNode.
std::int32_t GetSavedOutputBusId(std::int32_t n) {
    return SavedBusId(GetTopoConfigState(), n);
}
std::int32_t GetSavedAuxBusId(std::int32_t n) {
    return SavedBusId(GetLegacyAuxConfigState(), n);
}

HRESULT RestoreOutputBus(CSeq* seq, std::int32_t n, const CString& name,
                         std::uint32_t connectionWord, std::uint32_t hardwareOutput) {
    ITopologyManager* t = seq ? seq->GetTopology() : nullptr;
    if (!t)
        return KeepSeqError(E_FAIL);
    const std::int32_t busId = GetSavedOutputBusId(n);
    IAudioProcessor* hw = nullptr;
    std::int32_t hwId = 0;
    HRESULT hr = KeepSeqError(t->GetHardwareOutput(0, &hw, &hwId));
    if (FAILED(hr))
        return hr;
    if (!hw)
        return KeepSeqError(E_UNEXPECTED);
    std::uint32_t count = 0;
    if (FAILED(hr = KeepSeqError(hw->GetInputCount(&count))))
        return hr;
    // Saved hardware output h belongs to input h + 1, and input 0 is the fallback. With 4 inputs,
    // output 2 gives position 3, while output 3 would need position 4 and so gets 0.
    const std::uint64_t wanted = std::uint64_t{hardwareOutput} + 1;
    const std::uint32_t position = wanted < count ? static_cast<std::uint32_t>(wanted) : 0;
    // A hardware input that nothing feeds leaves no mixer to match; the bus
    // then goes where input 0 leads.
    std::int32_t mixNode = -1;
    if (FAILED(HardwareFeeder(t, position, &mixNode)))
        mixNode = -1;
    return RestoreBus(seq, t, busId, mixNode, name, &connectionWord, [&](std::int32_t* target) {
        // The mixer found above is checked again here, since RestoreBus has changed the topology
        // in between. If it is gone or was never found, the feeder of input 0 takes its place.
        if (mixNode != -1 && SUCCEEDED(t->GetNode(mixNode, nullptr, nullptr))) {
            *target = mixNode;
            return S_OK;
        }
        const HRESULT found = HardwareFeeder(t, 0, target);
        return FAILED(found) ? KeepSeqError(E_FAIL) : S_OK;
    });
}

HRESULT RestoreAuxBus(CSeq* seq, std::int32_t n, const CString& name, std::int32_t output) {
    ITopologyManager* t = seq ? seq->GetTopology() : nullptr;
    if (!t)
        return KeepSeqError(E_FAIL);
    const std::int32_t busId = GetSavedAuxBusId(n);
    // The output number goes through the output context, so that context must belong to the same
    // load as the aux one.
    const std::int32_t mixNode = GetSavedOutputBusId(output);
    return RestoreBus(seq, t, busId, mixNode, name, nullptr, [&](std::int32_t* target) {
        // Unlike an output bus, an aux has no fallback target: the restore fails when the output
        // bus it feeds has not been made yet.
        const HRESULT hr = KeepSeqError(t->GetNode(mixNode, nullptr, nullptr));
        if (SUCCEEDED(hr))
            *target = mixNode;
        return hr;
    });
}

HRESULT RestoreTopoConnections2(CSeq* seq, std::int32_t n, const WCHAR* name, std::int32_t output) {
    CString kept(name ? name : u"");
    // A null name means that an existing bus keeps its own. It is read before the restore, which
    // would otherwise set an empty name; when there is no such bus the name does stay empty.
    if (name == nullptr) {
        ITopologyManager* t = seq ? seq->GetTopology() : nullptr;
        IAudioProcessor* node = nullptr;
        if (t && SUCCEEDED(t->GetNode(GetSavedAuxBusId(n), &node, nullptr)) && node)
            node->GetName(&kept);
    }
    return RestoreAuxBus(seq, n, kept, output);
}

// Connects the track's node to its output bus and adds one send to each legacy aux. It does not
// look for existing connections, so a second call for the same track would add them again.
HRESULT RestoreTrackAudioRouting(CStrip* strip, std::int32_t storedOutput) {
    if (!strip || !strip->GetTrack())
        return E_POINTER;
    CSeq* seq = strip->GetTrack()->GetSeq();
    ITopologyManager* t = seq ? seq->GetTopology() : nullptr;
    if (!t)
        return KeepSeqError(E_FAIL);
    // A stored value of -(n + 1) names legacy output n; any other value
    // gives a negative number, which no output has.
    const std::int64_t legacy = -1 - std::int64_t{storedOutput};
    // A stored -1 names output 0 and -3 names output 2, while a stored 0 gives -1 and therefore no
    // bus.
    std::int32_t bus = legacy >= 0 && legacy <= INT32_MAX
                           ? GetSavedOutputBusId(static_cast<std::int32_t>(legacy))
                           : -1;
    HRESULT hr;
    // A reserved id without a node counts as missing too; the track then goes to whatever feeds
    // input 0 of the first hardware output.
    if (bus == -1 || FAILED(t->GetNode(bus, nullptr, nullptr))) {
        if (FAILED(hr = HardwareFeeder(t, 0, &bus)))
            return hr;
    }
    std::int32_t source = -1;
    if (FAILED(hr = strip->GetAudioSource(&source)))
        return KeepSeqError(hr);
    IAudioProcessor* node = nullptr;
    std::int32_t output = 0, input = 0;
    if (FAILED(hr = KeepSeqError(t->GetNode(source, &node, nullptr))))
        return hr;
    if (!node)
        return KeepSeqError(E_UNEXPECTED);
    if (FAILED(hr = KeepSeqError(node->GetOutputId(0, &output))) ||
        FAILED(hr = KeepSeqError(t->AddNodeInput(bus, &input))) ||
        FAILED(hr = KeepSeqError(t->Connect(source, output, bus, input))))
        return hr;
    // The node's first output already serves the bus, so each aux gets an output of its own: two
    // auxes mean two added outputs. The aux buses must exist by now, as a missing one ends the
    // routing with an error.
    const std::int32_t auxCount = GetLegacyAuxConfigState().count;
    for (std::int32_t a = 0; a < auxCount; ++a) {
        const std::int32_t aux = GetSavedAuxBusId(a);
        std::int32_t send = 0;
        if (FAILED(hr = KeepSeqError(t->GetNode(aux, nullptr, nullptr))) ||
            FAILED(hr = KeepSeqError(t->AddNodeInput(aux, &input))) ||
            FAILED(hr = KeepSeqError(t->AddNodeOutput(source, &send))) ||
            FAILED(hr = KeepSeqError(t->Connect(source, send, aux, input))))
            return hr;
    }
    return S_OK;
}

// CTopoConfig -----------------------------------------------------------------------

CTopoConfig::CTopoConfig(std::int32_t outputCount, CSeq* seq)
    : CZrbPersistObject(std::uint32_t{kClassId} << 16 | kVersion, 0) {
    // Construction alone drops the ids of an earlier load; a LoadContextScope around it brings
    // them back.
    Reset(GetTopoConfigState(), outputCount, seq);
}

HRESULT CTopoConfig::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    // Each version body ends where its chunk does, also when a tolerated
    // failure left part of it unread.
    std::uint64_t start = 0;
    HRESULT hr = persist_io::GetPosition(stream, &start);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = CZrbPersistObject::LoadVersion(tag, stream, remaining)))
        return hr;
    std::uint64_t now = 0;
    if (FAILED(hr = persist_io::GetPosition(stream, &now)))
        return hr;
    // With a body of 40 bytes starting at 100, stopping at 120 is accepted and the stream moves on
    // to 140, but stopping at 145 means that the next chunk was read into, which is an error.
    if (now > start + remaining)
        return STG_E_DOCFILECORRUPT;
    return persist_io::SeekTo(stream, start + remaining);
}

HRESULT CTopoConfig::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    CSeq* seq = GetTopoConfigState().seq;
    if (!seq)
        return E_FAIL;
    // The low 16 bits of the tag pick the body; the upper half carries the class id.
    switch (tag & 0xFFFF) {
        case 0:
            return ExchangeLegacyOutputs(ddx, seq);
        case 1:
            return ExchangeRackAttributes(ddx, seq);
        case 2:
            return ExchangeTopology(ddx, seq);
        case 3: {
            ISynthRack* rack = seq->GetSynthRack();
            CZrbPersistStream* persist = rack ? rack->GetRackChunk() : nullptr;
            // Without a rack or a rack chunk the body is empty, which is not an error.
            return persist ? ddx->ExchangeObject(static_cast<IPersistStream*>(persist)) : S_OK;
        }
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

HRESULT CTopoConfig::ExchangeLegacyOutputs(CPersistDDX* ddx, CSeq* seq) {
    // Only older programs wrote these records.
    if (ddx->IsWriting())
        return S_OK;
    const std::int32_t count = GetTopoConfigState().count;
    // Records are read from newer files as well, to keep the stream in step, but buses are made
    // only for older ones.
    const bool restore = IsOlderFile(seq);
    // One record at a time: a count the chunk cannot hold ends at the first
    // record that finds nothing left to read.
    for (std::int32_t i = 0; i < count; ++i) {
        // The stream order is hardware output, connection word, name; RestoreOutputBus takes the
        // same values in a different order.
        std::uint32_t hardware = 0, connection = 0;
        CString name;
        HRESULT hr;
        if (FAILED(hr = ddx->ExchangeBytes(4, &hardware)) ||
            FAILED(hr = ddx->ExchangeBytes(4, &connection)) ||
            FAILED(hr = ddx->ExchangeString(&name)))
            return hr;
        if (restore && FAILED(hr = RestoreOutputBus(seq, i, name, connection, hardware)))
            return hr;
    }
    return S_OK;
}

HRESULT CTopoConfig::ExchangeRackAttributes(CPersistDDX* ddx, CSeq* seq) {
    // Without a rack nothing is read, and LoadVersion then skips the body.
    ISynthRack* rack = seq->GetSynthRack();
    if (!rack)
        return S_OK;
    HRESULT hr = rack->ExchangeSynthAttributes(ddx);
    // A failed save is reported to the caller, while a failed load further down becomes a file
    // result and lets the load continue.
    if (ddx->IsWriting()) {
        return KeepSeqError(hr);
    }
    if (SUCCEEDED(hr)) {
        IStream* stream = ddx->GetStream();
        ComPtr<IPersistTOC> toc;
        // The rack's own chunk is loaded here only when the stream offers a table of contents to
        // find it by; otherwise this step is passed over and the result so far stands.
        CZrbPersistStream* persist = rack->GetRackChunk();
        if (stream && persist &&
            SUCCEEDED(stream->QueryInterface(platform::com::uuidof<IPersistTOC>(),
                                              platform::com::ppvArg(toc.GetAddressOf()))) &&
            toc)
            hr = persist->LoadFromTOC(stream, 0, TRUE);
    }
    if (SUCCEEDED(hr)) {
        hr = rack->AfterLoad(ddx);
        // A success code can carry a message in its low word: 0x0000000C adds file result 12,
        // while plain S_OK gives 0 and adds nothing.
        const std::int32_t code = static_cast<std::int32_t>(static_cast<std::uint32_t>(hr) & 0xFFFF);
        if (SUCCEEDED(hr) && code >= 9 && code <= 20)
            seq->AddFileResult(code);
    }
    // The rest of the project still loads; the user hears that a plug-in is
    // missing.
    if (FAILED(hr))
        seq->AddFileResult(kRackFailedResult);
    return S_OK;
}

HRESULT CTopoConfig::ExchangeTopology(CPersistDDX* ddx, CSeq* seq) {
    ITopologyManager* topology = seq->GetTopology();
    if (!topology)
        return E_FAIL;
    ComPtr<IPersistStreamInit> init;
    HRESULT hr = topology->GetPersist(init.GetAddressOf());
    // A topology that keeps no saved form of its own writes and reads an
    // empty body.
    if (hr == E_NOTIMPL)
        return S_OK;
    if (FAILED(hr))
        return KeepSeqError(hr);
    if (!init)
        return KeepSeqError(E_UNEXPECTED);
    // ExchangeObject is given an IPersistStream, so that interface is asked for separately. A
    // query that succeeds but yields null is turned into E_NOINTERFACE.
    ComPtr<IPersistStream> persist;
    if (FAILED(hr = init->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                         platform::com::ppvArg(persist.GetAddressOf()))) ||
        !persist)
        return KeepSeqError(FAILED(hr) ? hr : E_NOINTERFACE);
    return ddx->ExchangeObject(persist.Get());
}

HRESULT CTopoConfig::CreateOutputBuses() {
    const TopoConfigState& state = GetTopoConfigState();
    for (std::int32_t i = 0; i < state.count; ++i) {
        // The first letter changes fastest: 0 gives A, 25 gives Z, 26 gives AA, 27 gives BA and 52
        // gives AB.
        std::u16string name(1, static_cast<char16_t>(u'A' + i % 26));
        if (i > 25)
            name += static_cast<char16_t>(0x40 + i / 26);
        // Hardware output 0 leads to input position 1, or to position 0 when the hardware has only
        // one input.
        const HRESULT hr = RestoreOutputBus(state.seq, i, CString(name.c_str()), 2, 0);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// CLegacyAuxConfig --------------------------------------------------------------------

CLegacyAuxConfig::CLegacyAuxConfig(std::int32_t auxCount, CSeq* seq)
    : CZrbPersistObject(std::uint32_t{kClassId} << 16 | 0, 0) {
    Reset(GetLegacyAuxConfigState(), auxCount, seq);
}

HRESULT CLegacyAuxConfig::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if ((tag & 0xFFFF) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    // The context, not the object, holds the count and project, so clearing or resetting it
    // between construction and this call changes what is exchanged.
    const TopoConfigState& state = GetLegacyAuxConfigState();
    if (!state.seq)
        return E_FAIL;
    if (!state.seq->GetAudioBridge())
        return E_OUTOFMEMORY;
    for (std::int32_t i = 0; i < state.count; ++i) {
        CString name;
        HRESULT hr = ddx->ExchangeString(&name);
        if (FAILED(hr))
            return hr;
        // A record holds only a name. Its place in the sequence is the aux number, and the bus
        // always feeds saved output 0, which must have been restored before.
        if (!ddx->IsWriting() && FAILED(hr = RestoreAuxBus(state.seq, i, name, 0)))
            return hr;
    }
    return S_OK;
}

// Makes the aux buses from the context's count alone, without records. Saved output 0 must already
// have its bus, and the first failure ends the loop with the earlier auxes left in place.
HRESULT CLegacyAuxConfig::CreateAuxBuses() {
    const TopoConfigState& state = GetLegacyAuxConfigState();
    for (std::int32_t i = 0; i < state.count; ++i) {
        std::u16string name = u"Aux ";
        name += static_cast<char16_t>(u'1' + i);
        const HRESULT hr = RestoreAuxBus(state.seq, i, CString(name.c_str()), 0);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
