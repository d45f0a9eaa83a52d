// System-exclusive input: buffers queued to every open MIDI input port so that
// incoming system-exclusive messages can be recorded and observed. Options of
// "ZRBSEQ.INI": "SysxRecordEnabled" (1) and "SysxRecordBuffers" (64, kept
// within 2..128) buffers of 255 bytes per port.
// Threads: start and stop on the user-interface thread while the transport is
// paused; the input thread takes filled buffers under SysxInputLock().
#pragma once

#include <mutex>

void StartSysxInput();
void StopSysxInput();
// Between a successful start and the next stop.
bool IsSysxInputActive();
std::recursive_mutex& SysxInputLock();
