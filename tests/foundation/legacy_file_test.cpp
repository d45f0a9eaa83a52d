// The file-like view of a stream: reads answer how much arrived, writes are
// whole or fail, seeks move from the current position.
#include <gtest/gtest.h>

#include "foundation/persist/legacy_file.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;

TEST(LegacyFile, ReadWriteAndSeekFromTheCurrentPosition) {
    auto stream = persist_test::MemoryStream(Bytes().text("abcdef"));
    CFile file(stream.Get());
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_EQ(file.Seek(2), 4);
    EXPECT_EQ(file.Seek(-1), 3);
    EXPECT_EQ(file.Read(buffer, 8), 3u);  // only what is left
    EXPECT_EQ(std::string(buffer, 3), "def");
    EXPECT_EQ(file.GetLastError(), STG_E_READFAULT);
    EXPECT_EQ(file.Read(buffer, 1), 0u);
    EXPECT_EQ(file.Seek(-100), -1);  // before the start: refused, position kept
    EXPECT_NE(file.GetLastError(), S_OK);
    EXPECT_EQ(file.Write("XY", 2), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), Bytes().text("abcdefXY").data());
    EXPECT_EQ(file.Write(nullptr, 1), E_POINTER);

    CFile none(nullptr);
    EXPECT_EQ(none.Read(buffer, 1), 0u);
    EXPECT_EQ(none.Write("a", 1), E_FAIL);
    EXPECT_EQ(none.Seek(0), -1);
}

}  // namespace
