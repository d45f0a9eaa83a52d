#include "resources/bitmaps.h"

#include <map>
#include <vector>

namespace resources {

extern const EmbeddedBitmap kEmbeddedBitmaps[];

namespace {

std::map<std::uint32_t, std::vector<unsigned char>>& added() {
    static auto* m = new std::map<std::uint32_t, std::vector<unsigned char>>;
    return *m;
}

}  // namespace

std::span<const unsigned char> bitmapPng(std::uint32_t id) {
    auto& extra = added();
    if (auto it = extra.find(id); it != extra.end()) return it->second;
    for (const EmbeddedBitmap* b = kEmbeddedBitmaps; b->data; ++b) {
        if (b->id == id) return {b->data, b->size};
    }
    return {};
}

void registerBitmap(std::uint32_t id, std::span<const unsigned char> png) {
    added()[id].assign(png.begin(), png.end());
}

}  // namespace resources
