// An audio track strip's saved state: the audio record with the input-meter settings, then the
// track strip's record. A state that reads must save, read into a fresh strip and save to the
// same bytes; one that does not read must leave the file where it was.
#include <cstdlib>

#include "foundation/persist/legacy_file.h"
#include "platform/ui/application.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/views/track/tv_audio_track_strip.h"

namespace {

struct AudioStripWorld {
    AudioStripWorld() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FUZZ_CHECK(platform::ui::startApplication());
    }
};

fuzz::Image SaveAudioStrip(CTVAudioTrackStrip& strip) {
    auto out = fuzz::StreamOf({});
    CFile file(out.Get());
    FUZZ_CHECK(strip.SaveState(&file));
    return fuzz::BytesOf(out.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AudioStripWorld world;
    auto stream = fuzz::StreamOf({data, size});
    CFile file(stream.Get());
    CTVAudioTrackStrip strip(1, nullptr, nullptr);
    if (strip.LoadState(&file)) {
        const fuzz::Image first = SaveAudioStrip(strip);
        FUZZ_CHECK(first.size() == 64 + 84);
        auto again = fuzz::StreamOf(first);
        CFile second(again.Get());
        CTVAudioTrackStrip copy(1, nullptr, nullptr);
        FUZZ_CHECK(copy.LoadState(&second));
        FUZZ_CHECK(SaveAudioStrip(copy) == first);
    } else {
        FUZZ_CHECK(file.Seek(0) == 0);
    }
    return 0;
}
