// The block an effects-bin row carries while it is dragged between bins of this program: the
// dragged plug-in's kind of bin, its chain, its place and its record, and whether its strip is
// surround. The chain travels as a token into this process's table of live chains, beside a tag
// that only this process knows, so that data of this format from another program, or naming a
// chain that is gone, is refused before anything in it is used. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interfaces/plugin_ref.h"
#include "platform/system/win_scalars.h"

class IFxChain;

namespace fx_drag {

// kind (4), chain token (4), source index (4), the plug-in's record (188), source is surround (4),
// process tag (4), little-endian.
inline constexpr std::size_t kBlockSize = 208;

struct Block {
    std::uint32_t kind = 0;  // 1 a MIDI-effect bin, 0 an audio bin
    IFxChain* chain = nullptr;
    std::int32_t index = -1;
    PlugInRef record{};
    BOOL sourceSurround = FALSE;
};

// A bin showing the chain makes it known (counted: several bins may show one chain) and lets go
// of it when it goes.
void AddLiveChain(IFxChain* chain);
void RemoveLiveChain(IFxChain* chain);

// The block of a plug-in of a live chain; empty for a chain that is not live.
std::vector<std::uint8_t> WriteBlock(const Block& block);
// FALSE for a block that is short, of another process, or naming no live chain, or whose source
// index is negative; out is then left as it was.
BOOL ReadBlock(const std::uint8_t* data, std::size_t size, Block* out);

}  // namespace fx_drag
