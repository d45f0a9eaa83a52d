#include "midi/devices/midi_in_dev.h"

#include <algorithm>

#include "interfaces/seq_core.h"
#include "midi/devices/midi_out_dev.h"

namespace {
std::vector<CMidiInDev*> g_inDevices;
}  // namespace

CMidiInDev::CMidiInDev(std::uint32_t deviceId) : m_deviceId(deviceId) {
    MIDIINCAPSW caps{};
    if (midiInGetDevCapsW(deviceId, &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
        std::size_t n = 0;
        while (n < std::size(caps.szPname) && caps.szPname[n] != 0) {
            ++n;
        }
        m_name.assign(caps.szPname, n);
    }
    CoCreateGuid(&m_guid);
    g_inDevices.push_back(this);
}

CMidiInDev::~CMidiInDev() {
    Close();
    std::erase(g_inDevices, this);
}

bool CMidiInDev::Open() {
    if (IsOpen()) {
        return true;
    }
    HMIDIIN handle{};
    if (MidiDeviceCore().InOpen(&handle, m_deviceId) != MMSYSERR_NOERROR) {
        return false;
    }
    m_handle = handle;
    Start();
    return true;
}

void CMidiInDev::Close() {
    if (IsOpen()) {
        MidiDeviceCore().InStop(m_handle);
        MidiDeviceCore().InClose(m_handle);
        m_handle = HMIDIIN{};
    }
}

bool CMidiInDev::Start() {
    return MidiDeviceCore().InStart(m_handle) == MMSYSERR_NOERROR;
}

bool CMidiInDev::Stop() {
    return MidiDeviceCore().InStop(m_handle) == MMSYSERR_NOERROR;
}

const std::vector<CMidiInDev*>& GetMidiInDevices() {
    return g_inDevices;
}

void CreateMidiInDevices() {
    const std::uint32_t count = midiInGetNumDevs();
    for (std::uint32_t id = 0; id < count; ++id) {
        auto* device = new CMidiInDev(id);  // owned by the device list
        if (device->GetName().empty()) {
            delete device;
        }
    }
}

void DeleteMidiInDevices() {
    while (!g_inDevices.empty()) {
        delete g_inDevices.front();
    }
}

void StopMidiInputs() {
    for (CMidiInDev* device : g_inDevices) {
        if (device->IsOpen()) {
            device->Stop();
        }
    }
}
