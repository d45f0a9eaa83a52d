// The folder strip in the track pane: a click on its icon closes and opens the folder, hiding
// and showing the member rows, and its saved record (the folder record before the strip
// base's) brings the open flag back; without the folder record the flag stays and the base
// record is read from where the folder record would have started.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui/views/track/tv_track_pane_fixture.h"

namespace track_pane_test {
namespace {

class FolderStripTest : public TrackPaneTest {
protected:
    void SetUp() override {
        TrackPaneTest::SetUp();
        folder = MakeFolder({3, 4});
        Rebuild();
        strip = dynamic_cast<CTVFolderTrackStrip*>(StripAt(2));
        ASSERT_NE(strip, nullptr);
    }
    QPoint Icon() {
        const RECT& r = strip->GetIconRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    std::int32_t folder = -1;
    CTVFolderTrackStrip* strip = nullptr;
};

TEST_F(FolderStripTest, IconClicksCloseAndOpenTheFolder) {
    Press(strip, Icon());
    Release(strip, Icon());
    EXPECT_FALSE(strip->IsOpen());
    EXPECT_EQ(HideFlags(3), CStripSizeInfo::kInCollapsedFolder);
    EXPECT_EQ(HideFlags(4), CStripSizeInfo::kInCollapsedFolder);
    EXPECT_FALSE(StripAt(3)->IsWindowVisible());
    CFolderTrack* f = nullptr;
    ASSERT_EQ(Folders()->GetFolder(folder, &f), S_OK);
    EXPECT_EQ(f->GetExpanded(), 0);
    // A press on the icon released elsewhere changes nothing.
    Press(strip, Icon());
    Release(strip, QPoint(150, 9));
    EXPECT_FALSE(strip->IsOpen());
    Press(strip, Icon());
    Release(strip, Icon());
    EXPECT_TRUE(strip->IsOpen());
    EXPECT_EQ(HideFlags(3), 0);
    EXPECT_TRUE(StripAt(3)->IsWindowVisible());
}

TEST_F(FolderStripTest, SavedRecordKeepsTheOpenFlag) {
    strip->SetOpen(FALSE);
    strip_test::MemFile f;
    ASSERT_TRUE(strip->SaveState(f.file.get()));
    const std::vector<std::uint8_t> bytes = f.Bytes();
    ASSERT_GT(bytes.size(), 28u);
    EXPECT_EQ(std::memcmp(bytes.data(), &CTVFolderTrackStrip::kFolderStateId, 16), 0);
    const std::vector<std::uint8_t> fields(bytes.begin() + 16, bytes.begin() + 28);
    EXPECT_EQ(fields, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    strip->SetOpen(TRUE);
    strip_test::MemFile in(bytes);
    ASSERT_TRUE(strip->LoadState(in.file.get()));
    EXPECT_FALSE(strip->IsOpen());
    EXPECT_EQ(in.Position(), static_cast<std::int64_t>(bytes.size()));
    // The base record alone: the flag stays, the base record is read whole.
    const std::vector<std::uint8_t> base(bytes.begin() + 28, bytes.end());
    strip_test::MemFile alone(base);
    ASSERT_TRUE(strip->LoadState(alone.file.get()));
    EXPECT_FALSE(strip->IsOpen());
    EXPECT_EQ(alone.Position(), static_cast<std::int64_t>(base.size()));
}

}  // namespace
}  // namespace track_pane_test
