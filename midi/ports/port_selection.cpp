#include "midi/ports/port_selection.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threads/debug_log.h"
#include "interfaces/seq_core.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_enum.h"
#include "midi/translate/bank_select.h"
#include "model/events/event.h"
#include "model/seq/active_seq.h"
#include "platform/system/ini.h"
#include "platform/system/mci.h"

namespace {

constexpr const char16_t* kIniFile = u"ZRBSEQ.INI";
constexpr const char16_t* kInSection = u"MIDI Input Devices";
constexpr const char16_t* kOutSection = u"MIDI Output Devices";
constexpr const char16_t* kEchoSection = u"MIDI Echo Devices";
constexpr std::int32_t kDefaultMaxPort = 15;
// A name is read into 32 characters: at most 31 of it survive.
constexpr DWORD kNameBuffer = 32;
constexpr std::uint8_t kLocalControl = 122;

PortSelectionHooks g_hooks;

struct InputLists {
    std::vector<CMidiInDev*> open;
    std::int32_t requested = 0;
    std::mutex mapLock;
    std::map<std::uint32_t, CMidiInDev*> byId;
};
std::unique_ptr<InputLists> g_inputs;

struct OutputLists {
    std::vector<CMidiOutDev*> open;
    std::int32_t requested = 0;
};
std::unique_ptr<OutputLists> g_outputs;

void Call(void (*hook)()) {
    if (hook != nullptr) {
        hook();
    }
}

std::u16string Decimal(std::int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string ReadName(const char16_t* section, std::int32_t key) {
    std::array<WCHAR, kNameBuffer> buffer{};
    const std::u16string keyText = Decimal(key);
    GetPrivateProfileStringW(section, keyText.c_str(), u"", buffer.data(), kNameBuffer, kIniFile);
    return std::u16string(buffer.data());
}

void WriteKey(const char16_t* section, const std::u16string& key, const std::u16string& value) {
    WritePrivateProfileStringW(section, key.c_str(), value.c_str(), kIniFile);
}

// Every name stored under "0" up to the section's highest key.
std::vector<std::u16string> ReadNames(const char16_t* section, const char16_t* maxKey) {
    const auto last = static_cast<std::int32_t>(
        GetPrivateProfileIntW(section, maxKey, kDefaultMaxPort, kIniFile));
    std::vector<std::u16string> names;
    for (std::int32_t key = 0; key <= last; ++key) {
        names.push_back(ReadName(section, key));
    }
    return names;
}

CMidiInDev* FindInputDevice(const std::u16string& name) {
    for (CMidiInDev* device : GetMidiInDevices()) {
        if (device->GetName() == name) {
            return device;
        }
    }
    return nullptr;
}

CMidiOutDev* FindOutputDevice(const std::u16string& name) {
    for (CMidiOutDev* device : GetMidiOutDevices()) {
        if (device->GetName() == name) {
            return device;
        }
    }
    return nullptr;
}

void EmptyInputs() {
    g_inputs->open.clear();
    {
        std::lock_guard lock(g_inputs->mapLock);
        g_inputs->byId.clear();
    }
    for (CMidiInDev* device : GetMidiInDevices()) {
        device->Close();
    }
}

void AppendInput(CMidiInDev* device) {
    g_inputs->open.push_back(device);
    std::lock_guard lock(g_inputs->mapLock);
    g_inputs->byId[device->GetDeviceId()] = device;
}

void SendLocalControl(std::uint8_t value) {
    if (!g_outputs) {
        return;
    }
    for (CMidiOutDev* device : g_outputs->open) {
        if (device == nullptr || !device->IsOpen()) {
            continue;
        }
        for (std::uint32_t channel = 0; channel < 16; ++channel) {
            device->SendShortMsg((0xB0 | channel) | kLocalControl << 8 |
                                 static_cast<std::uint32_t>(value) << 16);
        }
    }
}

template <class T>
T* Wrapped(const std::vector<T*>& list, std::int32_t i) {
    if (list.empty() || i < 0) {
        return nullptr;
    }
    return list[static_cast<std::size_t>(i) % list.size()];
}

std::uint32_t Pack(std::uint32_t status, std::int32_t data1, std::int32_t data2) {
    return status | static_cast<std::uint32_t>(data1 & 0x7F) << 8 |
           static_cast<std::uint32_t>(data2 & 0x7F) << 16;
}

// Keeps the pitch class of a key moved out of the MIDI range.
std::int32_t FoldKey(std::int32_t key) {
    if (key < 0) {
        return (key + 132) % 12;
    }
    if (key > 127) {
        return (key - 8) % 12 + 116;
    }
    return key;
}

class DeviceShortOut final : public IMidiShortMsgOut {
public:
    explicit DeviceShortOut(CMidiOutDev& device) : m_device(device) {}
    bool SendShortMsg(std::uint32_t message) override { return m_device.SendShortMsg(message); }

private:
    CMidiOutDev& m_device;
};

}  // namespace

void SetPortSelectionHooks(const PortSelectionHooks& hooks) {
    g_hooks = hooks;
}

// --- Inputs -------------------------------------------------------------------------------

bool InitMidiInputs() {
    g_inputs = std::make_unique<InputLists>();
    LoadMidiInputSelection();
    return true;
}

std::int32_t LoadMidiInputSelection() {
    if (!g_inputs) {
        return 0;
    }
    Call(g_hooks.stopSysxInput);
    EmptyInputs();
    g_inputs->requested = 0;
    for (const std::u16string& name : ReadNames(kInSection, u"MaxInPort")) {
        CMidiInDev* device = FindInputDevice(name);
        if (device == nullptr) {
            continue;
        }
        ++g_inputs->requested;
        if (device->Open()) {
            AppendInput(device);
        }
    }
    Call(g_hooks.startSysxInput);
    return 1;
}

void CloseAllMidiInputs() {
    if (!g_inputs) {
        return;
    }
    Call(g_hooks.stopSysxInput);
    EmptyInputs();
    Call(g_hooks.startSysxInput);
}

std::int32_t OpenMidiInputByName(const std::u16string& name) {
    CMidiInDev* device = FindInputDevice(name);
    if (device == nullptr || !g_inputs) {
        return 0;
    }
    if (device->IsOpen()) {
        // Reopened below: it must not stay in the lists as a closed device.
        std::erase(g_inputs->open, device);
        {
            std::lock_guard lock(g_inputs->mapLock);
            g_inputs->byId.erase(device->GetDeviceId());
        }
        device->Close();
    }
    if (!device->Open()) {
        return 0;
    }
    Call(g_hooks.stopSysxInput);
    g_inputs->open.push_back(device);
    Call(g_hooks.startSysxInput);
    std::lock_guard lock(g_inputs->mapLock);
    g_inputs->byId[device->GetDeviceId()] = device;
    return 1;
}

void SaveMidiInputSelection() {
    WritePrivateProfileStringW(kInSection, nullptr, nullptr, kIniFile);
    std::int32_t written = 0;
    for (CMidiInDev* device : GetMidiInDevices()) {
        if (device->IsOpen()) {
            WriteKey(kInSection, Decimal(written++), device->GetName());
        }
    }
    WriteKey(kInSection, u"MaxInPort", Decimal(written - 1));
}

void DeleteMidiInputs() {
    g_inputs.reset();
}

std::int32_t GetMidiInPortCount() {
    return g_inputs ? static_cast<std::int32_t>(g_inputs->open.size()) : 0;
}

CMidiInDev* GetMidiInPort(std::int32_t i) {
    return g_inputs ? Wrapped(g_inputs->open, i) : nullptr;
}

CMidiInDev* FindMidiInPortById(std::uint32_t id) {
    if (!g_inputs) {
        return nullptr;
    }
    std::lock_guard lock(g_inputs->mapLock);
    const auto it = g_inputs->byId.find(id);
    return it != g_inputs->byId.end() ? it->second : nullptr;
}

std::int32_t FindMidiInPortByGuid(const GUID& guid, CMidiInDev** port, std::int32_t* index) {
    if (!g_inputs) {
        return 0;
    }
    for (std::size_t i = 0; i < g_inputs->open.size(); ++i) {
        if (g_inputs->open[i]->GetGuid() == guid) {
            if (port != nullptr) {
                *port = g_inputs->open[i];
            }
            if (index != nullptr) {
                *index = static_cast<std::int32_t>(i);
            }
            return 1;
        }
    }
    return 0;
}

// --- Outputs ------------------------------------------------------------------------------

bool InitMidiOutputs() {
    g_outputs = std::make_unique<OutputLists>();
    LoadMidiOutputSelection();
    if (GetSeqOptionInt(u"SendLocalOff", 1) != 0) {
        SendLocalControl(0);
    }
    return true;
}

void FinishMidiOutputs() {
    if (GetSeqOptionInt(u"SendLocalOn", 0) != 0) {
        SendLocalControl(127);
    }
    g_outputs.reset();
}

std::int32_t LoadMidiOutputSelection() {
    if (!g_outputs) {
        return 0;
    }
    StopSysxEcho();
    g_outputs->open.clear();
    Call(g_hooks.reapplySyncPorts);
    for (CMidiOutDev* device : GetMidiOutDevices()) {
        device->Close();
    }
    g_outputs->requested = 0;
    for (const std::u16string& name : ReadNames(kOutSection, u"MaxOutPort")) {
        CMidiOutDev* device = FindOutputDevice(name);
        if (device == nullptr) {
            continue;
        }
        ++g_outputs->requested;
        if (device->Open()) {
            g_outputs->open.push_back(device);
        }
    }
    MidiDeviceCore().ClearEchoTargets();
    for (const std::u16string& name : ReadNames(kEchoSection, u"MaxEchoPort")) {
        CMidiOutDev* device = FindOutputDevice(name);
        if (device != nullptr && device->IsOpen()) {
            device->SetEcho(true);
        }
    }
    StartSysxEcho();
    return 1;
}

void CloseAllMidiOutputs() {
    MidiDeviceCore().ClearEchoTargets();
    if (g_outputs) {
        g_outputs->open.clear();
    }
    for (CMidiOutDev* device : GetMidiOutDevices()) {
        device->Close();
    }
}

std::int32_t OpenMidiOutputByName(const std::u16string& name) {
    CMidiOutDev* device = FindOutputDevice(name);
    if (device == nullptr || !g_outputs || !device->Open()) {
        return 0;
    }
    g_outputs->open.push_back(device);
    if (device->GetEcho()) {
        MidiDeviceCore().AddEchoTarget(device->GetHandle());
    }
    Call(g_hooks.reapplySyncPorts);
    return 1;
}

void SaveMidiOutputSelection() {
    WritePrivateProfileStringW(kOutSection, nullptr, nullptr, kIniFile);
    WritePrivateProfileStringW(kEchoSection, nullptr, nullptr, kIniFile);
    const std::int32_t count = GetMidiOutPortCount();
    std::int32_t echoes = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        CMidiOutDev* device = g_outputs->open[static_cast<std::size_t>(i)];
        if (device == nullptr || !device->IsOpen()) {
            continue;
        }
        WriteKey(kOutSection, Decimal(i), device->GetName());
        if (device->GetEcho()) {
            WriteKey(kEchoSection, Decimal(echoes++), device->GetName());
        }
    }
    WriteKey(kOutSection, u"MaxOutPort", Decimal(count - 1));
    WriteKey(kEchoSection, u"MaxEchoPort", Decimal(echoes - 1));
}

std::int32_t GetMidiOutPortCount() {
    return g_outputs ? static_cast<std::int32_t>(g_outputs->open.size()) : 0;
}

CMidiOutDev* GetMidiOutPort(std::int32_t i) {
    return g_outputs ? Wrapped(g_outputs->open, i) : nullptr;
}

std::int32_t FindMidiOutPortIndex(const CMidiOutDev* port) {
    if (!g_outputs) {
        return -1;
    }
    const auto it = std::find(g_outputs->open.begin(), g_outputs->open.end(), port);
    return it != g_outputs->open.end() ? static_cast<std::int32_t>(it - g_outputs->open.begin())
                                       : -1;
}

std::u16string GetMidiOutPortName(std::int32_t i) {
    CMidiOutDev* device = GetMidiOutPort(i);
    return device != nullptr ? device->GetName() : std::u16string();
}

void PortSendShort(std::int32_t i, std::uint32_t message) {
    if (CMidiOutDev* device = GetMidiOutPort(i)) {
        device->SendShortMsg(message);
    }
}

void PortSendShort2(std::int32_t i, std::uint32_t message, std::uint8_t byte1) {
    PortSendShort(i, (message & ~0xFF00u) | static_cast<std::uint32_t>(byte1) << 8);
}

void PortSendShort3(std::int32_t i, std::uint32_t message, std::uint8_t byte1,
                    std::uint8_t byte2) {
    PortSendShort(i, (message & ~0xFFFF00u) | static_cast<std::uint32_t>(byte1) << 8 |
                         static_cast<std::uint32_t>(byte2) << 16);
}

void StopSysxEcho() {
    Call(g_hooks.stopSysxEcho);
}

void StartSysxEcho() {
    Call(g_hooks.startSysxEcho);
}

// --- Single events ------------------------------------------------------------------------

void SendEventNow(CMidiOutDev* device, std::int32_t channel, const CEvent& event,
                  std::int32_t keyOffset, std::int32_t velocityOffset) {
    if (device == nullptr) {
        return;
    }
    const std::uint32_t ch =
        channel == -1 ? event.GetChannel() : static_cast<std::uint32_t>(channel) & 0x0F;
    switch (event.GetKind()) {
        case CEvent::NOTE: {
            const std::int32_t key = FoldKey(event.GetKey() + keyOffset);
            std::int32_t velocity = event.GetVelocity();
            if (velocity != 0 && velocityOffset != 0) {
                velocity = std::clamp(velocity + velocityOffset, 1, 127);
            }
            device->SendShortMsg(Pack(0x90 | ch, key, velocity));
            break;
        }
        case CEvent::KEYAFT:
            device->SendShortMsg(Pack(0xA0 | ch, event.GetKey(), event.GetPressure()));
            break;
        case CEvent::CONTROL:
            device->SendShortMsg(
                Pack(0xB0 | ch, event.GetControlNumber(), event.GetControlValue()));
            break;
        case CEvent::CHANAFT:
            device->SendShortMsg(Pack(0xD0 | ch, event.GetPressure(), 0));
            break;
        case CEvent::WHEEL: {
            const std::uint8_t* data = event.GetData();
            device->SendShortMsg(Pack(0xE0 | ch, data[0], data[1]));
            break;
        }
        case CEvent::PATCH: {
            DeviceShortOut out(*device);
            SendPatchMessages(event, static_cast<std::int32_t>(ch), out);
            break;
        }
        case CEvent::RPN:
        case CEvent::NRPN: {
            const bool rpn = event.GetKind() == CEvent::RPN;
            const std::int32_t number = event.GetControlNumber();
            const std::int32_t value = event.GetControlValue();
            const std::uint32_t status = 0xB0 | ch;
            device->SendShortMsg(Pack(status, rpn ? 101 : 99, number >> 7));
            device->SendShortMsg(Pack(status, rpn ? 100 : 98, number));
            device->SendShortMsg(Pack(status, 6, value >> 7));
            device->SendShortMsg(Pack(status, 38, value));
            break;
        }
        case CEvent::MCI: {
            const CString text = event.GetText();
            if (mciSendStringW(text.GetString(), nullptr, 0, nullptr) != 0) {
                foundation::SequencerEngineLog().Warning(u"media control command refused: %s", text.GetString());
            }
            break;
        }
        case CEvent::SYSXDATA:
            device->SendLongMsg(event.GetSysxData(), static_cast<std::int32_t>(event.GetSysxLength()));
            break;
        default:
            // System-exclusive bank references are sent by the banks' owner.
            break;
    }
}

void SendToPortNow(std::int32_t port, std::int32_t channel, const CEvent& event,
                   std::int32_t keyOffset, std::int32_t velocityOffset) {
    if (port < 0) {
        return;
    }
    COutPortEnum ports(GetActiveSeq());
    SendEventNow(ports.GetPort(port), channel, event, keyOffset, velocityOffset);
}
