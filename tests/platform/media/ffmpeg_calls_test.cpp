// The media layer opens FFmpeg's libraries when it first calls them: its shared library names
// none of them, so that a process that never reads a media file does not load them (and the
// hundred libraries they bring) when it starts.
#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/media/ffmpeg_calls.h"

namespace {

struct Needed {
    bool found = false;
    std::vector<std::string> names;
};

// The DT_NEEDED entries of the loaded object whose file name ends with `suffix`.
Needed neededOf(const char* suffix) {
    struct Search {
        const char* suffix;
        Needed out;
    } search{suffix, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const std::size_t n = std::strlen(info->dlpi_name), m = std::strlen(s->suffix);
            if (n < m || std::strcmp(info->dlpi_name + n - m, s->suffix) != 0) return 0;
            s->out.found = true;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
                const auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                const char* strings = nullptr;
                for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
                for (const ElfW(Dyn)* d = dyn; strings && d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_NEEDED) s->out.names.emplace_back(strings + d->d_un.d_val);
            }
            return 1;
        },
        &search);
    return search.out;
}

TEST(FfmpegCalls, TheMediaLibraryNamesNoFfmpegLibraryAndOpensThemOnFirstUse) {
    const Needed needed = neededOf("/libvexil_platform_media.so");
    ASSERT_TRUE(needed.found);
    ASSERT_FALSE(needed.names.empty());
    for (const std::string& name : needed.names) {
        EXPECT_NE(name.rfind("libav", 0), 0u) << name;
        EXPECT_NE(name.rfind("libsw", 0), 0u) << name;
    }
    // Opened on first use, the functions are those of the libraries the layer was built against.
    const AVCodec* pcm = ffmpeg::avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE);
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->id, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(ffmpeg::av_rescale_q(441, AVRational{1, 44100}, AVRational{1, 1000}), 10);
}

}  // namespace
