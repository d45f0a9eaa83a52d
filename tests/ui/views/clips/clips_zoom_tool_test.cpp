// The zoom tool in the real track view, driven by real presses, moves and releases on the clips
// pane: a Shift-drag on a stereo audio clip scales the row's waveform to the band around one
// channel's centre line (on a mono clip around the row's), a band of no height leaves the scale
// alone, a Shift-drag on a MIDI clip zooms like a plain drag, a band fits rows and time, a click
// zooms one step in (out with Alt) around its time, the tool returns to the earlier tools unless
// the strip pane keeps it, and a press on a folder row zooms nothing.

#include "tests/ui/views/clips/clips_input_fixture.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "model/events/event.h"
#include "platform/system/text.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/scoped_picture_dir.h"
#include "tests/support/sound_signals.h"
#include "ui/views/clips/clips_tools.h"
#include "ui/views/track/tv_track_view.h"

namespace clips_input_test {
namespace {

class ClipsZoomToolTest : public ClipsInputTest {
protected:
    void SetUp() override {
        ClipsInputTest::SetUp();
        if (HasFatalFailure())
            return;
        ChooseZoomTool();
        ruler_->snapOn = TRUE;  // a quarter-note grid
    }
    void TearDown() override {
        ClipsInputTest::TearDown();
        CFileRef::FreeAll();
    }
    void ChooseZoomTool() {
        if (!pane_->GetTool(CMouseTool::kZoomTool)->IsActive())
            ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdZoomTool, 0), 0);
        Pump();
        ASSERT_TRUE(pane_->GetTool(CMouseTool::kZoomTool)->IsActive());
    }
    bool ZoomToolOn() { return pane_->GetTool(CMouseTool::kZoomTool)->IsActive() != FALSE; }
    // An audio clip of a whole WAVE file of a second on a track from 2 quarters on.
    CStream* AudioClip(std::int32_t trackId, std::uint16_t channels) {
        platform::SoundBuffer sound;
        sound.channels = channels;
        sound.samples.assign(static_cast<std::size_t>(sound.rate) * channels, 0.25f);
        const std::filesystem::path path = folder_.path() / ("clip" + std::to_string(channels) + ".wav");
        vexil_test::WriteWave16(path, sound);
        CStream* s = CStream::CreateStream(Track(trackId), 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        CAudEvent* clip = CAudEvent::Create();
        CRegion block;
        EXPECT_EQ(block.BindToFile(nullptr, platform::text::fromUtf8(path.string()).c_str()), 1);
        clip->GetImp()->SetBlocks({block});
        CEvent wave(*clip);
        CAudEvent::Delete(clip);
        ITimeConvert* conv = Seq()->GetTimeServer();
        s->SetOffset(CXTime(conv, 2 * kQuarter));
        wave.SetTime(CXTime(conv, 2 * kQuarter));
        EXPECT_EQ(s->InsertEvent(0, wave), 1);
        s->SetStart(CXTime(conv, std::int64_t{0}));
        s->SetLength(CXTime(conv, 1 * kQuarter), 0);
        vexil_test::AttachNewClip(s, -1);
        return s;
    }

    vexil_test::TempFolder folder_;
    vexil_test::ScopedPictureDir pictures_{folder_.path()};
};

TEST_F(ClipsZoomToolTest, AShiftDragOnAudioScalesTheRowsWaveformAroundTheChannelUnderThePress) {
    frame_->GetTrackView()->SetKeepsZoomTool(TRUE);
    AudioClip(101, 2);
    AudioClip(102, 1);
    struct Case {
        const char* what;
        int row;
        int pressY;    // in the row
        int releaseY;  // in the row
        double scale;  // row height x start / (band height x f)
        double start = 1.0;
    };
    // Row 0 (stereo): the upper channel's centre line at y 10, the lower's at 30; row 1 (mono):
    // the row's centre at 20, and f is 1.
    const Case cases[] = {
        {"upper channel", 0, 8, 2, 40.0 / (16 * 2)},              // band 2..18
        {"lower channel", 0, 32, 38, 40.0 / (16 * 2)},            // band 22..38
        {"upper channel, past its half", 0, 8, 35, 40.0 / (20 * 2)},  // band 0..20
        {"lower channel, past its half", 0, 32, 5, 40.0 / (20 * 2)},  // band 20..40
        {"mono", 1, 8, 2, 40.0 / 36},                              // band 2..38
        {"on the centre line: no height, left as it was", 0, 10, 10, 2.5, 2.5},
        {"scaled before", 0, 8, 2, 2.5 * 40.0 / (16 * 2), 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame_->SetRowScale(c.row, c.start);
        Drag(QPoint(X(2.2), Y(c.row, c.pressY)), QPoint(X(2.8), Y(c.row, c.releaseY)), Qt::ShiftModifier);
        EXPECT_DOUBLE_EQ(frame_->GetRowScale(c.row), c.scale);
        EXPECT_EQ(dynamic_cast<CZoomTool*>(pane_->GetTool(CMouseTool::kZoomTool))->GetWaveZoom(), 0)
            << "reset at the release";
    }
}

TEST_F(ClipsZoomToolTest, ABandFitsRowsAndTimeAndAShiftDragOnMidiDoesTheSame) {
    frame_->GetTrackView()->SetKeepsZoomTool(TRUE);
    Clip(101, 2, 8);
    const int width = pane_->m_rcClient.right;
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ShiftModifier}}) {
        SCOPED_TRACE(mods == Qt::ShiftModifier ? "shift" : "plain");
        ruler_->zoom = 10.0f;
        ruler_->origin = 0;
        frame_->SetRowScale(0, 1.0);
        for (int row = 0; row < 3; ++row)
            ASSERT_EQ(manager_->SetRowHeight(0, row, kRowHeight, kStripUserSized), S_OK);
        Pump();
        // From 3.2 to 7.4 quarters over rows 0 and 1; both ends move out by half a snap step
        // and snap: 3 to 8.
        Drag(QPoint(X(3.2), Y(0)), QPoint(X(7.4), Y(1)), mods);
        EXPECT_FLOAT_EQ(ruler_->zoom, static_cast<float>(width / 5.0)) << "the band's 5 quarters fill the pane";
        EXPECT_EQ(ruler_->origin, 3 * kQuarter);
        EXPECT_DOUBLE_EQ(frame_->GetRowScale(0), 1.0) << "no waveform zoom on MIDI";
        EXPECT_GT(pane_->GetRowHeight(0), kRowHeight) << "the two rows fill the strip pane";
        EXPECT_EQ(pane_->GetRowHeight(0), pane_->GetRowHeight(1));
    }
}

TEST_F(ClipsZoomToolTest, AClickZoomsOneStepInOrOutWithAltAroundItsTime) {
    frame_->GetTrackView()->SetKeepsZoomTool(TRUE);
    const int before = pane_->GetRowHeight(0);
    Click(QPoint(X(5), Y(1)));
    EXPECT_EQ(ruler_->offered, std::vector<UINT>{32940}) << "the ruler's zoom-in step";
    EXPECT_EQ(ruler_->centred, std::vector<std::int64_t>{5 * kQuarter});
    EXPECT_GT(pane_->GetRowHeight(0), before) << "the rows one step taller";
    EXPECT_EQ(doc_->GetCurrentTrack(), 102) << "the row's track becomes current";
    const int taller = pane_->GetRowHeight(0);
    Click(QPoint(X(3), Y(0)), Qt::AltModifier);
    EXPECT_EQ(ruler_->offered, (std::vector<UINT>{32940, 32941})) << "the zoom-out step";
    EXPECT_EQ(ruler_->centred.back(), 3 * kQuarter);
    EXPECT_LT(pane_->GetRowHeight(0), taller);
}

TEST_F(ClipsZoomToolTest, TheToolReturnsAfterAZoomUnlessTheStripPaneKeepsItAndAFolderRowZoomsNothing) {
    Click(QPoint(X(5), Y(1)));
    EXPECT_FALSE(ZoomToolOn()) << "command 33119 was posted to the frame";
    ChooseZoomTool();
    frame_->GetTrackView()->SetKeepsZoomTool(TRUE);
    Click(QPoint(X(5), Y(1)));
    EXPECT_TRUE(ZoomToolOn());

    const int folderRow = MakeFolder(60, {102, 103});
    ASSERT_GE(folderRow, 0);
    frame_->GetTrackView()->SetKeepsZoomTool(FALSE);
    ruler_->offered.clear();
    const int sets = ruler_->zoomSets;
    Drag(QPoint(X(2), Y(folderRow)), QPoint(X(9), Y(folderRow, 30)));
    EXPECT_TRUE(ruler_->offered.empty());
    EXPECT_EQ(ruler_->zoomSets, sets);
    EXPECT_EQ(pane_->GetMouseMode(), 0) << "the press was consumed: no band of the pane";
    EXPECT_TRUE(ZoomToolOn()) << "nothing zoomed, nothing posted";
}

}  // namespace
}  // namespace clips_input_test
