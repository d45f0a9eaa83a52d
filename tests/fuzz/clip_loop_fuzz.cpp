// A clip's chunk (extent, fades, curves, flags) and a stream's loop settings
// chunk (settings, transients, slice markers, per-slice values). The first
// input byte chooses which; the rest is read into a fresh object.
#include <memory>

#include "model/streams/clip.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct ClipRef {
    CClip* clip = nullptr;
    ClipRef() { FUZZ_CHECK(CClip::Create(&clip) == S_OK && clip); }
    ClipRef(ClipRef&& o) noexcept : clip(o.clip) { o.clip = nullptr; }
    ~ClipRef() {
        if (clip)
            clip->Release();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    if (data[0] & 1) {
        fuzz::ReadSaveReadBack(
            input, [] { return ClipRef(); }, [](ClipRef& c, IStream* s) { return c.clip->Load(s); },
            [](ClipRef& c, IStream* s) {
                // Loading keeps fades from going negative.
                std::int32_t fadeIn = -1, fadeOut = -1;
                FUZZ_CHECK(c.clip->GetFades(&fadeIn, &fadeOut) == S_OK);
                FUZZ_CHECK(fadeIn >= 0 && fadeOut >= 0);
                return c.clip->Save(s, TRUE);
            });
    } else {
        fuzz::ReadSaveReadBackChunk(input,
                                    [] { return std::make_unique<CStreamLoopRemix>(nullptr); });
    }
    return 0;
}
