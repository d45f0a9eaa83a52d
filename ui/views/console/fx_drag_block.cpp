#include "ui/views/console/fx_drag_block.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>

namespace fx_drag {

namespace {

struct LiveChain {
    std::uint32_t token = 0;
    int users = 0;
};

std::map<IFxChain*, LiveChain>& Chains() {
    static std::map<IFxChain*, LiveChain> chains;
    return chains;
}

std::uint32_t& NextToken() {
    static std::uint32_t next = 1;
    return next;
}

// Drawn once per process; never 0.
std::uint32_t ProcessTag() {
    static const std::uint32_t tag = [] {
        std::random_device device;
        std::uint32_t t = device() ^ static_cast<std::uint32_t>(::getpid()) ^
                          static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return t == 0 ? 1u : t;
    }();
    return tag;
}

void Put32(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*out)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* data, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(data[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

constexpr std::size_t kKind = 0, kChain = 4, kIndex = 8, kRecord = 12, kSurround = 200, kTag = 204;
static_assert(kRecord + sizeof(PlugInRef) == kSurround && kTag + 4 == kBlockSize);

}  // namespace

void AddLiveChain(IFxChain* chain) {
    if (!chain)
        return;
    LiveChain& live = Chains()[chain];
    if (live.users++ == 0) {
        live.token = NextToken()++;
        if (NextToken() == 0)
            NextToken() = 1;
    }
}

void RemoveLiveChain(IFxChain* chain) {
    const auto it = Chains().find(chain);
    if (it != Chains().end() && --it->second.users <= 0)
        Chains().erase(it);
}

std::vector<std::uint8_t> WriteBlock(const Block& block) {
    const auto it = Chains().find(block.chain);
    if (it == Chains().end())
        return {};
    std::vector<std::uint8_t> out(kBlockSize, 0);
    Put32(&out, kKind, block.kind);
    Put32(&out, kChain, it->second.token);
    Put32(&out, kIndex, static_cast<std::uint32_t>(block.index));
    std::memcpy(out.data() + kRecord, &block.record, sizeof block.record);
    Put32(&out, kSurround, block.sourceSurround ? 1u : 0u);
    Put32(&out, kTag, ProcessTag());
    return out;
}

BOOL ReadBlock(const std::uint8_t* data, std::size_t size, Block* out) {
    if (!data || !out || size < kBlockSize || Get32(data, kTag) != ProcessTag())
        return FALSE;
    const std::uint32_t token = Get32(data, kChain);
    IFxChain* chain = nullptr;
    for (const auto& [c, live] : Chains())
        if (live.token == token)
            chain = c;
    const auto index = static_cast<std::int32_t>(Get32(data, kIndex));
    if (!chain || index < 0)
        return FALSE;
    Block b;
    b.kind = Get32(data, kKind);
    b.chain = chain;
    b.index = index;
    std::memcpy(&b.record, data + kRecord, sizeof b.record);
    // The name is read as text: it always ends inside its field.
    b.record.name[sizeof b.record.name - 1] = 0;
    b.sourceSurround = Get32(data, kSurround) != 0 ? TRUE : FALSE;
    *out = b;
    return TRUE;
}

}  // namespace fx_drag
