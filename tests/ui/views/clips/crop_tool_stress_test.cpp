// A crop drag and a fade drag shown and painted while another thread reads the dragged clip the
// way the audio engine's render thread does (fades, inner range and curves, without a lock):
// the reader must only ever see the clip as it was, and nothing it reads may be written meanwhile.
#include "tests/ui/views/clips/clips_view_fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/data/aud_config.h"
#include "audio/data/file_ref.h"
#include "model/streams/clip.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/ui/views/clips/audio_clip_helpers.h"

namespace clips_view_test {
namespace {

class CropToolStress : public ClipsViewTest {
protected:
    void SetUp() override {
        ClipsViewTest::SetUp();
        // Waveform pictures go to the test's folder.
        savedPictures = GetAudConfig().pictureDir;
        GetAudConfig().pictureDir = platform::text::fromUtf8(folder.path().string());
    }
    void TearDown() override {
        ClipsViewTest::TearDown();
        CFileRef::FreeAll();
        GetAudConfig().pictureDir = savedPictures;
    }
    QWidget* W() { return platform::ui::qt::widgetOf(view->m_hWnd); }
    void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), W()->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, {});
        QApplication::sendEvent(W(), &e);
        vexil_test::pumpUi();
    }
    // A press, moves with a paint after each, Escape, and the release.
    void DragAndCancel(QPoint from, int to, int step) {
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int x = from.x() + step; step > 0 ? x <= to : x >= to; x += step) {
            Send(QEvent::MouseMove, QPoint(x, from.y()), Qt::LeftButton);
            Paint();
        }
        EXPECT_FALSE(view->GetEditPreview().IsEmpty()) << "the drag is shown";
        QTest::keyClick(W(), Qt::Key_Escape);
        vexil_test::pumpUi();
        Send(QEvent::MouseButtonRelease, QPoint(to, from.y()), Qt::NoButton);
    }

    vexil_test::ScopedConfigFolder folder;
    std::u16string savedPictures;
};

TEST_F(CropToolStress, ADragPaintedWhileTheEngineReadsTheClipNeverReachesIt) {
    // Track 1's row: 60 pixels; the clip from 2 to 6 quarters (x 20 to 61), with a fade-in of a
    // quarter and a fade-out of a quarter.
    CStream* s = clip_project::QuietAudioClip(Track(1), folder.path() / "a.wav", 2.0, 4.0);
    ASSERT_NE(s, nullptr);
    const auto quarter = static_cast<std::int32_t>(clip_project::kAudioSamplesPerQuarter);
    ASSERT_EQ(s->GetClipPtr()->SetFades(quarter, quarter), S_OK);
    CClip* clip = s->GetClip();
    ASSERT_NE(clip, nullptr);
    std::int32_t innerStart = 0, innerEnd = 0;
    clip->GetInnerRange(&innerStart, &innerEnd);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> changed{0};
    std::thread engine([&] {
        while (!stop.load()) {
            std::int32_t in = 0, out = 0, a = 0, b = 0, ci = 0, co = 0;
            clip->GetFades(&in, &out);
            clip->GetInnerRange(&a, &b);
            clip->GetFadeCurves(&ci, &co);
            if (in != quarter || out != quarter || a != innerStart || b != innerEnd)
                changed.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 3; ++round) {
        // The end edge in its fade-follow area (the fade-out shrinks as the end moves in)...
        DragAndCancel(QPoint(58, 52), 30, -3);
        // ...and the fade-in handle (the last pixels of the fade-in).
        DragAndCancel(QPoint(28, 20), 45, 3);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reads.load() < 100 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    stop = true;
    engine.join();
    clip->Release();
    EXPECT_GE(reads.load(), 100);
    EXPECT_EQ(changed.load(), 0) << "an uncommitted edit reached the clip the engine renders";
    EXPECT_TRUE(view->GetEditPreview().IsEmpty());
}

}  // namespace
}  // namespace clips_view_test
