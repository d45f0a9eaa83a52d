// The console window's state record (window data, window-layout files, a move between hosts):
// the extra layout record count and four spare words, layout record 0 without strips, four spare
// words, a 76-byte block (the host's placement, five spare words, the mains, tracks and buses
// column widths), the track, bus and mains panes' own states, then layout records 1 to N.
// Little-endian, no padding. Reading takes the record whole or not at all: every part is checked
// against the bytes left, so a cut or damaged record is refused before anything uses it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/ui/win_types.h"

class CFile;
class CMixerManager;

namespace console_state {

inline constexpr std::uint32_t kPlacementBytes = 44;
inline constexpr std::uint32_t kBlockBytes = 76;
inline constexpr std::uint32_t kSpareHeadWords = 4;

struct PlacementBlock {
    WINDOWPLACEMENT placement{};
    std::int32_t mainsWidth = 0;
    std::int32_t tracksWidth = 0;
    std::int32_t busesWidth = 0;
};

void EncodeBlock(const PlacementBlock& block, std::uint8_t out[kBlockBytes]);
// FALSE when the placement's length field is not 44.
BOOL DecodeBlock(const std::uint8_t in[kBlockBytes], PlacementBlock* out);

// What a record holds besides its layout records.
struct Parts {
    std::uint32_t extraCount = 0;
    PlacementBlock block;
    // Track, bus and mains pane states, as bytes.
    std::array<std::vector<std::uint8_t>, 3> panes;
};

// Reads a whole record from `bytes`: layout records 0 to N go into the manager (its Load), the
// pane states (of the given sizes) and the block into `out`. E_FAIL for a record that is cut or
// damaged anywhere (the manager may then hold some of its records; read into a scratch manager
// first to check a record).
HRESULT ReadRecord(std::span<const std::uint8_t> bytes, CMixerManager* manager,
                   const std::array<std::uint32_t, 3>& paneBytes, Parts* out);

// Writes the head: count and four spare words.
HRESULT WriteHead(CFile* file, std::uint32_t extraCount);
HRESULT WriteSpareWords(CFile* file, std::uint32_t count);

}  // namespace console_state
