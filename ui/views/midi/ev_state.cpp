/*
 * Converts the event list's saved state to and from a flat record of 32-bit words: eleven for the
 * placement, one for the count, then one per track position. The header can be read alone by a
 * caller that holds only the first 48 bytes. The full reader builds on it and fills its output
 * only after the size has proved to match the count.
 */
#include "ui/views/midi/ev_state.h"

namespace {

// Lowest byte first whatever the machine's own order: 44 is written as 2C 00 00 00.
void evsPut(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Each byte is widened to unsigned before the shift, so a high byte of 0x80 or more does not reach
// a sign bit.
std::uint32_t evsGet(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<std::uint8_t> WriteEventListState(const EventListState& state) {
    std::vector<std::uint8_t> out;
    out.reserve(kEventListStateHeader + 4 * state.positions.size());
    const WINDOWPLACEMENT& p = state.placement;
    // The first word is the constant 44, not the length found in the placement.
    const std::uint32_t fields[11] = {
        kEventListPlacementBytes,
        p.flags,
        p.showCmd,
        static_cast<std::uint32_t>(p.ptMinPosition.x),
        static_cast<std::uint32_t>(p.ptMinPosition.y),
        static_cast<std::uint32_t>(p.ptMaxPosition.x),
        static_cast<std::uint32_t>(p.ptMaxPosition.y),
        static_cast<std::uint32_t>(p.rcNormalPosition.left),
        static_cast<std::uint32_t>(p.rcNormalPosition.top),
        static_cast<std::uint32_t>(p.rcNormalPosition.right),
        static_cast<std::uint32_t>(p.rcNormalPosition.bottom),
    };
    for (std::uint32_t f : fields)
        evsPut(out, f);
    evsPut(out, static_cast<std::uint32_t>(state.positions.size()));
    for (std::int32_t pos : state.positions)
        evsPut(out, static_cast<std::uint32_t>(pos));
    return out;
}

bool ReadEventListStateHeader(const std::uint8_t* data, std::size_t size, WINDOWPLACEMENT* placement,
                              std::uint32_t* count) {
    if (!data || size < kEventListStateHeader)
        return false;
    std::uint32_t f[11];
    for (int i = 0; i < 11; ++i)
        f[i] = evsGet(data + 4 * i);
    // The length is handed over as stored, so a caller must set it before passing the placement to
    // the system. Either output pointer may be null.
    if (placement) {
        placement->length = f[0];
        placement->flags = f[1];
        placement->showCmd = f[2];
        placement->ptMinPosition = POINT{static_cast<LONG>(f[3]), static_cast<LONG>(f[4])};
        placement->ptMaxPosition = POINT{static_cast<LONG>(f[5]), static_cast<LONG>(f[6])};
        placement->rcNormalPosition = RECT{static_cast<LONG>(f[7]), static_cast<LONG>(f[8]),
                                           static_cast<LONG>(f[9]), static_cast<LONG>(f[10])};
    }
    if (count)
        *count = evsGet(data + kEventListPlacementBytes);
    return true;
}

bool ReadEventListState(const std::uint8_t* data, std::size_t size, EventListState* out) {
    std::uint32_t n = 0;
    WINDOWPLACEMENT placement{};
    if (!ReadEventListStateHeader(data, size, &placement, &n))
        return false;
    // In 64 bits: a count whose positions the record cannot hold is refused, however large.
    const std::uint64_t room = (static_cast<std::uint64_t>(size) - kEventListStateHeader) / 4;
    // A 56-byte record has room for two positions, so only a count of 2 passes; a count of 1 would
    // leave four bytes over and is refused too.
    if (static_cast<std::uint64_t>(n) > room ||
        static_cast<std::uint64_t>(size) != kEventListStateHeader + 4ull * n)
        return false;
    // A null output pointer turns the call into a pure check of the record.
    if (out) {
        out->placement = placement;
        out->positions.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            out->positions[i] = static_cast<std::int32_t>(evsGet(data + kEventListStateHeader + 4 * i));
    }
    return true;
}
