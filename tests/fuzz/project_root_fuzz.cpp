// Fuzz target of a whole native project file in memory: the header check and
// the metrics preview must leave the stream where it was, and a file that
// opens is saved, opened into a second project and must keep its tracks.
#include <cstddef>
#include <cstdint>

#include "files/vexil_file.h"
#include "foundation/persist/persist_io.h"
#include "model/seq/seq_persist.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto in = fuzz::StreamOf({data, size});
    {
        CVexilFile head;
        head.CheckHeader(in.Get());
        std::uint64_t at = 1;
        FUZZ_CHECK(SUCCEEDED(persist_io::GetPosition(in.Get(), &at)) && at == 0);
        head.LoadMetrics(in.Get());
        FUZZ_CHECK(SUCCEEDED(persist_io::GetPosition(in.Get(), &at)) && at == 0);
    }
    track_fuzz::Project project;
    FUZZ_CHECK(project.seq != nullptr);
    CVexilFile root(project.seq);
    const bool loaded = SUCCEEDED(root.Load(in.Get()));
    ClearLoadedStreamDicts();
    if (loaded) {
        auto out = fuzz::StreamOf({});
        CVexilFile saver(project.seq);
        FUZZ_CHECK(saver.Save(out.Get(), FALSE) == S_OK);
        ClearLoadedStreamDicts();
        FUZZ_CHECK(persist_io::SeekTo(out.Get(), 0) == S_OK);
        track_fuzz::Project again;
        FUZZ_CHECK(again.seq != nullptr);
        CVexilFile reread(again.seq);
        FUZZ_CHECK(reread.Load(out.Get()) == S_OK);
        ClearLoadedStreamDicts();
        FUZZ_CHECK(again.seq->GetTrackCount(TRUE) == project.seq->GetTrackCount(TRUE));
    }
    return 0;
}
