// The drive table and the folder search behind the missing-file search and the clean-disk scan:
// drives from a mount table, a search that never follows a symbolic link into a folder (a loop
// ends, a linked folder is not searched twice), the cache folder passed over, and searches
// cancelled from another thread at random points.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"
#include "ui/dialogs/media/drive_search.h"

namespace {

namespace fs = std::filesystem;
using media_dialogs::FolderSearch;

std::u16string DsW(const fs::path& p) { return platform::text::fromUtf8(p.string()); }
void DsTouch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// Every (folder, name) the search met, as text.
std::vector<std::u16string> Found(const fs::path& root, const std::u16string& name, int* folders = nullptr) {
    std::vector<std::u16string> hits;
    FolderSearch search;
    search.files = [&](const std::u16string& folder, const std::vector<std::u16string>& files) {
        if (folders) ++*folders;
        for (const auto& f : files)
            if (f == name) hits.push_back(folder + f);
        return true;
    };
    EXPECT_TRUE(media_dialogs::SearchFolderTree(DsW(root), search));
    std::sort(hits.begin(), hits.end());
    return hits;
}

TEST(DriveTable, TheRootThenDeviceBackedLocalMountsInMountOrder) {
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "24 22 0:6 / /sys rw - sysfs sysfs rw\n"
        "25 22 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
        "26 22 0:40 / /mnt/share rw - nfs4 server:/export rw\n"
        "27 22 0:41 / /mnt/win rw - cifs //host/share rw\n"
        "28 22 0:30 / /tmp rw - tmpfs tmpfs rw\n"
        "29 22 8:33 / /data rw shared:5 - xfs /dev/sdc1 rw\n"
        "30 22 8:33 /sub /data rw - xfs /dev/sdc1 rw\n";
    EXPECT_EQ(media_dialogs::DrivesFromMountInfo(table),
              (std::vector<std::u16string>{u"/", u"/media/usb stick", u"/data"}));
    EXPECT_EQ(media_dialogs::DrivesFromMountInfo(""), std::vector<std::u16string>{u"/"});
}

TEST(DriveTable, InjectedDrivesStartAtCAndTheMachineComesBack) {
    media_dialogs::SetDrivesForTesting({u"/c", u"/d"});
    EXPECT_EQ(media_dialogs::DriveRoot(0), u"");
    EXPECT_EQ(media_dialogs::DriveRoot(1), u"");
    EXPECT_EQ(media_dialogs::DriveRoot(2), u"/c");
    EXPECT_EQ(media_dialogs::DriveRoot(3), u"/d");
    EXPECT_EQ(media_dialogs::DriveRoot(4), u"");
    EXPECT_EQ(media_dialogs::DriveRoot(26), u"");
    media_dialogs::SetDrivesForTesting({});
    EXPECT_EQ(media_dialogs::DriveRoot(2), u"/") << "the machine's C: is the root";
}

class FolderSearchTest : public ::testing::Test {
protected:
    void TearDown() override { media_dialogs::SetSkippedCacheFolderForTesting(u""); }
    fs::path Dir(const std::string& leaf) const { return home_.path() / leaf; }
    vexil_test::ScopedConfigFolder home_;
};

TEST_F(FolderSearchTest, SymbolicLinksIntoFoldersAreNeverFollowed) {
    DsTouch(Dir("d/a/take.wav"));
    DsTouch(Dir("elsewhere/take.wav"));
    fs::create_directory_symlink(Dir("d"), Dir("d/a/loop"));         // a loop back to the top
    fs::create_directory_symlink(Dir("elsewhere"), Dir("d/linked"));  // another tree
    int folders = 0;
    EXPECT_EQ(Found(Dir("d"), u"take.wav", &folders), std::vector<std::u16string>{DsW(Dir("d/a/take.wav"))});
    EXPECT_EQ(folders, 2) << "d and d/a only";
}

TEST_F(FolderSearchTest, TheCacheFolderIsPassedOverAndUnreadableFoldersSkipped) {
    DsTouch(Dir("d/cache/take.wav"));
    DsTouch(Dir("d/kept/take.wav"));
    DsTouch(Dir("d/closed/take.wav"));
    media_dialogs::SetSkippedCacheFolderForTesting(DsW(Dir("d/cache")) + u"/");
    fs::permissions(Dir("d/closed"), fs::perms::none);
    const bool root = ::geteuid() == 0;  // root reads every folder
    std::vector<std::u16string> expected{DsW(Dir("d/kept/take.wav"))};
    if (root) expected.insert(expected.begin(), DsW(Dir("d/closed/take.wav")));
    EXPECT_EQ(Found(Dir("d"), u"take.wav"), expected);
    fs::permissions(Dir("d/closed"), fs::perms::owner_all);
}

TEST_F(FolderSearchTest, AFalseAnswerAbortsTheSearch) {
    DsTouch(Dir("d/a/x.wav"));
    DsTouch(Dir("d/b/x.wav"));
    int calls = 0;
    FolderSearch search;
    search.files = [&](const std::u16string&, const std::vector<std::u16string>&) { return ++calls < 2; };
    EXPECT_FALSE(media_dialogs::SearchFolderTree(DsW(Dir("d")), search));
    EXPECT_EQ(calls, 2);
}

// Searches cancelled from another thread at random points end, and report nothing after the
// flag is seen; run under the thread sanitizer (suites named *Stress*).
class FolderSearchStress : public FolderSearchTest {};

TEST_F(FolderSearchStress, CancelAtRandomPoints) {
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b) DsTouch(Dir("d/" + std::to_string(a) + "/" + std::to_string(b) + "/take.wav"));
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::atomic<bool> cancel{false};
        std::atomic<int> afterCancel{0};
        FolderSearch search;
        search.cancel = &cancel;
        search.files = [&](const std::u16string&, const std::vector<std::u16string>&) {
            if (cancel.load()) ++afterCancel;
            return true;
        };
        bool finished = false, result = true;
        std::thread worker([&] {
            result = media_dialogs::SearchFolderTree(DsW(Dir("d")), search);
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        cancel.store(true);
        worker.join();
        EXPECT_TRUE(finished);
        // Only a folder read before the flag was set may still be handed on, and then the
        // search reports that it was cancelled.
        EXPECT_LE(afterCancel.load(), 1);
        if (afterCancel.load() > 0) EXPECT_FALSE(result);
    }
}

}  // namespace
