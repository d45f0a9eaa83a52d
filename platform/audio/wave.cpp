// The wave API over the device tables: checks of handles, headers, formats and arguments, then
// the open device's service. The tables and the set of open devices sit under one lock; calls
// on an open handle go through a lock-free lease of it.
#include "platform/audio/wave.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/audio/devices.h"
#include "platform/audio/local_devices.h"
#include "platform/audio/service.h"
#include "platform/midi/handle_table.h"

namespace platform::audio {
namespace detail {

namespace {

// The sub-formats of the extensible record: the format tag in the first word, then a fixed
// tail.
constexpr GUID subFormatOf(std::uint16_t tag) {
    return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The sample encoding a format declares: PCM or float, else 0.
std::uint16_t encodingOf(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_EXTENSIBLE) {
        return f.wFormatTag;
    }
    // SubFormat lies in the 22 bytes after the basic record, so it may be read only when cbSize
    // says they are there.
    if (f.cbSize < 22) {
        return 0;
    }
    const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
    for (std::uint16_t tag : {WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT}) {
        if (x.SubFormat == subFormatOf(tag)) {
            return tag;
        }
    }
    return 0;
}

}  // namespace

bool formatIsFloat(const WAVEFORMATEX& format) {
    return encodingOf(format) == WAVE_FORMAT_IEEE_FLOAT;
}

bool formatIsSound(const WAVEFORMATEX& f) {
    std::uint16_t encoding = encodingOf(f);
    if (encoding == 0 || f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0 ||
        f.nBlockAlign % f.nChannels != 0) {
        return false;
    }
    // Each channel's container must hold the declared bits: PCM in 1 to 4 bytes (24 bits may
    // sit in 3 or 4), float exactly in 4 or 8.
    std::uint32_t container = f.nBlockAlign / f.nChannels;
    std::uint32_t bits = f.wBitsPerSample;
    if (encoding == WAVE_FORMAT_IEEE_FLOAT) {
        return (bits == 32 || bits == 64) && container * 8 == bits;
    }
    // Bits are rounded up to whole bytes: 24 bits need 3 and fit a container of 3 or 4, while 16
    // bits in a container of 1 are refused.
    return bits != 0 && bits <= 32 && container <= 4 && (bits + 7) / 8 <= container;
}

// Copies the caller's format into a record of fixed size, since the caller's memory need not
// outlive the open call. The long form is read only when cbSize covers it; otherwise the tail
// stays zero. Setting cbSize to 22 or 0 drops extra bytes that the copy does not hold. `format`
// must not be null.
WAVEFORMATEXTENSIBLE copyFormat(const WAVEFORMATEX* format) {
    WAVEFORMATEXTENSIBLE copy{};
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
        copy = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(*format);
        copy.Format.cbSize = 22;
    } else {
        copy.Format = *format;
        copy.Format.cbSize = 0;
    }
    return copy;
}

std::uint32_t tenMsFrames(const WAVEFORMATEX& format) {
    // 44100 gives 441 frames and 11025 gives 110, rounded down; a rate below 100 would give 0 and
    // is raised to 1.
    return std::max<std::uint32_t>(1, format.nSamplesPerSec / 100);
}

}  // namespace detail

namespace {

using detail::BackendKind;
using detail::DeviceInfo;
using DeviceKey = std::pair<BackendKind, std::string>;

// What a handle stands for. The key names the device independently of its place in the lists, so
// an open device can still be found after a refresh has renumbered them.
struct OpenDevice {
    DeviceKey key;
    WAVEFORMATEXTENSIBLE format{};
    std::unique_ptr<detail::DeviceService> service;
};

// Process-wide state, destroyed at exit after every open device was closed by its owner.
struct State {
    // Guards the two lists and the two open sets. It is not recursive, so it must be released
    // before a callback or any function here that locks it again.
    std::mutex mutex;
    bool snapshotTaken = false;
    std::vector<DeviceInfo> outs;
    std::vector<DeviceInfo> ins;
    std::set<DeviceKey> openOuts;
    std::set<DeviceKey> openIns;

    std::unique_ptr<detail::Backend> alsa = detail::makeAlsaBackend();
    detail::LocalBackend local;

    platform::midi::detail::HandleTable<OpenDevice> outHandles;
    platform::midi::detail::HandleTable<OpenDevice> inHandles;

    detail::Backend& backend(BackendKind kind) {
        return kind == BackendKind::Alsa ? *alsa : static_cast<detail::Backend&>(local);
    }

    // Reads both backends into fresh lists and then replaces the old ones. Device ids are indexes
    // into these lists, ALSA devices first, so a refresh can give a device another id. The caller
    // holds the mutex.
    void refreshLocked() {
        std::vector<DeviceInfo> o;
        std::vector<DeviceInfo> i;
        alsa->enumerate(o, i);
        local.enumerate(o, i);
        outs = std::move(o);
        ins = std::move(i);
        snapshotTaken = true;
    }

    std::vector<DeviceInfo>& listLocked(bool input) {
        // The first question about devices takes the snapshot; later ones reuse it, so ids stay
        // put until somebody refreshes.
        if (!snapshotTaken) {
            refreshLocked();
        }
        return input ? ins : outs;
    }
};

State& state() {
    // Built on first use, which the language makes safe when several threads arrive together.
    static State s;
    return s;
}

void fillName(WCHAR (&dst)[32], const std::u16string& name) {
    std::size_t n = std::min<std::size_t>(name.size(), kMaxDeviceName);
    std::copy_n(name.data(), n, dst);
    // Everything after the name is cleared, so no stale text reaches the caller; the name ends in
    // a zero as long as kMaxDeviceName is below 32.
    std::fill(dst + n, dst + 32, u'\0');
}

// The classic format bits: for the rates 11025, 22050, 44100, 48000 and 96000 in turn, mono
// 8 bits, stereo 8 bits, mono 16 bits, stereo 16 bits. Every device here converts between
// these, so only its channel count limits them.
std::uint32_t classicFormats(const DeviceInfo& d) {
    // Each rate owns four bits. 0x5 keeps the two mono ones, so a mono device reports 0x55555 and
    // a device with two or more channels 0xFFFFF.
    std::uint32_t perRate = d.maxChannels >= 2 ? 0xF : 0x5;
    std::uint32_t bits = 0;
    for (int rate = 0; rate < 5; ++rate) {
        bits |= perRate << (4 * rate);
    }
    return bits;
}

std::uint32_t tokenOf(HWAVEOUT h) { return static_cast<std::uint32_t>(h); }
std::uint32_t tokenOf(HWAVEIN h) { return static_cast<std::uint32_t>(h); }

// Looks the token up in the table of its direction without taking the state's mutex. The result
// tests false when the token names no open device, and callers must check that before using it.
auto lease(bool input, std::uint32_t token) {
    auto& s = state();
    return input ? s.inHandles.acquire(token) : s.outHandles.acquire(token);
}

bool headerSizeOk(const WAVEHDR* header, std::uint32_t size) {
    return header != nullptr && size >= sizeof(WAVEHDR);
}

// Checks the arguments, then tries one device or, for the mapper, each in turn until one opens.
// The table lock is held from the look at the open set until the key is entered, so two callers
// cannot both find the same device free.
MMRESULT openDevice(bool input, std::uint32_t* handle, std::uint32_t id,
                    const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                    std::uint32_t flags) {
    bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (handle != nullptr) {
        *handle = 0;
    }
    if ((handle == nullptr && !query) || format == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    std::uint32_t kind = flags & CALLBACK_TYPEMASK;
    if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION && kind != CALLBACK_EVENT) {
        return MMSYSERR_INVALFLAG;
    }
    // A query never calls back, so it may leave the callback out.
    if (kind != CALLBACK_NULL && callback == 0 && !query) {
        return MMSYSERR_INVALPARAM;
    }
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto& list = s.listLocked(input);
    // WAVE_MAPPER is the largest 32-bit value and would fail the range check, so it is let through
    // first.
    if (id != WAVE_MAPPER && id >= list.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (!detail::formatIsSound(*format)) {
        return WAVERR_BADFORMAT;
    }
    WAVEFORMATEXTENSIBLE copy = detail::copyFormat(format);
    auto& openSet = input ? s.openIns : s.openOuts;
    // The mapper takes the first free device that opens in the format.
    std::size_t first = id == WAVE_MAPPER ? 0 : id;
    std::size_t last = id == WAVE_MAPPER ? list.size() : id + 1;
    // Holds the reason of the last device tried. If the mapper finds device 0 already open and
    // device 1 mono for a stereo format, the caller gets WAVERR_BADFORMAT; with an empty list this
    // first value stands.
    MMRESULT result = MMSYSERR_BADDEVICEID;
    for (std::size_t i = first; i < last; ++i) {
        const DeviceInfo& d = list[i];
        DeviceKey key{d.backend, d.key};
        if (openSet.count(key) != 0) {
            result = MMSYSERR_ALLOCATED;
            continue;
        }
        if (copy.Format.nChannels > d.maxChannels) {
            result = WAVERR_BADFORMAT;
            continue;
        }
        std::unique_ptr<detail::Stream> stream;
        // A query opens the stream too, so its answer comes from the device itself and not just
        // from the channel count.
        result = s.backend(d.backend).open(d, input, copy.Format, stream);
        if (result != MMSYSERR_NOERROR) {
            continue;
        }
        if (query) {
            return MMSYSERR_NOERROR;  // the stream closes again
        }
        // The handle is still 0 here, because the token exists only once the device is in the
        // table.
        detail::Notifier notifier{kind, callback, instance, 0, input};
        auto open = std::make_unique<OpenDevice>();
        open->key = key;
        open->format = copy;
        open->service = std::make_unique<detail::DeviceService>(input, std::move(stream),
                                                                copy.Format, notifier);
        // Taken before `open` is moved into the table, as the local pointer is empty afterwards.
        auto* service = open->service.get();
        auto& table = input ? s.inHandles : s.outHandles;
        std::uint32_t token = table.insert(std::move(open));
        // 0 is the null handle and so can stand for a failed insert. The key has not been entered
        // yet, so the device does not stay marked as open.
        if (token == 0) {
            return MMSYSERR_NOMEM;
        }
        openSet.insert(key);
        // The handle must be set before the service thread starts, since that thread reads the
        // notifier when it tells completions.
        service->setHandle(token);
        service->begin();
        *handle = token;
        lock.unlock();
        // Outside the table lock: the callback may call the API.
        if (service->sendsOpenNotice()) {
            service->notifier().send(input ? WIM_OPEN : WOM_OPEN, 0);
        }
        return MMSYSERR_NOERROR;
    }
    return result;
}

// Closes in a fixed order: refuse while headers are queued, take the device out of the table, stop
// its thread, send the close message from the calling thread, destroy the service, and only then
// free the key.
MMRESULT closeDevice(bool input, std::uint32_t token) {
    auto& s = state();
    {
        auto l = lease(input, token);
        if (!l) {
            return MMSYSERR_INVALHANDLE;
        }
        // A vanished device may be closed with headers still queued; otherwise the caller has to
        // reset first.
        if (!l->service->vanished() && l->service->hasQueued()) {
            return WAVERR_STILLPLAYING;
        }
    }
    auto& table = input ? s.inHandles : s.outHandles;
    // Of two threads closing the same handle, only the one that gets the device here goes on, so
    // the close message is sent once.
    auto open = table.retire(token);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;  // closed by another thread meanwhile
    }
    open->service->close();
    // Sent without the table lock, so the callback may use the API. The key is still in the open
    // set, so opening this device again from the callback gives MMSYSERR_ALLOCATED.
    open->service->notifier().send(input ? WIM_CLOSE : WOM_CLOSE, 0);
    DeviceKey key = open->key;
    // The stream goes before the key is erased; in the other order a new open could meet a device
    // that is still held.
    open.reset();
    std::lock_guard<std::mutex> hold(s.mutex);
    (input ? s.openIns : s.openOuts).erase(key);
    return MMSYSERR_NOERROR;
}

// Runs `op` on an open device that has not vanished.
template <class Op>
MMRESULT withDevice(bool input, std::uint32_t token, Op op) {
    // The lease is held until `op` has returned, so the operation runs on a device that is still
    // leased.
    auto l = lease(input, token);
    if (!l) {
        return MMSYSERR_INVALHANDLE;
    }
    // Counted before the check below, so calls on a vanished device count as well.
    l->service->countCall();
    if (l->service->vanished()) {
        return MMSYSERR_NODRIVER;
    }
    return op(*l.get());
}

MMRESULT prepare(bool input, std::uint32_t token, WAVEHDR* header, std::uint32_t size) {
    return withDevice(input, token, [&](OpenDevice&) {
        if (!headerSizeOk(header, size) || header->lpData == nullptr) {
            return MMSYSERR_INVALPARAM;
        }
        std::uint32_t flags = detail::loadFlags(header);
        if ((flags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        // Other flags are kept, and preparing a header twice succeeds.
        detail::storeFlags(header, flags | WHDR_PREPARED);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT unprepare(bool input, std::uint32_t token, WAVEHDR* header, std::uint32_t size) {
    return withDevice(input, token, [&](OpenDevice&) {
        if (!headerSizeOk(header, size)) {
            return MMSYSERR_INVALPARAM;
        }
        // A header that was never prepared passes too: clearing the flag then changes nothing.
        std::uint32_t flags = detail::loadFlags(header);
        if ((flags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        detail::storeFlags(header, flags & ~WHDR_PREPARED);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT queue(bool input, std::uint32_t token, WAVEHDR* header, std::uint32_t size) {
    return withDevice(input, token, [&](OpenDevice& d) {
        // Only whole frames are taken. With 16-bit stereo a frame is 4 bytes, so a length of 4412
        // passes and 4410 is refused. These checks come before the flags are read, because a null
        // or short header has no flags to read.
        if (!headerSizeOk(header, size) || header->lpData == nullptr ||
            header->dwBufferLength == 0 ||
            header->dwBufferLength % d.format.Format.nBlockAlign != 0) {
            return MMSYSERR_INVALPARAM;
        }
        std::uint32_t flags = detail::loadFlags(header);
        if ((flags & WHDR_PREPARED) == 0) {
            return WAVERR_UNPREPARED;
        }
        if ((flags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        return d.service->queue(header);
    });
}

MMRESULT position(bool input, std::uint32_t token, MMTIME* time, std::uint32_t size) {
    return withDevice(input, token, [&](OpenDevice& d) {
        if (time == nullptr || size < sizeof(MMTIME)) {
            return MMSYSERR_INVALPARAM;
        }
        // Read once, so the answer comes from a single moment even while the service thread moves
        // on.
        std::uint64_t frames = d.service->positionFrames();
        const WAVEFORMATEX& f = d.format.Format;
        switch (time->wType) {
        case TIME_SAMPLES:
            time->u.sample = static_cast<std::uint32_t>(frames);
            break;
        case TIME_MS:
            // Multiplied in 64 bits before dividing, so 22050 frames at 44100 give 500. Only the
            // result is cut to 32 bits, and it wraps around on very long runs.
            time->u.ms = static_cast<std::uint32_t>(frames * 1000 / f.nSamplesPerSec);
            break;
        default:
            // The type is rewritten so that the caller can see which unit it got instead of the
            // one it asked for.
            time->wType = TIME_BYTES;
            time->u.cb = static_cast<std::uint32_t>(frames * f.nBlockAlign);
            break;
        }
        return MMSYSERR_NOERROR;
    });
}

// Does not go through withDevice, so a vanished device still gets its id while the lists contain
// it.
MMRESULT idOf(bool input, std::uint32_t token, std::uint32_t* id) {
    auto l = lease(input, token);
    if (!l) {
        return MMSYSERR_INVALHANDLE;
    }
    if (id == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    auto& list = s.listLocked(input);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Matched by key, as the index used at open may belong to another device after a refresh.
        if (list[i].backend == l->key.first && list[i].key == l->key.second) {
            *id = static_cast<std::uint32_t>(i);
            return MMSYSERR_NOERROR;
        }
    }
    return MMSYSERR_NODRIVER;  // gone since the last refresh
}

template <class Caps>
MMRESULT caps(bool input, std::uint32_t id, Caps* out, std::uint32_t size) {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    auto& list = s.listLocked(input);
    // The id is checked before the pointer, so an unknown id with a null pointer reports the id.
    if (id >= list.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (out == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    const DeviceInfo& d = list[id];
    Caps c{};
    c.wMid = 0xFF;
    c.wPid = static_cast<std::uint16_t>(d.backend);
    c.vDriverVersion = 0x0100;
    fillName(c.szPname, d.name);
    c.dwFormats = classicFormats(d);
    c.wChannels = d.maxChannels;
    // One template serves both records; the field exists only in the output one, and for inputs
    // this step is left out at compile time.
    if constexpr (requires { c.dwSupport; }) {
        c.dwSupport = d.support;
    }
    // A caller with a smaller record gets a prefix: a size of 72 ends right after the name. The
    // record was zeroed first, so reserved fields read as 0.
    std::memcpy(out, &c, std::min<std::size_t>(size, sizeof c));
    return MMSYSERR_NOERROR;
}

std::uint32_t count(bool input) {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    return static_cast<std::uint32_t>(s.listLocked(input).size());
}

}  // namespace

// Devices that are open are not touched; only the lists, and with them the ids, change.
void RefreshDevices() {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.refreshLocked();
}

std::size_t AddLoopbackPair(std::u16string name) {
    // Done before RefreshDevices, which takes the mutex itself and makes the new pair visible. The
    // index is the backend's own, not a wave device id.
    std::size_t index = state().local.addLoopback(std::move(name));
    RefreshDevices();
    return index;
}

void RemoveAddedLoopbackPairs() {
    state().local.removeAddedLoopbacks();
    RefreshDevices();
}

void SetFileOutputPath(std::string path) { state().local.setFileOutput(std::move(path)); }
void SetFileInputPath(std::string path) { state().local.setFileInput(std::move(path)); }

std::size_t AddSimulatedPair(SimulatedOptions options) {
    std::size_t index = state().local.addSimulated(std::move(options));
    RefreshDevices();
    return index;
}

void RemoveSimulatedPairs() {
    state().local.removeSimulated();
    RefreshDevices();
}

// The lists are not read again here, so the pair keeps its ids until the next refresh.
void VanishSimulatedPair(std::size_t pair) { state().local.vanish(pair); }

}  // namespace platform::audio

using namespace platform::audio;

std::uint32_t waveOutGetNumDevs() { return count(false); }
std::uint32_t waveInGetNumDevs() { return count(true); }

MMRESULT waveOutGetDevCapsW(std::uint32_t id, WAVEOUTCAPSW* c, std::uint32_t size) {
    return caps(false, id, c, size);
}
MMRESULT waveInGetDevCapsW(std::uint32_t id, WAVEINCAPSW* c, std::uint32_t size) {
    return caps(true, id, c, size);
}

MMRESULT waveOutOpen(HWAVEOUT* handle, std::uint32_t id, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, std::uint32_t flags) {
    std::uint32_t token = 0;
    // A null handle is passed on as null, so that openDevice can refuse it unless this is a query.
    // The caller's variable is written only after openDevice returns, thus after any WOM_OPEN; a
    // callback must take the handle from its own argument.
    MMRESULT r = openDevice(false, handle != nullptr ? &token : nullptr, id, format, callback,
                            instance, flags);
    if (handle != nullptr) {
        *handle = HWAVEOUT{token};
    }
    return r;
}
MMRESULT waveOutClose(HWAVEOUT h) { return closeDevice(false, tokenOf(h)); }
MMRESULT waveOutPrepareHeader(HWAVEOUT h, WAVEHDR* header, std::uint32_t size) {
    return prepare(false, tokenOf(h), header, size);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WAVEHDR* header, std::uint32_t size) {
    return unprepare(false, tokenOf(h), header, size);
}
MMRESULT waveOutWrite(HWAVEOUT h, WAVEHDR* header, std::uint32_t size) {
    return queue(false, tokenOf(h), header, size);
}
MMRESULT waveOutPause(HWAVEOUT h) {
    return withDevice(false, tokenOf(h), [](OpenDevice& d) { return d.service->setRunning(false); });
}
MMRESULT waveOutRestart(HWAVEOUT h) {
    return withDevice(false, tokenOf(h), [](OpenDevice& d) { return d.service->setRunning(true); });
}
MMRESULT waveOutReset(HWAVEOUT h) {
    return withDevice(false, tokenOf(h), [](OpenDevice& d) { return d.service->reset(); });
}
MMRESULT waveOutGetPosition(HWAVEOUT h, MMTIME* time, std::uint32_t size) {
    return position(false, tokenOf(h), time, size);
}
MMRESULT waveOutGetID(HWAVEOUT h, std::uint32_t* id) { return idOf(false, tokenOf(h), id); }

MMRESULT waveInOpen(HWAVEIN* handle, std::uint32_t id, const WAVEFORMATEX* format,
                    DWORD_PTR callback, DWORD_PTR instance, std::uint32_t flags) {
    std::uint32_t token = 0;
    // As for outputs, WIM_OPEN can arrive before the caller's variable is set, and a failed open
    // leaves the null handle in it.
    MMRESULT r = openDevice(true, handle != nullptr ? &token : nullptr, id, format, callback,
                            instance, flags);
    if (handle != nullptr) {
        *handle = HWAVEIN{token};
    }
    return r;
}
MMRESULT waveInClose(HWAVEIN h) { return closeDevice(true, tokenOf(h)); }
MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR* header, std::uint32_t size) {
    return prepare(true, tokenOf(h), header, size);
}
MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR* header, std::uint32_t size) {
    return unprepare(true, tokenOf(h), header, size);
}
MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR* header, std::uint32_t size) {
    // Goes through the same checks as an output buffer, so a recording buffer must also be
    // prepared and hold whole frames.
    return queue(true, tokenOf(h), header, size);
}
MMRESULT waveInStart(HWAVEIN h) {
    return withDevice(true, tokenOf(h), [](OpenDevice& d) { return d.service->setRunning(true); });
}
MMRESULT waveInStop(HWAVEIN h) {
    return withDevice(true, tokenOf(h), [](OpenDevice& d) { return d.service->setRunning(false); });
}
MMRESULT waveInReset(HWAVEIN h) {
    return withDevice(true, tokenOf(h), [](OpenDevice& d) { return d.service->reset(); });
}
MMRESULT waveInGetPosition(HWAVEIN h, MMTIME* time, std::uint32_t size) {
    return position(true, tokenOf(h), time, size);
}
// Inputs and outputs are numbered separately, so this id is meant for the waveIn functions only.
MMRESULT waveInGetID(HWAVEIN h, std::uint32_t* id) { return idOf(true, tokenOf(h), id); }
