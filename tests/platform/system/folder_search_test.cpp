// Folder searches: patterns, attributes and file times.
#include "platform/system/folder_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

std::set<std::u16string> SearchNames(const fs::path& folder, const char16_t* pattern) {
    platform::FolderSearch search(platform::text::fromUtf8(folder.string()) + u"/" + pattern);
    std::set<std::u16string> names;
    WIN32_FIND_DATAW data{};
    while (search.next(data)) {
        names.insert(data.cFileName);
    }
    return names;
}

TEST(FolderSearch, PatternsSelectNames) {
    vexil_test::ScopedConfigFolder home;
    for (const char* name : {"a.wav", "b.txt", "noext", ".hidden"}) {
        std::ofstream(home.path() / name) << "x";
    }
    EXPECT_EQ(SearchNames(home.path(), u"*.*"),
              (std::set<std::u16string>{u"a.wav", u"b.txt", u"noext", u".hidden"}));
    EXPECT_EQ(SearchNames(home.path(), u"*.wav"), (std::set<std::u16string>{u"a.wav"}));
    EXPECT_EQ(SearchNames(home.path(), u"?.txt"), (std::set<std::u16string>{u"b.txt"}));
    platform::FolderSearch missing(platform::text::fromUtf8((home.path() / "none").string()) +
                                   u"/*.*");
    EXPECT_FALSE(missing.valid());
    WIN32_FIND_DATAW data{};
    EXPECT_FALSE(missing.next(data));
}

TEST(FolderSearch, RecordCarriesAttributesSizeAndTimes) {
    vexil_test::ScopedConfigFolder home;
    std::ofstream(home.path() / "ro.wav") << "12345";
    ::chmod((home.path() / "ro.wav").c_str(), 0444);
    platform::FolderSearch search(platform::text::fromUtf8(home.path().string()) + u"/ro.wav");
    WIN32_FIND_DATAW data{};
    ASSERT_TRUE(search.next(data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // 2020-01-01 in 100-ns units since 1601 lies below any fresh write time.
    const std::uint64_t y2020 = 132223104000000000ull;
    const FILETIME before{static_cast<DWORD>(y2020), static_cast<DWORD>(y2020 >> 32)};
    EXPECT_EQ(CompareFileTime(&before, &data.ftLastWriteTime), -1);
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &before), 1);
    EXPECT_EQ(CompareFileTime(&before, &before), 0);
    EXPECT_FALSE(search.next(data));
}

}  // namespace
