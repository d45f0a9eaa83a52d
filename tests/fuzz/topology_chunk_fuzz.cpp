// The saved audio graph of a project, read into a fresh project's topology
// with two output devices; empty version chunks are dropped, as in a file.
#include "foundation/persist/persist_stream.h"
#include "tests/fuzz/topology_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetKeepEmptyVersionChunks(FALSE);
    const fuzz::Image saved = fuzz::ReadSaveReadBack(
        std::span<const std::uint8_t>(data, size),
        [] { return std::make_unique<topology_fuzz::Project>(); },
        [](auto& project, IStream* stream) { return project->Persist()->Load(stream); },
        [](auto& project, IStream* stream) { return project->Persist()->Save(stream, FALSE); });
    (void)saved;
    return 0;
}
