// Saving a persisted record into bytes and loading it back from bytes, for
// the tests of the project's records.
#pragma once

#include "tests/support/persist_fixtures.h"

namespace project_records_test {

using persist_test::Bytes;
using persist_test::Image;

inline Image SaveImage(IPersistStream* object) {
    auto stream = persist_test::MemoryStream();
    EXPECT_EQ(object->Save(stream.Get(), TRUE), S_OK);
    return persist_test::StreamBytes(stream.Get());
}

inline HRESULT LoadImage(IPersistStream* object, const Image& image) {
    auto stream = persist_test::MemoryStream(image);
    return object->Load(stream.Get());
}

// A chunk header: the length counts the 12 header bytes.
inline Bytes& Header(Bytes& b, std::uint64_t bodyBytes, std::uint16_t classId,
                     std::uint16_t version) {
    return b.u64(bodyBytes + 12).u32(std::uint32_t{classId} << 16 | version);
}

}  // namespace project_records_test
