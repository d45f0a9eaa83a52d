// The MIDI output devices the engine plays to: a hardware port of the MIDI API
// (CMidiOutHardware), and through the same virtual operations a soft synth or a
// drum-map router (midi_out_software.h), so that the port lists, the pump and
// immediate sends treat them alike. Also the engine-wide list of hardware outputs,
// created at engine start and deleted at engine stop.
// Threads: devices are called from the play thread, the input thread (echo) and the
// user-interface thread; the MIDI core serialises the API calls. The device list
// changes only at engine start and stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/translate/bank_select.h"
#include "platform/com/guid.h"
#include "platform/midi/midi.h"

class ISeqCore;

// The core that hardware devices go through; the process's core unless a test
// installs its own. Null restores the default.
void SetMidiDeviceCore(ISeqCore* core);
ISeqCore& MidiDeviceCore();

class CMidiOutDev : public IMidiShortMsgOut {
public:
    CMidiOutDev(std::uint32_t deviceId, std::u16string name);
    virtual ~CMidiOutDev();
    CMidiOutDev(const CMidiOutDev&) = delete;
    CMidiOutDev& operator=(const CMidiOutDev&) = delete;

    virtual std::u16string GetName() { return m_name; }
    virtual bool IsOpen() = 0;
    virtual HMIDIOUT GetHandle() { return HMIDIOUT{}; }
    virtual bool CanCachePatches() { return false; }
    virtual bool IsFmSynth() { return false; }
    virtual std::int32_t GetFmVoiceCount() { return 0; }
    virtual bool Open() = 0;
    virtual void Close() = 0;
    bool SendShortMsg(std::uint32_t message) override = 0;
    virtual bool GetEcho() { return false; }
    virtual void SetEcho(bool) {}
    virtual bool SendLongMsg(const std::uint8_t*, std::int32_t) { return true; }
    virtual bool Reset() { return true; }
    virtual bool CachePatches(std::uint32_t, std::uint16_t*, std::uint32_t) { return true; }
    virtual bool CacheDrumPatches(std::uint32_t, std::uint16_t*, std::uint32_t) { return true; }
    virtual void SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) = 0;
    virtual void SetTrackKeyOffset(std::int32_t track, std::int32_t value) = 0;
    virtual void SetTrackKeyOffset2(std::int32_t track, std::int32_t value) = 0;
    virtual void SetTrackVelocityOffset(std::int32_t track, std::int32_t value) = 0;
    virtual void SetTrackVelocityOffset2(std::int32_t track, std::int32_t value) = 0;

    std::uint32_t GetDeviceId() const { return m_deviceId; }
    const GUID& GetGuid() const { return m_guid; }

    // The channels a control surface claims on this port (bit n: channel n);
    // resets at stop leave them alone. Read by the user-interface thread
    // while a surface may change them.
    std::uint16_t GetChannelFlags() const { return m_channelFlags.load(std::memory_order_relaxed); }
    void SetChannelFlags(std::uint16_t flags) { m_channelFlags.store(flags, std::memory_order_relaxed); }

protected:
    void SetGuid(const GUID& guid) { m_guid = guid; }
    void SetBaseName(std::u16string name) { m_name = std::move(name); }

private:
    std::uint32_t m_deviceId;  // the API's id for hardware, 0xFFFFFFFF the mapper, else -1
    std::u16string m_name;
    GUID m_guid{};
    std::atomic<std::uint16_t> m_channelFlags{0};
};

// A hardware output port. Appends itself to the output device list and leaves it again.
class CMidiOutHardware final : public CMidiOutDev {
public:
    explicit CMidiOutHardware(std::uint32_t deviceId);
    ~CMidiOutHardware() override;

    bool IsOpen() override { return m_handle != HMIDIOUT{}; }
    HMIDIOUT GetHandle() override { return m_handle; }
    bool CanCachePatches() override { return m_canCache; }
    bool IsFmSynth() override { return m_isFm; }
    std::int32_t GetFmVoiceCount() override { return m_fmVoices; }
    bool Open() override;
    void Close() override;
    bool SendShortMsg(std::uint32_t message) override;
    bool GetEcho() override { return m_echo; }
    // Stores the flag; on an open port also adds or removes the port as an echo target.
    void SetEcho(bool flag) override;
    bool SendLongMsg(const std::uint8_t* data, std::int32_t length) override;
    bool Reset() override;
    // With the best-fit request the driver may only change bit 9 (channel 10) of a word.
    bool CachePatches(std::uint32_t bank, std::uint16_t* patches, std::uint32_t flags) override;
    bool CacheDrumPatches(std::uint32_t patch, std::uint16_t* keys, std::uint32_t flags) override;
    // The core keeps one live state per track for all ports: only the track is passed.
    void SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) override;
    void SetTrackKeyOffset(std::int32_t track, std::int32_t value) override;
    void SetTrackKeyOffset2(std::int32_t track, std::int32_t value) override;
    void SetTrackVelocityOffset(std::int32_t track, std::int32_t value) override;
    void SetTrackVelocityOffset2(std::int32_t track, std::int32_t value) override;

private:
    HMIDIOUT m_handle{};
    bool m_canCache = false;
    bool m_isFm = false;
    bool m_echo = false;
    std::int32_t m_fmVoices = 0;
};

// The engine-wide list of hardware outputs, in creation order.
const std::vector<CMidiOutDev*>& GetMidiOutDevices();

// The audio driver model whose kernel streaming hides software-synthesizer outputs.
inline constexpr std::int32_t kDriverModelKernelStreaming = 2000;

// The mapper first (when its capabilities can be read), then every readable id;
// a software synthesizer is left out under the kernel-streaming driver model.
void CreateMidiOutDevices(std::int32_t audioDriverModel);
void DeleteMidiOutDevices();
