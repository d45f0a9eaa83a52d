// A length-prefixed section inside a stream: opening writes a 4-byte length
// placeholder, closing patches it with the number of bytes written after it.
// The track view and the console write their layouts this way. One thread.
#pragma once

#include <cstdint>

#include "platform/com/stream.h"

struct SectionRecord {
    IStream* stream;       // written to; not owned
    std::uint32_t open;    // 1 between BeginSection and EndSection
    std::uint32_t start;   // stream position just after the length field
    std::uint32_t length;  // bytes of the section, set by EndSection
};

// Sets the stream and clears the other fields.
void InitSection(SectionRecord* record, IStream* stream);

// Writes the length placeholder (little-endian 0) and remembers where the
// section's bytes start.
HRESULT BeginSection(SectionRecord* record);

// Patches the placeholder with the bytes written since BeginSection and puts
// the stream back where it was. E_UNEXPECTED when no section is open.
HRESULT EndSection(SectionRecord* record);
