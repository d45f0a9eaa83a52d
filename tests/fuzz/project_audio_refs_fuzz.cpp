// Fuzz target of the reader of the audio files a project file on disk refers to: any bytes are
// offered as a native project or a work file; the reader must end, and a reading it reports as
// complete names only non-empty paths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/data/aud_data_section.h"
#include "files/project_audio_refs.h"
#include "foundation/persist/mem_stream_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CMemStreamFile in(std::vector<std::uint8_t>(data, data + size));
    std::vector<std::u16string> paths;
    const AudioSectionLister lister = [](IStream* stream, const std::u16string& folder,
                                         std::vector<std::u16string>* out) {
        return ListAudioDataFiles(stream, out, nullptr, folder) != 0;
    };
    const CSeq::FileResult result = OpenBundleOrLegacy(&in, lister, &paths);
    if (result == CSeq::kFileResultSuccess) {
        for (const std::u16string& path : paths) FUZZ_CHECK(!path.empty());
    }
    return 0;
}
