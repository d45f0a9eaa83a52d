#include "midi/sysx/sysx_input.h"

#include <algorithm>
#include <atomic>

#include "interfaces/seq_core.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"

namespace {

constexpr std::int32_t kSysxInBufferBytes = 255;
std::atomic<bool> g_active{false};

bool Enabled() {
    return GetSeqOptionInt(u"SysxRecordEnabled", 1) != 0;
}

std::int32_t BuffersPerPort() {
    return std::clamp(GetSeqOptionInt(u"SysxRecordBuffers", 64), 2, 128);
}

}  // namespace

std::recursive_mutex& SysxInputLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool IsSysxInputActive() {
    return g_active.load();
}

void StartSysxInput() {
    const std::int32_t ports = GetMidiInPortCount();
    if (!Enabled() || ports <= 0)
        return;
    std::lock_guard lock(SysxInputLock());
    g_active.store(false);
    const std::int32_t buffers = BuffersPerPort();
    ISeqCore& core = MidiDeviceCore();
    if (!core.SysxInAlloc(ports * buffers))
        return;
    g_active.store(true);
    for (std::int32_t i = 0; i < ports; ++i)
        if (CMidiInDev* port = GetMidiInPort(i))
            core.SysxInPrime(buffers, port->GetHandle(), kSysxInBufferBytes);
}

void StopSysxInput() {
    const std::int32_t ports = GetMidiInPortCount();
    if (!Enabled() || ports <= 0)
        return;
    std::lock_guard lock(SysxInputLock());
    if (!g_active.exchange(false))
        return;
    ISeqCore& core = MidiDeviceCore();
    for (std::int32_t i = 0; i < ports; ++i)
        if (CMidiInDev* port = GetMidiInPort(i))
            core.SysxInReset(port->GetHandle());
    core.SysxInFree();
}
