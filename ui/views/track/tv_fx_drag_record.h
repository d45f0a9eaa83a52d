// The record an effect drag carries in the "VEVOREVE" clipboard format: the chain the effect comes
// from, its position, the chain's kind, the effect's reference as the chain gives it and whether
// the source node is no soft-synth host. The chain is an address, meaningful only inside the
// process that started the drag, so the record also carries that process's identity (a random
// token drawn once per process); a reader accepts only a record of exactly the record's size and
// of its own process. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interfaces/plugin_ref.h"

class IFxChain;

struct TVFxDragRecord {
    std::uint64_t process = 0;
    std::uint64_t chain = 0;
    std::int32_t position = -1;
    std::int32_t kind = 0;
    PlugInRef ref{};
    std::int32_t notSynthHost = 0;
};
static_assert(sizeof(TVFxDragRecord) == 216);

// This process's identity as the records carry it (never 0).
std::uint64_t FxDragProcessToken();
// The bytes of a record of this process.
std::vector<std::uint8_t> WriteFxDragRecord(IFxChain* chain, int position, int kind, const PlugInRef& ref,
                                            bool notSynthHost);
// FALSE (out untouched) for a cut or overlong record, or one of another process.
bool ReadFxDragRecord(const std::uint8_t* data, std::size_t size, TVFxDragRecord* out);
