// Hand-built work files for the chunk reader tests: the file head with its
// format revision, chunks framed by identifier and length, short strings,
// and one whole read into a project.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "files/work_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "tests/support/persist_fixtures.h"

namespace wrk_test {

using persist_test::Bytes;
using Body = std::vector<std::uint8_t>;

// The head and the revision chunk.
inline Bytes Head(std::uint32_t revision) {
    Bytes b;
    b.text("QUORVANE").u8(0x1A).u16(0x300);
    b.u8(88).u32(4).u32(revision);
    return b;
}

inline Bytes& Chunk(Bytes& b, std::uint8_t id, const Body& body) {
    b.u8(id).u32(static_cast<std::uint32_t>(body.size()));
    b.append(body);
    return b;
}

// A u8 count and the text.
inline Bytes& Short(Bytes& b, std::string_view text) {
    return b.u8(static_cast<std::uint8_t>(text.size())).text(text);
}

// Ends the file and reads it whole from a fresh load state; the result.
inline CSeq::FileResult Read(CSeq* seq, Bytes bytes) {
    bytes.u8(0xFF);
    ResetWrkLoadState();
    CMemStreamFile file(bytes.data());
    CSeq::FileResult result = 21;
    ReadWrkFile(&file, seq, &result);
    return result;
}

}  // namespace wrk_test
