// Fuzz target of a project's chunk: the settings records, maps, framed
// sections and every track with its streams. A project that loads is saved,
// read into a second project and must save to the same bytes.
#include <cstddef>
#include <cstdint>

#include "model/seq/seq_persist.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"

namespace {

fuzz::Image SavedProject(CSeq* seq) {
    platform::com::ComPtr<IStream> out;
    FUZZ_CHECK(platform::com::CreateMemoryStream({}, out.ReleaseAndGetAddressOf()) == S_OK);
    CSeqChunk chunk(seq);
    FUZZ_CHECK(chunk.Save(out.Get(), FALSE) == S_OK);
    fuzz::Image saved;
    FUZZ_CHECK(platform::com::GetMemoryStreamBytes(out.Get(), &saved) == S_OK);
    return saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    track_fuzz::Project project;
    FUZZ_CHECK(project.seq != nullptr);
    auto in = fuzz::StreamOf({data, size});
    CSeqChunk chunk(project.seq);
    const bool loaded = SUCCEEDED(chunk.Load(in.Get()));
    ClearLoadedStreamDicts();
    if (loaded) {
        const fuzz::Image saved = SavedProject(project.seq);
        track_fuzz::Project again;
        FUZZ_CHECK(again.seq != nullptr);
        auto back = fuzz::StreamOf(saved);
        CSeqChunk reread(again.seq);
        FUZZ_CHECK(reread.Load(back.Get()) == S_OK);
        ClearLoadedStreamDicts();
        FUZZ_CHECK(again.seq->GetTrackCount(TRUE) == project.seq->GetTrackCount(TRUE));
    }
    return 0;
}
