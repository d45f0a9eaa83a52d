// The program's bitmaps: PNG images addressed by resource number, compiled in from
// resources/bitmaps/<number>.png. Decoding is the window layer's business; this module only
// finds the bytes. Read-only after start-up; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace resources {

struct EmbeddedBitmap {
    std::uint32_t id;
    const unsigned char* data;
    std::size_t size;
};

// The PNG bytes of bitmap `id`; empty when there is none.
std::span<const unsigned char> bitmapPng(std::uint32_t id);

// Adds (or replaces) a bitmap of the module. For start-up only, before any lookup runs
// concurrently: in-process components that bring images of their own, and tests.
void registerBitmap(std::uint32_t id, std::span<const unsigned char> png);

}  // namespace resources
