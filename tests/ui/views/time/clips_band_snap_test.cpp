// The clips pane's time bands under the real time ruler: with the snap dialog's zero-crossing
// option the band's ends move to the zero crossings of the audio clip under them; with the grid
// on one track's clip boundaries the band snaps to the boundaries of the track under the pointer,
// following it from row to row.
#include "tests/ui/views/time/x_time_ruler_fixture.h"

#include <QApplication>
#include <QMouseEvent>

#include <filesystem>

#include "audio/data/aud_config.h"
#include "audio/data/file_ref.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/clips/audio_clip_helpers.h"
#include "ui/views/time/snap_dlg.h"
#include "ui/views/time/snap_grid.h"

namespace ruler_test {
namespace {

class ClipsBandSnapTest : public RulerFrameTest {
protected:
    void SetUp() override {
        RulerFrameTest::SetUp();
        savedPictures_ = GetAudConfig().pictureDir;
        GetAudConfig().pictureDir = platform::text::fromUtf8(folder_.path().string());
    }
    void TearDown() override {
        RulerFrameTest::TearDown();
        CFileRef::FreeAll();
        GetAudConfig().pictureDir = savedPictures_;
    }

    QWidget* Pane() { return platform::ui::qt::widgetOf(clips->m_hWnd); }
    // An Alt drag over the clips pane: Alt held as a key (the pane reads its state), a press,
    // moves in steps of 3 pixels along x and then to the end, and the release.
    void AltDrag(QPoint from, QPoint to) {
        QTest::keyPress(Pane(), Qt::Key_Alt, Qt::AltModifier);
        Pump();
        QTest::mousePress(Pane(), Qt::LeftButton, Qt::AltModifier, from);
        Pump();
        ASSERT_TRUE(clips->IsTimeRangeMode());
        const int step = to.x() > from.x() ? 3 : -3;
        for (int x = from.x() + step; step > 0 ? x < to.x() : x > to.x(); x += step)
            Move(QPoint(x, from.y()));
        Move(to);
        QTest::mouseRelease(Pane(), Qt::LeftButton, Qt::AltModifier, to);
        Pump();
        QTest::keyRelease(Pane(), Qt::Key_Alt, Qt::NoModifier);
        Pump();
    }
    void Move(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), Pane()->mapToGlobal(QPointF(at)), Qt::NoButton,
                      Qt::LeftButton, Qt::AltModifier);
        QApplication::sendEvent(Pane(), &e);
        Pump();
    }
    std::int64_t SampleToTime(std::int64_t sample) {
        CXTime t(seq->GetTimeServer(), std::int64_t{0});
        t.SetSamples(sample, 0);
        t.MakeTicks();
        return t.GetTicks64();
    }
    std::int64_t TimeToSample(std::int64_t t) { return CXTime(seq->GetTimeServer(), t).GetSamples(nullptr, 0); }
    int RowY(int row) {
        RECT r{};
        EXPECT_TRUE(clips->GetRowRect(row, &r));
        return (r.top + r.bottom) / 2;
    }
    CTrkEvtSelection* Sel() { return dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()); }

    vexil_test::ScopedConfigFolder folder_;
    std::u16string savedPictures_;
};

TEST_F(ClipsBandSnapTest, TheZeroCrossingOptionMovesAnAltBandsEndsToTheAudiosCrossings) {
    NewProject(1);
    // Positive, negative from sample 6000, positive again from 16000: crossings at 6000 and 16000.
    constexpr std::int64_t kDown = 6000, kUp = 16000;
    platform::SoundBuffer sound;
    sound.samples.assign(26460, 0.25f);
    for (std::int64_t i = kDown; i < kUp; ++i)
        sound.samples[static_cast<std::size_t>(i)] = -0.25f;
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(ids[0], &track), S_OK);
    ASSERT_NE(clip_project::SoundAudioClip(track, folder_.path() / "cross.wav", 0.25, sound), nullptr);
    doc->Notify(nullptr, 15, -1);
    ruler->SetZoom(400.0f);  // about 66 samples a pixel
    Pump();
    const std::int64_t clipStart = TimeToSample(kRulerQuarter / 4);
    const int y = RowY(0);
    const int from = XOf(SampleToTime(clipStart + kDown + 600));
    const int to = XOf(SampleToTime(clipStart + kUp + 800));
    ASSERT_GT(to - from, 100);

    // The option off: the band keeps the pointer's times.
    ruler->SetSnapOn(FALSE);
    AltDrag(QPoint(from, y), QPoint(to, y));
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), SampleTime(TimeAt(from)));
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), SampleTime(TimeAt(to)));

    // The ruler's snap dialog turns the option on (and snapping, which the snap button turns
    // off again).
    vexil_test::whenModal({[] {
        HWND d = dialog_input::FindEditDialog(CSnapDlg::kAmount);
        if (!d)
            return false;
        dialog_input::ClickEditDialogButton(d, CSnapDlg::kZeroCrossing);
        dialog_input::ClickEditDialogButton(d, IDOK);
        return true;
    }});
    ::SendMessageW(ruler->m_hWnd, WM_COMMAND, CXTimeRulerView::kCmdSnapDialog, 0);
    Pump();
    ASSERT_TRUE(ruler->GetSnapToAudio());
    ::SendMessageW(ruler->m_hWnd, WM_COMMAND, CXTimeRulerView::kCmdSnapToggle, 0);
    Pump();
    ASSERT_FALSE(ruler->GetSnapOn());
    AltDrag(QPoint(from, y), QPoint(to, y));
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), SampleToTime(clipStart + kDown)) << "the crossing before the press";
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), SampleToTime(clipStart + kUp)) << "the crossing before the release";
    EXPECT_TRUE(Sel()->IsTrackSelected(ids[0]));
    // Past the clip's audio the end stays where the pointer left it.
    const int beyond = XOf(SampleToTime(clipStart + 30000));
    AltDrag(QPoint(from, y), QPoint(beyond, y));
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), SampleToTime(clipStart + kDown));
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), SampleTime(TimeAt(beyond)));
}

TEST_F(ClipsBandSnapTest, OneTracksClipBoundariesSnapTheBandAtTheTrackUnderThePointer) {
    NewProject(2);
    NoteClip(ids[0], 1.0, 1.0);  // boundaries at 1 and 2 beats
    NoteClip(ids[1], 4.0, 2.0);  // at 4 and 6
    ruler->SetZoom(40.0f);
    Pump();
    ruler->SetSnapMode(CSnapGrid::kClipBounds);
    ruler->SetSnapAmount(960);
    ruler->GetGrid().SetAbsAmount(1);  // no widening of the band's ends by a grid step
    ruler->SetSnapOn(TRUE);
    const auto beat = [&](double b) { return XOf(static_cast<std::int64_t>(b * kRulerQuarter)); };
    // Within the second track's row: its own boundaries, not the nearer ones of the first.
    AltDrag(QPoint(beat(3.0), RowY(1)), QPoint(beat(6.6), RowY(1)));
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), 4 * kRulerQuarter);
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), 6 * kRulerQuarter);
    // Pressed on the second track and released over the first: the anchor followed the pointer,
    // so both ends snap to the first track's boundaries.
    AltDrag(QPoint(beat(4.4), RowY(1)), QPoint(beat(0.7), RowY(0)));
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), 1 * kRulerQuarter);
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), 2 * kRulerQuarter);
    EXPECT_TRUE(Sel()->IsTrackSelected(ids[0]));
    EXPECT_TRUE(Sel()->IsTrackSelected(ids[1]));
}

}  // namespace
}  // namespace ruler_test
