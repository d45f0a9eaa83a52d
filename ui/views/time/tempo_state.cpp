// The tempo window's saved record, read and written as bytes.
#include "ui/views/time/tempo_state.h"

#include <algorithm>

namespace {

// Converts between the saved bytes and CTempoWindowState one field at a time, at fixed offsets and
// in little-endian order, so the record does not depend on struct layout. Reading picks the form
// from the GUID and rejects a wrong size or length before it decodes and limits values; writing
// makes the current form only. Both directions share the same offsets, so a field moved in one
// must move in the other.
void TsPut(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each byte is widened before its shift, since a byte of 128 or more shifted by 24 would not fit
// an int. Bytes 2C 01 00 00 give 300.
std::uint32_t TsGet(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Window coordinates may be negative, as on a monitor left of the primary one: four FF bytes give
// -1.
std::int32_t TsGetSigned(const std::uint8_t* p) {
    return static_cast<std::int32_t>(TsGet(p));
}

}  // namespace

BOOL ReadTempoWindowState(const GUID& format, const std::uint8_t* bytes, std::size_t size,
                          CTempoWindowState* out) {
    const bool current = format == kTempoStateGuid;
    if (!current && format != kTempoOldStateGuid)
        return FALSE;
    if (!bytes || !out || size != (current ? CTempoWindowState::kSize : CTempoWindowState::kOldSize))
        return FALSE;
    if (TsGet(bytes) != 44)
        return FALSE;
    // Decoding fills a local, so a refused record leaves `*out` as it was.
    CTempoWindowState s;
    s.placement.length = 44;
    s.placement.flags = TsGet(bytes + 4);
    s.placement.showCmd = TsGet(bytes + 8);
    s.placement.ptMinPosition = POINT{TsGetSigned(bytes + 12), TsGetSigned(bytes + 16)};
    s.placement.ptMaxPosition = POINT{TsGetSigned(bytes + 20), TsGetSigned(bytes + 24)};
    s.placement.rcNormalPosition =
        RECT{TsGetSigned(bytes + 28), TsGetSigned(bytes + 32), TsGetSigned(bytes + 36), TsGetSigned(bytes + 40)};
    s.zoom = std::clamp(TsGetSigned(bytes + 44), 1, 100);
    s.tempoPerPixel = std::clamp(TsGetSigned(bytes + 48), 1, 100);
    s.hasColumns = current;
    // An older record ends at byte 60, so reading the second width from it would run past the end.
    if (current) {
        s.graphWidth = std::max(0, TsGetSigned(bytes + 56));
        s.listWidth = std::max(0, TsGetSigned(bytes + 60));
    }
    *out = s;
    return TRUE;
}

std::vector<std::uint8_t> WriteTempoWindowState(const CTempoWindowState& state) {
    // The zero fill supplies what is not stored below: bytes 52 to 55, 64 to 71, and both widths
    // when hasColumns is false.
    std::vector<std::uint8_t> out(CTempoWindowState::kSize, 0);
    const WINDOWPLACEMENT& wp = state.placement;
    const std::uint32_t fields[11] = {44,
                                      wp.flags,
                                      wp.showCmd,
                                      static_cast<std::uint32_t>(wp.ptMinPosition.x),
                                      static_cast<std::uint32_t>(wp.ptMinPosition.y),
                                      static_cast<std::uint32_t>(wp.ptMaxPosition.x),
                                      static_cast<std::uint32_t>(wp.ptMaxPosition.y),
                                      static_cast<std::uint32_t>(wp.rcNormalPosition.left),
                                      static_cast<std::uint32_t>(wp.rcNormalPosition.top),
                                      static_cast<std::uint32_t>(wp.rcNormalPosition.right),
                                      static_cast<std::uint32_t>(wp.rcNormalPosition.bottom)};
    for (int i = 0; i < 11; ++i)
        TsPut(out.data() + 4 * i, fields[i]);
    TsPut(out.data() + 44, static_cast<std::uint32_t>(state.zoom));
    TsPut(out.data() + 48, static_cast<std::uint32_t>(state.tempoPerPixel));
    if (state.hasColumns) {
        TsPut(out.data() + 56, static_cast<std::uint32_t>(state.graphWidth));
        TsPut(out.data() + 60, static_cast<std::uint32_t>(state.listWidth));
    }
    return out;
}
