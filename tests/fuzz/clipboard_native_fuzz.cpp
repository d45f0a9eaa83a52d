// Fuzz target of the system clipboard's native data: any bytes are loaded into the internal
// clipboard as the clipboard's data would be. A load that succeeds leaves a project and a range
// whose Thru lies after From (or none stored); a native project is rendered again, and the
// rendered data must load again with the same tracks and range.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"
#include "ui/shell/clipboard_seq.h"

namespace {

struct ClipboardNeighbours {
    ClipboardNeighbours() {
        factory.defaultAutomationDoc = &automationDoc;
        RegisterClipboardFormats();
    }
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    track_fuzz::PlainLayouts layouts;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ClipboardNeighbours neighbours;
    CMemStreamFile in(std::vector<std::uint8_t>(data, data + size));
    const BOOL loaded = LoadClipboardFromSystem(&in);
    FUZZ_CHECK(GetSeqBeingLoaded() == nullptr);
    FUZZ_CHECK(HasClipboardSeq() == loaded);
    if (!loaded)
        return 0;
    const CClipboardSeqRecord first = GetClipboardSeqRecord();
    FUZZ_CHECK(first.loadedFlags[0] == 1 && first.loadedFlags[1] == 1);
    FUZZ_CHECK(first.thruTicks > first.fromTicks || (first.fromTicks == 0 && first.thruTicks == 0));
    if (first.project->GetFileKind() == kProjectFileNative) {
        const std::int32_t tracks = first.project->GetTrackCount(TRUE);
        CMemStreamFile out;
        FUZZ_CHECK(RenderClipboardSeq(g_cfQuorvaneVexil, &out));
        CMemStreamFile again(out.GetBytes());
        FUZZ_CHECK(LoadClipboardFromSystem(&again));
        const CClipboardSeqRecord& second = GetClipboardSeqRecord();
        FUZZ_CHECK(second.project->GetTrackCount(TRUE) == tracks);
        FUZZ_CHECK(second.fromTicks == first.fromTicks && second.thruTicks == first.thruTicks);
    }
    ClearClipboardSeq();
    return 0;
}
