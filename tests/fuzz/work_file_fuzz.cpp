// Fuzz target of the work-file path of the open entry: the input follows a
// work-file head (its first byte picks the format version) and is offered to
// the pre-scan, the reader and the bundle audio reader. Every load must leave
// the load state cleared, and one that succeeds leaves a native project.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/bundle_audio.h"
#include "files/project_file.h"
#include "files/work_file_prescan.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/seq/seq_load_state.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes = {'Q', 'U', 'O', 'R', 'V', 'A', 'N', 'E', 0x1A, 0x00};
    bytes.push_back(size > 0 && (data[0] & 1) ? 0x02 : 0x03);
    if (size > 0)
        bytes.insert(bytes.end(), data + 1, data + size);

    track_fuzz::Project project;
    FUZZ_CHECK(project.seq != nullptr);
    // Track numbers get fresh ids, so that the track chunks reach past the
    // first track.
    project.factory.last->topology.nextNodeId = 100;
    // Streams get envelope connections, so that a clip stream's envelope
    // part is read rather than left to the chunk's end.
    project.automationDoc.acceptConnections = true;
    CMemStreamFile in(bytes);
    const CSeq::FileResult result = LoadFromFile(project.seq, &in, nullptr, 0, 0);
    FUZZ_CHECK(GetSeqBeingLoaded() == nullptr);
    FUZZ_CHECK(!IsLoadingProjectFromWave());
    if (result >= CSeq::kFirstWarningResult)
        FUZZ_CHECK(project.seq->GetFileKind() == kProjectFileNative);

    CMemStreamFile bundle(bytes);
    std::vector<std::u16string> files;
    CString folder;
    // The document's reader gives up nothing here: no path may appear.
    OpenBundleAudio(&bundle, project.factory.last, &files, &folder, TRUE, TRUE);
    FUZZ_CHECK(files.empty());
    return 0;
}
