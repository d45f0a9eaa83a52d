// Fuzz target of the open entry: any bytes are offered to every recogniser
// and, when they look like a native project, to its reader. The load state
// must be cleared afterwards, and a native project that opens is saved
// again and must open again with the same tracks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/seq/seq_load_state.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CMemStreamFile in(std::vector<std::uint8_t>(data, data + size));
    track_fuzz::Project project;
    FUZZ_CHECK(project.seq != nullptr);
    const CSeq::FileResult result = LoadFromFile(project.seq, &in, nullptr, 0, 0);
    FUZZ_CHECK(GetSeqBeingLoaded() == nullptr);
    // Imported forms (MIDI files) are not saved back natively here.
    if (result < CSeq::kFirstWarningResult || project.seq->GetFileKind() != kProjectFileNative)
        return 0;
    CMemStreamFile out;
    FUZZ_CHECK(SaveToFile(project.seq, &out) == CSeq::kFileResultSuccess);
    CMemStreamFile again(out.GetBytes());
    track_fuzz::Project reopened;
    FUZZ_CHECK(reopened.seq != nullptr);
    FUZZ_CHECK(LoadFromFile(reopened.seq, &again, nullptr, 0, 0) >= CSeq::kFirstWarningResult);
    FUZZ_CHECK(reopened.seq->GetTrackCount(TRUE) == project.seq->GetTrackCount(TRUE));
    return 0;
}
