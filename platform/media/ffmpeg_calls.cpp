/*
 * Opens the FFmpeg libraries and fills one table of function pointers, which the wrappers in the
 * header call through. The first call of functions() does all the loading; later calls return the
 * same table.
 */
#include "platform/media/ffmpeg_calls.h"

#include "platform/media/ffmpeg_resident.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace ffmpeg {
namespace {

[[noreturn]] void missing(const char* what, const char* name) {
    std::fprintf(stderr, "vexil: cannot load the FFmpeg %s %s: %s\n", what, name, dlerror());
    std::abort();
}

Functions load() {
    void* handles[std::size(kLibraries)] = {};
    for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
        // Never closed: the libraries stay loaded for the life of the process.
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) missing("library", kLibraries[i]);
    }
    // Searches the handles in kLibraries order and takes the first match, so the function list
    // need not say which library holds a name.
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
    // A function-local static is initialised once, and other threads arriving meanwhile wait for
    // it.
    static const Functions loaded = load();
    return loaded;
}

}  // namespace ffmpeg
