// Fuzz target of the Standard MIDI File readers: any bytes are read as a
// bare MIDI file and as a RIFF MIDI file into fresh projects. Whatever the
// bytes, the read ends with a known result, the bulk-load counter back at
// rest, and (when the read succeeded) every track holding its one clip.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/midi_file_reader.h"
#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/track.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_topology_graph.h"

namespace {

void ReadOnce(const std::uint8_t* data, std::size_t size, bool riff) {
    vexil_test::FakeTopologyGraph graph;
    track_fuzz::Project project;
    FUZZ_CHECK(project.seq != nullptr);
    project.factory.last->topologyOverride = &graph;
    CMemStreamFile in(std::vector<std::uint8_t>(data, data + size));
    CSeq::FileResult result = -1;
    if (riff)
        ReadRiffMidiFile(&in, project.seq, &result);
    else
        ReadMidiFile(&in, project.seq, &result);
    FUZZ_CHECK(result == CSeq::kFileResultSuccess || result == kFileResultFailed ||
               result == kFileResultReadFailed || result == kFileResultNoAudioSide);
    FUZZ_CHECK(GetImportNesting() == 0);
    if (result != CSeq::kFileResultSuccess)
        return;
    for (const std::int32_t id : project.seq->GetAllTrackIds()) {
        CTrack* track = nullptr;
        FUZZ_CHECK(project.seq->GetTrackById(id, &track) == S_OK && track);
        FUZZ_CHECK(track->GetStreamCount() >= 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadOnce(data, size, false);
    ReadOnce(data, size, true);
    return 0;
}
