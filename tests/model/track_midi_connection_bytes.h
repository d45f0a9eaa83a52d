// The stored form of a track's MIDI connections, written out by hand for the
// tests that load it.
#pragma once

#include "interfaces/automation.h"
#include "model/seq/track_midi_connections.h"
#include "tests/support/persist_fixtures.h"

namespace track_midi_connection_bytes {

using persist_test::Bytes;
using persist_test::Image;

inline constexpr GUID kTmcPitchWheel = platform::com::guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54");
inline constexpr GUID kTmcUnnumbered = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
inline constexpr GUID kTmcClass = platform::com::guidOf("01234567-89AB-CDEF-0123-456789ABCDEF");

// The common part of a stored connection, field by field as the format lists them.
inline Bytes& TmcBase(Bytes& b, const GUID& category, const GUID& type, std::uint32_t number) {
    b.u32(0).u16(74).u16(0x0102).u16(0x0304);      // kind, controller, NRPN, RPN
    b.u32(2).u8(0xB0).u8(0x4A);                     // prefix
    b.u32(1).u8(0xF7);                              // suffix
    b.u16(3).u16(1).u16(60).u32(0);                 // channel, port, note, suspended
    b.f64(0.25).u32(2).u32(static_cast<std::uint32_t>(-96)).u32(6).u32(1).f64(0.125);
    b.u32(3).u16('C').u16('u').u16('t');            // name in UTF-16 units
    b.guid(CONNTYPE_MIDI).guid(CONTAINER_TRACK).u32(4).guid(GUID_NULL);
    b.guid(category).guid(kTmcClass).guid(type).u32(number);
    b.u32(0);                                       // parameter name, never stored
    return b.f64(0.75);                             // neutral value
}

inline Image TmcConnectionData() {
    Bytes b;
    b.u32(1);
    TmcBase(b, CATEGORY_MIXER, CTrackMidiConnections::kControllerParameter, 0x03000000u | 74);
    b.f64(0.0).u32(0).u32(static_cast<std::uint32_t>(-5)).u32(0);  // reserved, recording, offset, built-in
    b.u32(1);
    TmcBase(b, CATEGORY_MIXER, kTmcPitchWheel, 0x02000000u);
    b.u32(0).u32(1).u32(1).u32(0).f64(0.0);  // registered, mode, all channels, reserved words
    b.u32(2).u16(5).u32(0x3F000000).u16(9).u32(0x3F800000);  // steps 5 → 0.5, 9 → 1.0
    b.u32(0);                                                 // no scale entries
    return b;
}

}  // namespace track_midi_connection_bytes
