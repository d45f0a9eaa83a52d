// A hardware MIDI input port and the engine-wide list of them (created at engine
// start, deleted at engine stop). Opening also starts input.
// Threads: opened and closed on the user-interface thread while the transport is
// paused; the list changes only at engine start and stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/midi/midi.h"

class CMidiInDev {
public:
    // Reads the input's name; the name stays empty when the capabilities cannot be read.
    explicit CMidiInDev(std::uint32_t deviceId);
    ~CMidiInDev();
    CMidiInDev(const CMidiInDev&) = delete;
    CMidiInDev& operator=(const CMidiInDev&) = delete;

    bool Open();
    void Close();
    bool Start();
    bool Stop();
    bool IsOpen() const { return m_handle != HMIDIIN{}; }
    HMIDIIN GetHandle() const { return m_handle; }
    std::uint32_t GetDeviceId() const { return m_deviceId; }
    const std::u16string& GetName() const { return m_name; }
    const GUID& GetGuid() const { return m_guid; }
    std::uint32_t GetState() const { return m_state; }
    // The channels a control surface claims on this input (bits 0-15) and
    // 0x10000 while the claim is active; the core keeps its own copy.
    std::uint32_t GetPortFlags() const { return m_portFlags.load(std::memory_order_relaxed); }
    void SetPortFlags(std::uint32_t flags) { m_portFlags.store(flags, std::memory_order_relaxed); }

private:
    std::uint32_t m_deviceId;
    std::u16string m_name;
    HMIDIIN m_handle{};
    std::uint32_t m_state = 0;
    GUID m_guid{};
    std::atomic<std::uint32_t> m_portFlags{0};
};

const std::vector<CMidiInDev*>& GetMidiInDevices();
// One device per readable input id.
void CreateMidiInDevices();
void DeleteMidiInDevices();
// Stops every open input (the transport shutting down).
void StopMidiInputs();
