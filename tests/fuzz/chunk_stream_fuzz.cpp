// A project-style file of chunks with a table of contents at its end, opened
// as the project file stream opens it and read into a small tree of records
// that enter themselves in the table (see chunk_tree.h). Loading therefore goes
// through the table's positions, the nested version chunks and sequential
// reading where the table has no entry. What reads is saved into a new file
// with its own table, which must read back and save the same bytes.
#include "tests/fuzz/chunk_tree.h"

using fuzz::kMaxNodes;
using fuzz::MemoryFile;
using fuzz::Node;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFile input(fuzz::Image(data, data + size));
    int budget = kMaxNodes;
    Node first(&budget);
    if (!fuzz::Read(&input, &first))
        return 0;
    const fuzz::Image saved = fuzz::Written(&first);

    MemoryFile again(saved);
    int budget2 = kMaxNodes;
    Node second(&budget2);
    FUZZ_CHECK(fuzz::Read(&again, &second));
    FUZZ_CHECK(fuzz::Written(&second) == saved);
    return 0;
}
