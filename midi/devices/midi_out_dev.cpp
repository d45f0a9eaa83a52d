#include "midi/devices/midi_out_dev.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "interfaces/seq_core.h"
#include "midi/core/seq_core.h"

namespace {

std::atomic<ISeqCore*> g_deviceCore{nullptr};
std::vector<CMidiOutDev*> g_outDevices;

std::u16string NameFromCaps(const WCHAR* text, std::size_t size) {
    std::size_t n = 0;
    while (n < size && text[n] != 0) {
        ++n;
    }
    return std::u16string(text, n);
}

}  // namespace

void SetMidiDeviceCore(ISeqCore* core) {
    g_deviceCore.store(core, std::memory_order_release);
}

ISeqCore& MidiDeviceCore() {
    ISeqCore* core = g_deviceCore.load(std::memory_order_acquire);
    return core != nullptr ? *core : GetSeqCoreObject();
}

CMidiOutDev::CMidiOutDev(std::uint32_t deviceId, std::u16string name)
    : m_deviceId(deviceId), m_name(std::move(name)) {
    CoCreateGuid(&m_guid);
}

CMidiOutDev::~CMidiOutDev() = default;

CMidiOutHardware::CMidiOutHardware(std::uint32_t deviceId) : CMidiOutDev(deviceId, u"") {
    MIDIOUTCAPSW caps{};
    if (midiOutGetDevCapsW(deviceId, &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
        SetBaseName(NameFromCaps(caps.szPname, std::size(caps.szPname)));
        const bool mapper = deviceId == MIDI_MAPPER;
        m_canCache = !mapper && (caps.dwSupport & MIDICAPS_CACHE) != 0;
        m_isFm = !mapper && caps.wTechnology == MOD_FMSYNTH;
        m_fmVoices = m_isFm ? caps.wVoices + caps.wNotes : 0;
    }
    g_outDevices.push_back(this);
}

CMidiOutHardware::~CMidiOutHardware() {
    Close();
    std::erase(g_outDevices, static_cast<CMidiOutDev*>(this));
}

bool CMidiOutHardware::Open() {
    if (IsOpen()) {
        return true;
    }
    HMIDIOUT handle{};
    if (MidiDeviceCore().OutOpen(&handle, GetDeviceId()) != MMSYSERR_NOERROR) {
        return false;
    }
    m_handle = handle;
    return true;
}

void CMidiOutHardware::Close() {
    if (IsOpen()) {
        MidiDeviceCore().OutClose(m_handle);
        m_handle = HMIDIOUT{};
    }
}

bool CMidiOutHardware::SendShortMsg(std::uint32_t message) {
    return MidiDeviceCore().OutShortMsg(m_handle, message) == MMSYSERR_NOERROR;
}

void CMidiOutHardware::SetEcho(bool flag) {
    m_echo = flag;
    if (!IsOpen()) {
        return;
    }
    if (flag) {
        MidiDeviceCore().AddEchoTarget(m_handle);
    } else {
        MidiDeviceCore().RemoveEchoTarget(m_handle);
    }
}

bool CMidiOutHardware::SendLongMsg(const std::uint8_t* data, std::int32_t length) {
    return MidiDeviceCore().OutLongMsgSync(m_handle, data, length) != 0;
}

bool CMidiOutHardware::Reset() {
    return MidiDeviceCore().OutReset(m_handle) == MMSYSERR_NOERROR;
}

bool CMidiOutHardware::CachePatches(std::uint32_t bank, std::uint16_t* patches,
                                    std::uint32_t flags) {
    if (flags != MIDI_CACHE_BESTFIT || patches == nullptr) {
        return MidiDeviceCore().OutCachePatches(m_handle, bank, patches, flags) ==
               MMSYSERR_NOERROR;
    }
    std::array<std::uint16_t, 128> before{};
    std::copy_n(patches, before.size(), before.begin());
    MidiDeviceCore().OutCachePatches(m_handle, bank, patches, flags);
    constexpr std::uint16_t kIgnoredChannel = 1u << 9;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if ((before[i] & ~kIgnoredChannel) != (patches[i] & ~kIgnoredChannel)) {
            return false;
        }
    }
    return true;
}

bool CMidiOutHardware::CacheDrumPatches(std::uint32_t patch, std::uint16_t* keys,
                                        std::uint32_t flags) {
    return MidiDeviceCore().OutCacheDrumPatches(m_handle, patch, keys, flags) == MMSYSERR_NOERROR;
}

void CMidiOutHardware::SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) {
    MidiDeviceCore().SetTrackMute(track, bits, mask);
}

void CMidiOutHardware::SetTrackKeyOffset(std::int32_t track, std::int32_t value) {
    MidiDeviceCore().SetTrackKeyOffset(track, value);
}

void CMidiOutHardware::SetTrackKeyOffset2(std::int32_t track, std::int32_t value) {
    MidiDeviceCore().SetTrackKeyOffset2(track, value);
}

void CMidiOutHardware::SetTrackVelocityOffset(std::int32_t track, std::int32_t value) {
    MidiDeviceCore().SetTrackVelocityOffset(track, value);
}

void CMidiOutHardware::SetTrackVelocityOffset2(std::int32_t track, std::int32_t value) {
    MidiDeviceCore().SetTrackVelocityOffset2(track, value);
}

const std::vector<CMidiOutDev*>& GetMidiOutDevices() {
    return g_outDevices;
}

void CreateMidiOutDevices(std::int32_t audioDriverModel) {
    MIDIOUTCAPSW caps{};
    if (midiOutGetDevCapsW(MIDI_MAPPER, &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
        new CMidiOutHardware(MIDI_MAPPER);  // owned by the device list
    }
    // The count is read again after each device: creating one may change it.
    for (std::uint32_t id = 0; id < midiOutGetNumDevs(); ++id) {
        if (midiOutGetDevCapsW(id, &caps, sizeof(caps)) != MMSYSERR_NOERROR) {
            continue;
        }
        if (caps.wTechnology == MOD_SWSYNTH && audioDriverModel == kDriverModelKernelStreaming) {
            continue;
        }
        new CMidiOutHardware(id);  // owned by the device list
    }
}

void DeleteMidiOutDevices() {
    while (!g_outDevices.empty()) {
        delete g_outDevices.front();
    }
}
