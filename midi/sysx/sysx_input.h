// System-exclusive input and echo: buffers queued to every open MIDI input
// port so that incoming system-exclusive messages can be recorded and
// observed, and buffers primed on every output port so that they can be
// echoed. Options of "ZRBSEQ.INI" section "Options", read at engine start:
// "SysxRecordEnabled" (1), "SysxRecordBuffers" (64, kept within 2..128;
// buffers of 255 bytes per input port and per output port) and
// "SysxEchoEnabled" (0). The setters restart what they change and store the
// new value at once.
// Threads: start, stop and the setters on the user-interface thread (or at
// engine start and stop); the input thread takes filled buffers under
// SysxInputLock(), which stopping holds too.
#pragma once

#include <cstdint>
#include <mutex>

// Engine start: reads the three options, then starts input and echo.
void InitSysx();
// Engine stop: stops echo and input.
void ShutdownSysx();

void StartSysxInput();
void StopSysxInput();
// The echo pool; the port selection calls these around a change of outputs.
void StartSysxEchoBuffers();
void StopSysxEchoBuffers();

// Each setter does nothing when the value is unchanged; otherwise it stops
// what the value governs, stores it, starts again and writes the option.
void SetSysxRecordEnabled(bool on);
void SetSysxEchoEnabled(bool on);
// Values below 2 become 2; larger values are kept as they are (the start-up
// read is the one that keeps them within 128).
void SetSysxRecordBuffers(std::int32_t count);
bool GetSysxRecordEnabled();
bool GetSysxEchoEnabled();
std::int32_t GetSysxRecordBuffers();

// Between a successful start and the next stop.
bool IsSysxInputActive();
std::recursive_mutex& SysxInputLock();
