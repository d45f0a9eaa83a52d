// Fuzz target of a track's chunk: strip, texts, layouts, connection data and
// the stream chunks with their shared lists. A chunk that loads is saved and
// the save must load again.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"

namespace {

track_fuzz::Project& TrackFuzzProject() {
    static track_fuzz::Project project;
    return project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    track_fuzz::Project& project = TrackFuzzProject();
    FUZZ_CHECK(project.seq != nullptr);
    CTrack* track = CTrack::CreateTrack(project.seq, 1, 0, 1);
    FUZZ_CHECK(track != nullptr);
    ClearLoadedStreamDicts();
    auto in = fuzz::StreamOf({data, size});
    const bool loaded = SUCCEEDED(track->Load(in.Get()));
    ClearLoadedStreamDicts();
    if (loaded) {
        platform::com::ComPtr<IStream> out;
        FUZZ_CHECK(platform::com::CreateMemoryStream({}, out.ReleaseAndGetAddressOf()) == S_OK);
        FUZZ_CHECK(track->Save(out.Get(), FALSE) == S_OK);
        ClearLoadedStreamDicts();
        fuzz::Image saved;
        FUZZ_CHECK(platform::com::GetMemoryStreamBytes(out.Get(), &saved) == S_OK);
        CTrack* again = CTrack::CreateTrack(project.seq, 2, 0, 1);
        FUZZ_CHECK(again != nullptr);
        auto back = fuzz::StreamOf(saved);
        FUZZ_CHECK(again->Load(back.Get()) == S_OK);
        ClearLoadedStreamDicts();
        FUZZ_CHECK(again->GetStreamCount() == track->GetStreamCount());
        CTrack::DestroyTrack(again);
    }
    CTrack::DestroyTrack(track);
    project.seq->GetEmptyLoadedStreams().clear();
    project.seq->GetUnboundStreams().clear();
    // The clips it names died with the tracks.
    project.seq->GetClipDict()->RemoveAll();
    return 0;
}
