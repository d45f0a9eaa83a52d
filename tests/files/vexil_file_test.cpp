// The project root object: its chunk, its entry in the table of contents and
// the empty-version switch it turns off on save and on load.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "files/vexil_file.h"
#include "foundation/persist/file_stream.h"
#include "tests/support/persist_fixtures.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

TEST(VexilFile, IdentityInTheTableOfPersistedClasses) {
    CVexilFile root;
    EXPECT_EQ(root.GetTag(), 0x10000002u);
    EXPECT_EQ(root.GetVersion(), 2);
    EXPECT_EQ(root.IsExcludedFromTOC(), FALSE);
    auto stream = MemoryStream();
    CPersistDDX ddx(stream.Get(), TRUE, TRUE);
    EXPECT_EQ(root.Persist(0x10000003, &ddx), E_PERSIST_UNKNOWNVERSION);
}

// The root turns the switch off before its first body is exchanged, so even
// its own empty version-0 and version-1 chunks are dropped.
TEST(VexilFile, SaveAndLoadTurnOffKeepingEmptyVersionChunks) {
    {
        KeepEmptySwitch on(TRUE);
        CVexilFile root;
        auto stream = MemoryStream();
        ASSERT_EQ(root.Save(stream.Get(), TRUE), S_OK);
        EXPECT_EQ(GetKeepEmptyVersionChunks(), FALSE);
        Image saved = StreamBytes(stream.Get());
        saved.resize(Position(stream.Get()));
        EXPECT_EQ(saved, Bytes().u64(12).u32(0x10000002).data());
    }
    {
        KeepEmptySwitch on(TRUE);
        CVexilFile root;
        auto stream = MemoryStream(
            Bytes().u64(36).u32(0x10000002).u64(12).u32(0x10000000).u64(12).u32(0x10000002));
        ASSERT_EQ(root.Load(stream.Get()), S_OK);
        EXPECT_EQ(GetKeepEmptyVersionChunks(), FALSE);
    }
}

TEST(VexilFile, ProjectFileHoldsTheRootAndItsTableEntry) {
    const char* base = std::getenv("VEXIL_TEST_TMP");
    const fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                         ("vexil_file_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "project.vx";
    {
        CStreamFile file;
        ASSERT_TRUE(file.Open(path, CStreamFile::Mode::kCreate));
        CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
        CVexilFile root;
        ASSERT_EQ(root.Save(&stream, TRUE), S_OK);
        ASSERT_EQ(stream.Finish(), S_OK);
    }
    std::ifstream in(path, std::ios::binary);
    const Image bytes{std::istreambuf_iterator<char>(in), {}};
    const Image expected = Bytes()
                               .u64(12)
                               .u32(0x10000002)  // the root, every empty version dropped
                               .u64(30)
                               .u32(0x00010000)
                               .u32(1)
                               .u16(0x1000)
                               .u32(0)
                               .u64(0);
    EXPECT_EQ(bytes, expected);

    CStreamFile file;
    ASSERT_TRUE(file.Open(path, CStreamFile::Mode::kRead));
    HRESULT result = E_UNEXPECTED;
    CFileStreamTOC stream(&file, FALSE, 0x1000, &result);
    ASSERT_EQ(result, S_OK);
    CVexilFile root;
    EXPECT_EQ(root.Load(&stream), S_OK);
    EXPECT_EQ(Position(&stream), 12u);
    fs::remove_all(dir);
}

}  // namespace
