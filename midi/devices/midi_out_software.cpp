#include "midi/devices/midi_out_software.h"

#include <array>

#include "interfaces/mfx_synth_instrument.h"
#include "midi/host/soft_instrument.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/ports/port_enum.h"
#include "model/project/destinations.h"
#include "model/seq/active_seq.h"
#include "platform/com/task_mem.h"

using platform::com::ComPtr;

namespace {

constexpr std::int32_t kQueueCapacity = 128;

// Each sending thread has its own queues: the short-message paths may run on the
// play, input and user-interface threads at once.
CMidiDataQueue* ThreadQueue(int which) {
    thread_local std::array<ComPtr<CMidiDataQueue>, 2> queues;
    ComPtr<CMidiDataQueue>& queue = queues[static_cast<std::size_t>(which)];
    if (!queue) {
        queue = CMidiDataQueue::Create(kQueueCapacity);
    }
    if (queue) {
        queue->Clear();
    }
    return queue.Get();
}

template <class Face>
ComPtr<Face> Query(IUnknown* object) {
    ComPtr<Face> face;
    if (object != nullptr) {
        object->QueryInterface(IID_PPV_ARGS(face.ReleaseAndGetAddressOf()));
    }
    return face;
}

MfxDataRecord RecordOf(std::uint32_t message, std::uint8_t port) {
    MfxDataRecord r{};
    r.status = static_cast<std::uint8_t>(message);
    r.data1 = static_cast<std::uint8_t>(message >> 8);
    r.data2 = static_cast<std::uint8_t>(message >> 16);
    r.port = port;
    return r;
}

enum TrackStateKind : std::uint32_t {
    kStateMute = 1,
    kStateVelocity = 2,
    kStateVelocity2 = 3,
    kStateKey = 4,
    kStateKey2 = 5,
};

}  // namespace

// --- Soft synths -------------------------------------------------------------------------

CMidiOutSoftware::CMidiOutSoftware(std::u16string name, IUnknown* synth, const GUID& id)
    : CMidiOutDev(0xFFFFFFFFu, std::move(name)), m_synth(synth) {
    SetGuid(id);
    if (!synth)
        return;
    const std::size_t channels = Query<IMfxSynthInstrumentProvider>(synth) ? m_instruments.size() : 1;
    for (std::size_t c = 0; c < channels; ++c)
        m_instruments[c] = std::make_unique<CSoftInstrument>(CMidiOutDev::GetName(), synth,
                                                             static_cast<std::int32_t>(c));
}

CMidiOutSoftware::~CMidiOutSoftware() {
    Close();
}

IInstrument* CMidiOutSoftware::GetInstrument(std::int32_t channel) const {
    if (channel < 0 || channel >= static_cast<std::int32_t>(m_instruments.size()))
        return nullptr;
    return m_instruments[static_cast<std::size_t>(channel)].get();
}

bool CMidiOutSoftware::Open() {
    m_open.store(true, std::memory_order_release);
    return true;
}

void CMidiOutSoftware::Close() {
    m_open.store(false, std::memory_order_release);
}

bool CMidiOutSoftware::SendShortMsg(std::uint32_t message) {
    if (!m_synth || !IsInputEnabled()) {
        return true;
    }
    ComPtr<IMfxSoftSynth> synth = Query<IMfxSoftSynth>(m_synth.Get());
    CMidiDataQueue* queue = ThreadQueue(0);
    if (!synth || queue == nullptr) {
        return true;
    }
    const MfxDataRecord record = RecordOf(message, 0);
    queue->AddRecord(&record);
    synth->OnInput(queue, -1);
    queue->Clear();
    return true;
}

void CMidiOutSoftware::SendTrackState(std::uint32_t kind, std::int32_t track,
                                      std::int32_t value, std::int32_t mask) {
    ComPtr<IMfxTrackState> state = Query<IMfxTrackState>(m_synth.Get());
    if (!state) {
        return;
    }
    MfxTrackStateRecord record{};
    record.kind = kind;
    record.track = static_cast<std::uint16_t>(track);
    record.value = static_cast<std::uint8_t>(value);
    record.mask = static_cast<std::uint8_t>(mask);
    state->SetTrackState(&record);
}

void CMidiOutSoftware::SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) {
    SendTrackState(kStateMute, track, bits, mask);
}

void CMidiOutSoftware::SetTrackKeyOffset(std::int32_t track, std::int32_t value) {
    SendTrackState(kStateKey, track, value, 0);
}

void CMidiOutSoftware::SetTrackKeyOffset2(std::int32_t track, std::int32_t value) {
    SendTrackState(kStateKey2, track, value, 0);
}

void CMidiOutSoftware::SetTrackVelocityOffset(std::int32_t track, std::int32_t value) {
    SendTrackState(kStateVelocity, track, value, 0);
}

void CMidiOutSoftware::SetTrackVelocityOffset2(std::int32_t track, std::int32_t value) {
    SendTrackState(kStateVelocity2, track, value, 0);
}

// --- Routers -----------------------------------------------------------------------------

CMidiOutRouter::CMidiOutRouter(std::u16string name, IUnknown* router, const GUID& id)
    : CMidiOutDev(0xFFFFFFFFu, std::move(name)), m_router(router) {
    SetGuid(id);
}

CMidiOutRouter::~CMidiOutRouter() {
    Close();
}

std::u16string CMidiOutRouter::GetName() {
    const std::u16string base = CMidiOutDev::GetName();
    ComPtr<IMfxRouter> router = Query<IMfxRouter>(m_router.Get());
    if (!router) {
        return base;
    }
    std::array<WCHAR, 82> buffer{};
    if (FAILED(router->GetName(buffer.data()))) {
        return base;
    }
    buffer.back() = 0;
    return base + std::u16string(buffer.data());
}

bool CMidiOutRouter::Open() {
    m_open.store(true, std::memory_order_release);
    return true;
}

void CMidiOutRouter::Close() {
    m_open.store(false, std::memory_order_release);
}

bool CMidiOutRouter::SendShortMsg(std::uint32_t message) {
    CMidiDataQueue* input = ThreadQueue(0);
    CMidiDataQueue* output = ThreadQueue(1);
    CBaseSeqCont* project = GetActiveSeq();
    COutPortEnum ports(project);
    if (input == nullptr || output == nullptr || ports.GetHardwareAndSynthCount() == 0) {
        return false;
    }
    const std::int32_t count = ports.GetCount();
    std::int32_t self = 0;
    while (self < count && ports.GetPort(self) != this) {
        ++self;
    }
    ComPtr<IMfxRouter> router = Query<IMfxRouter>(m_router.Get());
    if (router) {
        const MfxDataRecord record = RecordOf(message, static_cast<std::uint8_t>(self));
        input->AddRecord(&record);
        router->ProcessData(input, output);
        input->Clear();
    }
    CDestinations* destinations = ProjectDestinations(project);
    if (destinations == nullptr) {
        return false;
    }
    destinations->RouteData(m_router.Get(), self, output, input);
    for (std::int32_t i = 0; i < input->GetCount(); ++i) {
        const MfxDataRecord& r = *input->At(i);
        const std::int32_t port = r.port;
        if (port == self || ports.IsProjectPort(port)) {
            continue;  // never back into a router
        }
        if (CMidiOutDev* device = ports.GetPort(port)) {
            device->SendShortMsg(r.status | static_cast<std::uint32_t>(r.data1) << 8 |
                                 static_cast<std::uint32_t>(r.data2) << 16);
        }
    }
    input->Clear();
    output->Clear();
    return true;
}

template <class Call>
void CMidiOutRouter::ForEachDestination(Call call) {
    CBaseSeqCont* project = GetActiveSeq();
    ComPtr<IMfxRouter> router = Query<IMfxRouter>(m_router.Get());
    if (project == nullptr || !router) {
        return;
    }
    std::int32_t count = 0;
    MfxRouterOutput* outputs = nullptr;
    if (FAILED(router->GetOutputs(&count, &outputs)) || outputs == nullptr) {
        return;
    }
    COutPortEnum ports(project);
    std::int32_t previous = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t port = outputs[i].port;
        if (i > 0 && port == previous) {
            continue;
        }
        previous = port;
        if (ports.IsProjectPort(port)) {
            break;  // a router port ends the walk
        }
        if (CMidiOutDev* device = ports.GetPort(port)) {
            call(*device);
        }
    }
    CoTaskMemFree(outputs);
}

void CMidiOutRouter::SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) {
    ForEachDestination([&](CMidiOutDev& d) { d.SetTrackMute(track, bits, mask); });
}

void CMidiOutRouter::SetTrackKeyOffset(std::int32_t track, std::int32_t value) {
    ForEachDestination([&](CMidiOutDev& d) { d.SetTrackKeyOffset(track, value); });
}

void CMidiOutRouter::SetTrackKeyOffset2(std::int32_t track, std::int32_t value) {
    ForEachDestination([&](CMidiOutDev& d) { d.SetTrackKeyOffset2(track, value); });
}

void CMidiOutRouter::SetTrackVelocityOffset(std::int32_t track, std::int32_t value) {
    ForEachDestination([&](CMidiOutDev& d) { d.SetTrackVelocityOffset(track, value); });
}

void CMidiOutRouter::SetTrackVelocityOffset2(std::int32_t track, std::int32_t value) {
    ForEachDestination([&](CMidiOutDev& d) { d.SetTrackVelocityOffset2(track, value); });
}
