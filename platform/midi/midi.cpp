// The MIDI API over the device tables: checks of handles, headers and arguments, then the
// backend's port. The tables and the set of open devices sit under one lock; sends go through
// a lock-free handle lease straight to the port.
#include "platform/midi/midi.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "platform/midi/backend.h"
#include "platform/midi/devices.h"
#include "platform/midi/handle_table.h"
#include "platform/midi/input_decoder.h"
#include "platform/midi/input_port.h"
#include "platform/midi/loopback.h"

namespace platform::midi {
namespace {

using detail::BackendKind;
using detail::DeviceInfo;

using DeviceKey = std::pair<BackendKind, std::string>;

struct OpenOut {
    DeviceKey key;
    bool asMapper = false;
    std::unique_ptr<detail::OutPort> port;
};

struct OpenIn {
    DeviceKey key;
    std::unique_ptr<detail::InputPort> input;
    std::unique_ptr<detail::InLink> link;
    ~OpenIn() { link.reset(); }  // no delivery once the input goes
};

// Process-wide state, destroyed at exit: open ports close and the backends let go of their
// servers (the JACK client leaves the server's graph at once and goes with the process).
struct State {
    std::mutex mutex;
    bool snapshotTaken = false;
    std::vector<DeviceInfo> outs;
    std::vector<DeviceInfo> ins;
    std::set<DeviceKey> openOuts;
    std::set<DeviceKey> openIns;

    detail::LoopbackBackend loopback;
    std::unique_ptr<detail::Backend> jack = detail::makeJackBackend();
    std::unique_ptr<detail::Backend> alsa = detail::makeAlsaBackend();

    detail::HandleTable<OpenOut> outHandles;
    detail::HandleTable<OpenIn> inHandles;

    detail::Backend& backend(BackendKind kind) {
        switch (kind) {
        case BackendKind::Jack:
            return *jack;
        case BackendKind::Alsa:
            return *alsa;
        default:
            return loopback;
        }
    }

    void refreshLocked() {
        std::vector<DeviceInfo> o;
        std::vector<DeviceInfo> i;
        loopback.enumerate(o, i);
        jack->enumerate(o, i);
        alsa->enumerate(o, i);
        detail::assignDeviceNames(o);
        detail::assignDeviceNames(i);
        outs = std::move(o);
        ins = std::move(i);
        snapshotTaken = true;
    }

    void ensureLocked() {
        if (!snapshotTaken) {
            refreshLocked();
        }
    }

    // The device of an id (MIDI_MAPPER: the first output offering a mapper).
    const DeviceInfo* outLocked(std::uint32_t id) {
        ensureLocked();
        if (id == MIDI_MAPPER) {
            auto it = std::find_if(outs.begin(), outs.end(), [](auto& d) { return d.mapper; });
            return it != outs.end() ? &*it : nullptr;
        }
        return id < outs.size() ? &outs[id] : nullptr;
    }
    const DeviceInfo* inLocked(std::uint32_t id) {
        ensureLocked();
        return id < ins.size() ? &ins[id] : nullptr;
    }
};

State& state() {
    static State s;
    return s;
}

void fillName(WCHAR (&dst)[32], const std::u16string& name) {
    std::size_t n = std::min<std::size_t>(name.size(), 31);
    std::copy_n(name.data(), n, dst);
    std::fill(dst + n, dst + 32, u'\0');
}

// Lease of an open handle; empty for a null, closed or made-up token.
auto leaseOut(HMIDIOUT h) { return state().outHandles.acquire(static_cast<std::uint32_t>(h)); }
auto leaseIn(HMIDIIN h) { return state().inHandles.acquire(static_cast<std::uint32_t>(h)); }

bool sizeOk(const MIDIHDR* header, std::uint32_t size) {
    return header != nullptr && size >= sizeof(MIDIHDR);
}

MMRESULT prepare(MIDIHDR* header, std::uint32_t size) {
    if (!sizeOk(header, size) || header->lpData == nullptr || header->dwBufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    detail::setFlags(header, MHDR_PREPARED, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT unprepare(MIDIHDR* header, std::uint32_t size) {
    if (!sizeOk(header, size)) {
        return MMSYSERR_INVALPARAM;
    }
    if ((detail::loadFlags(header) & MHDR_INQUEUE) != 0) {
        return MIDIERR_STILLPLAYING;
    }
    detail::setFlags(header, 0, MHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

// Checks shared by long sends and added input buffers.
MMRESULT checkQueueable(MIDIHDR* header, std::uint32_t size) {
    if (!sizeOk(header, size) || header->lpData == nullptr || header->dwBufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    std::uint32_t flags = detail::loadFlags(header);
    if ((flags & MHDR_PREPARED) == 0) {
        return MIDIERR_UNPREPARED;
    }
    if ((flags & MHDR_INQUEUE) != 0) {
        return MIDIERR_STILLPLAYING;
    }
    return MMSYSERR_NOERROR;
}

template <class Devices>
MMRESULT idOf(const Devices& devices, const DeviceKey& key, std::uint32_t* id) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].backend == key.first && devices[i].key == key.second) {
            *id = static_cast<std::uint32_t>(i);
            return MMSYSERR_NOERROR;
        }
    }
    return MMSYSERR_NODRIVER;  // gone since the last refresh
}

}  // namespace

void RefreshDevices() {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.refreshLocked();
}

std::size_t AddLoopbackPair(LoopbackOptions options) {
    std::size_t index = state().loopback.addPair(std::move(options));
    RefreshDevices();
    return index;
}

void RemoveAddedLoopbackPairs() {
    state().loopback.removeAdded();
    RefreshDevices();
}

void InjectLoopbackInput(std::size_t pair, const std::uint8_t* data, std::size_t size) {
    state().loopback.inject(pair, data, size);
}

std::vector<LoopbackRecord> LoopbackLog(std::size_t pair) { return state().loopback.log(pair); }

void ClearLoopbackLog(std::size_t pair) { state().loopback.clearLog(pair); }

MMRESULT GetOutputStats(HMIDIOUT handle, OutputStats* stats) {
    auto lease = leaseOut(handle);
    if (!lease) {
        return MMSYSERR_INVALHANDLE;
    }
    if (stats == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    stats->droppedMessages = lease->port->dropped();
    return MMSYSERR_NOERROR;
}

MMRESULT GetInputStats(HMIDIIN handle, InputStats* stats) {
    auto lease = leaseIn(handle);
    if (!lease) {
        return MMSYSERR_INVALHANDLE;
    }
    if (stats == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *stats = lease->input->stats();
    return MMSYSERR_NOERROR;
}

}  // namespace platform::midi

using platform::midi::state;

std::uint32_t midiOutGetNumDevs() {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.ensureLocked();
    return static_cast<std::uint32_t>(s.outs.size());
}

std::uint32_t midiInGetNumDevs() {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.ensureLocked();
    return static_cast<std::uint32_t>(s.ins.size());
}

MMRESULT midiOutGetDevCapsW(std::uint32_t id, MIDIOUTCAPSW* caps, std::uint32_t size) {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    const auto* d = s.outLocked(id);
    if (d == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    if (caps == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    MIDIOUTCAPSW c{};
    c.wMid = 0xFF;
    c.wPid = static_cast<std::uint16_t>(d->backend);
    c.vDriverVersion = 0x0100;
    platform::midi::fillName(c.szPname, d->name);
    c.wTechnology = id == MIDI_MAPPER ? MOD_MAPPER : d->technology;
    c.wVoices = d->voices;
    c.wNotes = d->notes;
    c.wChannelMask = 0xFFFF;
    c.dwSupport = d->support;
    std::memcpy(caps, &c, std::min<std::size_t>(size, sizeof c));
    return MMSYSERR_NOERROR;
}

MMRESULT midiInGetDevCapsW(std::uint32_t id, MIDIINCAPSW* caps, std::uint32_t size) {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    const auto* d = s.inLocked(id);
    if (d == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    if (caps == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    MIDIINCAPSW c{};
    c.wMid = 0xFF;
    c.wPid = static_cast<std::uint16_t>(d->backend);
    c.vDriverVersion = 0x0100;
    platform::midi::fillName(c.szPname, d->name);
    c.dwSupport = 0;
    std::memcpy(caps, &c, std::min<std::size_t>(size, sizeof c));
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(HMIDIOUT* handle, std::uint32_t id, DWORD_PTR callback, DWORD_PTR instance,
                     std::uint32_t flags) {
    using namespace platform::midi;
    if (handle == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *handle = HMIDIOUT{};
    if ((flags & CALLBACK_TYPEMASK) != CALLBACK_NULL) {
        return MMSYSERR_INVALFLAG;
    }
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    const auto* d = s.outLocked(id);
    if (d == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    DeviceKey key{d->backend, d->key};
    if (s.openOuts.count(key) != 0) {
        return MMSYSERR_ALLOCATED;
    }
    auto open = std::make_unique<OpenOut>();
    open->key = key;
    open->asMapper = id == MIDI_MAPPER;
    MMRESULT r = s.backend(d->backend).openOut(*d, open->port);
    if (r != MMSYSERR_NOERROR) {
        return r;
    }
    std::uint32_t token = s.outHandles.insert(std::move(open));
    if (token == 0) {
        return MMSYSERR_NOMEM;
    }
    s.openOuts.insert(key);
    *handle = static_cast<HMIDIOUT>(token);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    using namespace platform::midi;
    auto& s = state();
    {
        auto lease = leaseOut(handle);
        if (!lease) {
            return MMSYSERR_INVALHANDLE;
        }
        if (lease->port->hasLongInFlight()) {
            return MIDIERR_STILLPLAYING;
        }
    }
    auto open = s.outHandles.retire(static_cast<std::uint32_t>(handle));
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;  // closed by another thread meanwhile
    }
    DeviceKey key = open->key;
    open.reset();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.openOuts.erase(key);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT handle) {
    auto lease = platform::midi::leaseOut(handle);
    return lease ? lease->port->reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT midiOutGetID(HMIDIOUT handle, std::uint32_t* id) {
    using namespace platform::midi;
    auto lease = leaseOut(handle);
    if (!lease) {
        return MMSYSERR_INVALHANDLE;
    }
    if (id == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (lease->asMapper) {
        *id = MIDI_MAPPER;
        return MMSYSERR_NOERROR;
    }
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    return idOf(s.outs, lease->key, id);
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, std::uint32_t size) {
    if (!platform::midi::leaseOut(handle)) {
        return MMSYSERR_INVALHANDLE;
    }
    return platform::midi::prepare(header, size);
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, std::uint32_t size) {
    if (!platform::midi::leaseOut(handle)) {
        return MMSYSERR_INVALHANDLE;
    }
    return platform::midi::unprepare(header, size);
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, std::uint32_t message) {
    auto lease = platform::midi::leaseOut(handle);
    if (!lease) {
        return MMSYSERR_INVALHANDLE;
    }
    if (platform::midi::detail::shortMessageLength(static_cast<std::uint8_t>(message)) == 0) {
        return MMSYSERR_INVALPARAM;
    }
    return lease->port->shortMsg(message);
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, std::uint32_t size) {
    auto lease = platform::midi::leaseOut(handle);
    if (!lease) {
        return MMSYSERR_INVALHANDLE;
    }
    MMRESULT r = platform::midi::checkQueueable(header, size);
    return r != MMSYSERR_NOERROR ? r : lease->port->longMsg(header);
}

namespace {

MMRESULT cache(HMIDIOUT handle, std::uint32_t bankOrPatch, std::uint16_t* words,
               std::uint32_t flags, bool drum) {
    auto lease = platform::midi::leaseOut(handle);
    if (!lease) {
        return MMSYSERR_INVALHANDLE;
    }
    if (words == nullptr || flags < MIDI_CACHE_ALL || flags > MIDI_UNCACHE) {
        return MMSYSERR_INVALPARAM;
    }
    return lease->port->cache(bankOrPatch, words, flags, drum);
}

}  // namespace

MMRESULT midiOutCachePatches(HMIDIOUT handle, std::uint32_t bank, std::uint16_t* patches,
                             std::uint32_t flags) {
    return cache(handle, bank, patches, flags, false);
}

MMRESULT midiOutCacheDrumPatches(HMIDIOUT handle, std::uint32_t patch, std::uint16_t* keys,
                                 std::uint32_t flags) {
    return cache(handle, patch, keys, flags, true);
}

MMRESULT midiInOpen(HMIDIIN* handle, std::uint32_t id, DWORD_PTR callback, DWORD_PTR instance,
                    std::uint32_t flags) {
    using namespace platform::midi;
    if (handle == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *handle = HMIDIIN{};
    std::uint32_t kind = flags & CALLBACK_TYPEMASK;
    if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION) {
        return MMSYSERR_INVALFLAG;
    }
    if (kind == CALLBACK_FUNCTION && callback == 0) {
        return MMSYSERR_INVALPARAM;
    }
    auto& s = state();
    detail::InputPort* input = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        const auto* d = s.inLocked(id);
        if (d == nullptr) {
            return MMSYSERR_BADDEVICEID;
        }
        DeviceKey key{d->backend, d->key};
        if (s.openIns.count(key) != 0) {
            return MMSYSERR_ALLOCATED;
        }
        auto open = std::make_unique<OpenIn>();
        open->key = key;
        open->input = std::make_unique<detail::InputPort>(
            kind == CALLBACK_FUNCTION ? reinterpret_cast<MIDIINPROC>(callback) : nullptr, instance);
        input = open->input.get();
        MMRESULT r = s.backend(d->backend).openIn(*d, *input, open->link);
        if (r != MMSYSERR_NOERROR) {
            return r;
        }
        std::uint32_t token = s.inHandles.insert(std::move(open));
        if (token == 0) {
            return MMSYSERR_NOMEM;
        }
        s.openIns.insert(key);
        *handle = static_cast<HMIDIIN>(token);
        input->setHandle(*handle);
    }
    // Outside the table lock: the callback may call the API.
    input->notify(MIM_OPEN);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN handle) {
    using namespace platform::midi;
    auto& s = state();
    {
        auto lease = leaseIn(handle);
        if (!lease) {
            return MMSYSERR_INVALHANDLE;
        }
        if (lease->input->hasQueuedBuffers()) {
            return MIDIERR_STILLPLAYING;
        }
    }
    auto open = s.inHandles.retire(static_cast<std::uint32_t>(handle));
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    open->link.reset();
    open->input->notify(MIM_CLOSE);
    DeviceKey key = open->key;
    open.reset();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.openIns.erase(key);
    return MMSYSERR_NOERROR;
}

namespace {

template <class Op>
MMRESULT withInput(HMIDIIN handle, Op op) {
    auto lease = platform::midi::leaseIn(handle);
    if (!lease) {
        return MMSYSERR_INVALHANDLE;
    }
    return op(*lease->input);
}

}  // namespace

MMRESULT midiInStart(HMIDIIN handle) {
    return withInput(handle, [](auto& in) { in.start(); return MMSYSERR_NOERROR; });
}

MMRESULT midiInStop(HMIDIIN handle) {
    return withInput(handle, [](auto& in) { in.stop(); return MMSYSERR_NOERROR; });
}

MMRESULT midiInReset(HMIDIIN handle) {
    return withInput(handle, [](auto& in) { in.reset(); return MMSYSERR_NOERROR; });
}

MMRESULT midiInGetID(HMIDIIN handle, std::uint32_t* id) {
    using namespace platform::midi;
    auto lease = leaseIn(handle);
    if (!lease) {
        return MMSYSERR_INVALHANDLE;
    }
    if (id == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    return idOf(s.ins, lease->key, id);
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, std::uint32_t size) {
    return withInput(handle, [&](auto&) { return platform::midi::prepare(header, size); });
}

MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, std::uint32_t size) {
    return withInput(handle, [&](auto&) { return platform::midi::unprepare(header, size); });
}

MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, std::uint32_t size) {
    return withInput(handle, [&](auto& in) {
        MMRESULT r = platform::midi::checkQueueable(header, size);
        return r != MMSYSERR_NOERROR ? r : in.addBuffer(header);
    });
}
