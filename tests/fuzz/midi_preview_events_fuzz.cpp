// Reads arbitrary bytes as the Import MIDI dialog's preview reads a chosen file: every message
// read is a channel message with its data bytes in range, in play order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/dialogs/files/midi_file_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<MidiPreviewEvent> events;
    const bool ok = ReadMidiPreviewEvents(data, size, &events);
    if (!ok && !events.empty())
        std::abort();
    std::uint64_t last = 0;
    for (const MidiPreviewEvent& e : events) {
        const std::uint32_t status = e.message & 0xFF;
        if (status < 0x80 || status > 0xEF || (e.message & 0x808000u) != 0 || e.message > 0xFFFFFF)
            std::abort();
        if (e.timeUs < last)
            std::abort();
        last = e.timeUs;
    }
    return 0;
}
