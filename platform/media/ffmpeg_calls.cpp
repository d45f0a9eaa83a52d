#include "platform/media/ffmpeg_calls.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace ffmpeg {
namespace {

// The libraries by the major versions the media layer was compiled against.
#define VEXIL_FFMPEG_STR2(x) #x
#define VEXIL_FFMPEG_STR(x) VEXIL_FFMPEG_STR2(x)
constexpr const char* kLibraries[] = {
    "libavformat.so." VEXIL_FFMPEG_STR(LIBAVFORMAT_VERSION_MAJOR),
    "libavcodec.so." VEXIL_FFMPEG_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavutil.so." VEXIL_FFMPEG_STR(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." VEXIL_FFMPEG_STR(LIBSWRESAMPLE_VERSION_MAJOR),
};
#undef VEXIL_FFMPEG_STR
#undef VEXIL_FFMPEG_STR2

[[noreturn]] void missing(const char* what, const char* name) {
    std::fprintf(stderr, "vexil: cannot load the FFmpeg %s %s: %s\n", what, name, dlerror());
    std::abort();
}

Functions load() {
    void* handles[std::size(kLibraries)] = {};
    for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
        // Kept open for the life of the process.
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) missing("library", kLibraries[i]);
    }
    const auto find = [&](const char* name) {
        for (void* h : handles) {
            if (void* f = dlsym(h, name)) return f;
        }
        missing("function", name);
    };
    Functions f;
#define VEXIL_FFMPEG_FIND(name) f.name = reinterpret_cast<decltype(f.name)>(find(#name));
    VEXIL_FFMPEG_FUNCTIONS(VEXIL_FFMPEG_FIND)
#undef VEXIL_FFMPEG_FIND
    return f;
}

}  // namespace

const Functions& functions() {
    static const Functions loaded = load();
    return loaded;
}

}  // namespace ffmpeg
