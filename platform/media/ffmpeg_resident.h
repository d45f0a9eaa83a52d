// FFmpeg's libraries by the major versions the program is compiled against, and keeping them
// loaded. Unloaded, they lose what they allocate as they start (and start again on the next
// load), so they stay loaded for the life of the process once loaded: the media layer never
// closes them once it has opened them, and a module linked with them (loaded by name and
// unloaded again) marks them resident as it loads.
#pragma once

extern "C" {
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
#include <libswresample/version_major.h>
}

#include <dlfcn.h>

namespace ffmpeg {

#define VEXIL_FFMPEG_STR2(x) #x
#define VEXIL_FFMPEG_STR(x) VEXIL_FFMPEG_STR2(x)
inline constexpr const char* kLibraries[] = {
    "libavformat.so." VEXIL_FFMPEG_STR(LIBAVFORMAT_VERSION_MAJOR),
    "libavcodec.so." VEXIL_FFMPEG_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavutil.so." VEXIL_FFMPEG_STR(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." VEXIL_FFMPEG_STR(LIBSWRESAMPLE_VERSION_MAJOR),
};
#undef VEXIL_FFMPEG_STR
#undef VEXIL_FFMPEG_STR2

// Marks the libraries already loaded in the process as never to be unloaded; true when all four
// were loaded. Loads none.
inline bool keepResident() {
    bool all = true;
    for (const char* name : kLibraries) all = dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr && all;
    return all;
}

}  // namespace ffmpeg
