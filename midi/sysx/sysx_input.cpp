/*
 * Starts and stops the buffer pools for system-exclusive input and echo, which the core behind
 * MidiDeviceCore() holds. InitSysx loads g_settings, and the start and stop functions act on those
 * values. A stop looks at the same enabled flag as its start, so a setter must stop with the old
 * value and start with the new one.
 */
#include "midi/sysx/sysx_input.h"

#include <algorithm>
#include <atomic>

#include "interfaces/seq_core.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"

namespace {

constexpr std::int32_t kSysxBufferBytes = 255;
constexpr const char16_t* kRecordEnabledKey = u"SysxRecordEnabled";
constexpr const char16_t* kRecordBuffersKey = u"SysxRecordBuffers";
constexpr const char16_t* kEchoEnabledKey = u"SysxEchoEnabled";

std::atomic<bool> g_active{false};

// The values in force; the defaults hold until the engine starts.
struct SysxSettings {
    bool recordEnabled = true;
    std::int32_t buffers = 64;
    bool echoEnabled = false;
};
SysxSettings g_settings;

}  // namespace

// Built on the first call, so it is ready however early it is asked for. Being recursive, it may
// be taken again by a thread that already holds it.
std::recursive_mutex& SysxInputLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool IsSysxInputActive() {
    return g_active.load();
}

void InitSysx() {
    g_settings.recordEnabled = GetSeqOptionInt(kRecordEnabledKey, 1) != 0;
    g_settings.buffers = std::clamp(GetSeqOptionInt(kRecordBuffersKey, 64), 2, 128);
    g_settings.echoEnabled = GetSeqOptionInt(kEchoEnabledKey, 0) != 0;
    StartSysxInput();
    StartSysxEchoBuffers();
}

void ShutdownSysx() {
    StopSysxEchoBuffers();
    StopSysxInput();
}

void StartSysxInput() {
    const std::int32_t ports = GetMidiInPortCount();
    if (!g_settings.recordEnabled || ports <= 0)
        return;
    std::lock_guard lock(SysxInputLock());
    // Cleared first, so that a failed allocation below leaves the input marked as inactive.
    g_active.store(false);
    const std::int32_t buffers = g_settings.buffers;
    ISeqCore& core = MidiDeviceCore();
    // One pool serves all inputs: 2 ports with 64 buffers each ask for 128.
    if (!core.SysxInAlloc(ports * buffers))
        return;
    // Set before the first port gets its buffers, so a query made during priming already sees the
    // input as active.
    g_active.store(true);
    for (std::int32_t i = 0; i < ports; ++i)
        if (CMidiInDev* port = GetMidiInPort(i))
            core.SysxInPrime(buffers, port->GetHandle(), kSysxBufferBytes);
}

void StopSysxInput() {
    const std::int32_t ports = GetMidiInPortCount();
    if (!g_settings.recordEnabled || ports <= 0)
        return;
    std::lock_guard lock(SysxInputLock());
    // The exchange reads and clears the flag in one step: a second stop, or one after a failed
    // start, returns here and frees nothing.
    if (!g_active.exchange(false))
        return;
    ISeqCore& core = MidiDeviceCore();
    for (std::int32_t i = 0; i < ports; ++i)
        if (CMidiInDev* port = GetMidiInPort(i))
            core.SysxInReset(port->GetHandle());
    // The ports share the pool, so it is freed only after the loop has reset each of them.
    core.SysxInFree();
}

void StartSysxEchoBuffers() {
    const std::int32_t ports = GetMidiOutPortCount();
    if (!g_settings.echoEnabled || ports <= 0)
        return;
    const std::int32_t buffers = g_settings.buffers;
    ISeqCore& core = MidiDeviceCore();
    if (!core.SysxEchoAlloc(ports, buffers))
        return;
    for (std::int32_t i = 0; i < ports; ++i) {
        CMidiOutDev* port = GetMidiOutPort(i);
        // The first port that is missing or takes no buffer ends the loop; the ports after it stay
        // unprimed.
        if (!port || core.SysxEchoPrime(buffers, port->GetHandle(), kSysxBufferBytes) <= 0)
            break;
    }
}

void StopSysxEchoBuffers() {
    if (!g_settings.echoEnabled)
        return;
    std::lock_guard lock(SysxInputLock());
    MidiDeviceCore().SysxEchoFree();
}

void SetSysxRecordEnabled(bool on) {
    if (on == g_settings.recordEnabled)
        return;
    // Must come before the flag changes: with recordEnabled already false StopSysxInput would
    // return at once and leave the buffers allocated.
    StopSysxInput();
    g_settings.recordEnabled = on;
    StartSysxInput();
    SetSeqOptionInt(kRecordEnabledKey, on ? 1 : 0);
}

void SetSysxEchoEnabled(bool on) {
    if (on == g_settings.echoEnabled)
        return;
    // Same order as for recording: StopSysxEchoBuffers frees the pool only while the flag is still
    // on.
    StopSysxEchoBuffers();
    g_settings.echoEnabled = on;
    StartSysxEchoBuffers();
    SetSeqOptionInt(kEchoEnabledKey, on ? 1 : 0);
}

void SetSysxRecordBuffers(std::int32_t count) {
    count = std::max(count, 2);
    if (count == g_settings.buffers)
        return;
    StopSysxInput();
    g_settings.buffers = count;
    StartSysxInput();
    SetSeqOptionInt(kRecordBuffersKey, count);
}

bool GetSysxRecordEnabled() {
    return g_settings.recordEnabled;
}

bool GetSysxEchoEnabled() {
    return g_settings.echoEnabled;
}

std::int32_t GetSysxRecordBuffers() {
    return g_settings.buffers;
}
