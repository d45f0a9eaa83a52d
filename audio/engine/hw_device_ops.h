// The device operations through which the audio graph's hardware renderers
// open, prepare and close the device table's records. Each takes the table's
// lock; core results n become 0x8CA00000 | n.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

class CWaveDeviceTable;

// Opens every active output (input) record and pauses it; the suggested
// timing device (-1 none) is the index of an open record, for outputs
// "DriverID" when that one is open. Nothing when "DriverID" is -1.
HRESULT OpenOutputDevices(CWaveDeviceTable& table, std::int32_t* timingOutput);
HRESULT OpenInputDevices(CWaveDeviceTable& table, std::int32_t* timingInput);
// Sets an output record's own enabled flag (stored as 0 or 1): S_OK when it changed, S_FALSE
// when it already held that value, E_INVALIDARG out of range.
HRESULT SetOutputDeviceActive(CWaveDeviceTable& table, std::int32_t output, std::int32_t flag);
// Prepares and queues every open input's headers.
HRESULT PrepareInputDevices(CWaveDeviceTable& table);
// Resets the open outputs' counters and prepares their headers.
HRESULT PrepareOutputDevices(CWaveDeviceTable& table);
// Reset, unprepare and close.
HRESULT StopOutputDevices(CWaveDeviceTable& table);
HRESULT CloseInputDevices(CWaveDeviceTable& table);
// Audio thread, no lock: hands every finished input buffer that the engine
// has accounted back to its driver. With `failOnError` the first refusal is
// returned (0x8CA00000 | the core's result); otherwise refusals are skipped.
HRESULT ServiceInputBuffers(CWaveDeviceTable& table, bool failOnError);
