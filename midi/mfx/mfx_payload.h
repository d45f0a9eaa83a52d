// Helpers shared by the effect-event queue and the saved effect event: the
// checks of buffer payloads and the conversion of channel records to project
// events. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/mfx_queues.h"

class CEvent;

namespace mfx_payload {

// A whole system-exclusive message: at least F0 F7.
bool IsWholeSysx(const std::uint8_t* bytes, std::uint32_t size);
// A UTF-16 terminator within the buffer's size.
bool HasTerminatedText(const std::uint8_t* bytes, std::uint32_t size);
// The text up to its terminator or the end of the buffer.
std::u16string ReadText(const std::uint8_t* bytes, std::uint32_t size);
// A note event's duration in ticks.
std::int32_t NoteDuration(const CEvent& note);

// The project event of a record of types 0 to 7 (no time set; no kind for
// other types). Data bytes are cut to 7 bits and 14-bit values to 14 bits,
// so a damaged record never puts a status byte where data belongs; a
// negative bank means none and a bank-select method above 3 becomes 0.
CEvent ToChannelEvent(const MfxEvent& record);

}  // namespace mfx_payload
