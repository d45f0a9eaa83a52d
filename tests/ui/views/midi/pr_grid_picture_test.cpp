// The note grid's whole painted picture for a small project, compared pixel for pixel with the
// picture the grid painted before its paint path was made faster: overlapping notes in two
// tracks, selected notes under the shade, velocity bars, a note shorter than the shortest box,
// a note cut at its stream's end, one reaching in from the left edge, a locked track and the
// drum-style diamonds. Any change of a pixel fails, whatever the change was meant to speed up.
// Set VEXIL_PRINT_PICTURES=1 to print the painted pictures (PNG, base64) for a new reference.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <functional>
#include <string>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/support/fake_time_ruler.h"
#include "ui/framework/controls/console_services.h"
#include "ui/commands/selection.h"
#include "tests/ui/views/midi/pr_grid_pictures.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

using pr_window_test::PianoRollWindowTest;

class PrpRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    PrpRuler() { zoom = 40.0f; }
    void OnDraw(CDC*) override {}
};
const CRuntimeClass kPrpRulerClass("PrpRuler", []() -> CWnd* { return new PrpRuler; });

struct PictureCase {
    const char* name;
    bool velocities;
    bool drum;
    bool lockFirst;
    const char* reference;  // PNG, base64
};

class PianoRollGridPictureTest : public PianoRollWindowTest,
                                 public ::testing::WithParamInterface<PictureCase> {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kPrpRulerClass);
    }
    void TearDown() override {
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        PianoRollWindowTest::TearDown();
    }

    // The grid's client area as painted by one full repaint.
    static QImage Picture(CWnd* grid) {
        RECT client{};
        ::GetClientRect(grid->m_hWnd, &client);
        ::InvalidateRect(grid->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(grid->m_hWnd);
        QImage image(client.right, client.bottom, QImage::Format_RGB32);
        HDC dc = ::GetDC(grid->m_hWnd);
        for (int y = 0; y < client.bottom; ++y) {
            for (int x = 0; x < client.right; ++x) {
                const COLORREF c = ::GetPixel(dc, x, y);
                image.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            }
        }
        ::ReleaseDC(grid->m_hWnd, dc);
        return image;
    }
    // Every pixel as in the reference; the first differing one named.
    static void ExpectReference(const QImage& painted, const char* base64) {
        QImage reference;
        ASSERT_TRUE(reference.loadFromData(QByteArray::fromBase64(QByteArray(base64)), "PNG"));
        reference = reference.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(painted.size(), reference.size());
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                if (painted.pixel(x, y) == reference.pixel(x, y))
                    continue;
                if (differing++ == 0)
                    first = QPoint(x, y);
            }
        }
        EXPECT_EQ(differing, 0) << "first at (" << first.x() << ", " << first.y() << "): painted "
                                << std::hex << painted.pixel(first) << ", reference "
                                << reference.pixel(first);
    }
    static int CountColour(const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == colour ? 1 : 0;
        return n;
    }
    static std::string Base64Png(const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toBase64().toStdString();
    }
};

TEST_P(PianoRollGridPictureTest, RepaintGivesTheReferencePicture) {
    const PictureCase& pc = GetParam();
    const auto ids = NewProject(2);
    ASSERT_EQ(ids.size(), 2u);
    // Track 0: two overlapping notes on one pitch, a 1-tick note, a long quiet one reaching in
    // from the left of the view, notes over and under the other track's.
    CStream* a = AddNotes(ids[0], {{0, 960, 60, 100},
                                   {480, 960, 60, 40},
                                   {1920, 1, 62, 127},
                                   {2880, 1920, 64, 10},
                                   {3360, 480, 66, 90},
                                   {5280, 960, 58, 70}});
    // Track 1 (current): a note under track 0's first, long notes crossing others, and one
    // past the stream's end, which is cut there.
    CStream* b = AddNotes(ids[1], {{0, 960, 60, 80},
                                   {960, 3840, 63, 64},
                                   {3840, 960, 66, 1},
                                   {4320, 480, 62, 127},
                                   {4800, 4000, 67, 100}},
                          RGB(220, 120, 40));
    ASSERT_TRUE(a && b);
    b->SetLength(CXTime(doc_->GetSeq()->GetTimeServer(), std::int64_t{6240} << 16), 0);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    auto* grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    auto* ruler = dynamic_cast<PrpRuler*>(frame->GetTimeRuler());
    ASSERT_TRUE(grid && ruler);
    frame->SetCurrentTrack(ids[1]);
    if (pc.lockFirst)
        frame->LockTrack(ids[0], TRUE);
    frame->SetTopRow(0, 127 - 69);
    grid->SetShowVelocities(pc.velocities);
    grid->SetDrumStyle(pc.drum);
    // 40 pixels a quarter from tick 240: the first notes begin left of the view.
    ruler->origin = std::int64_t{240} << 16;

    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    selection->SelectNone();
    selection->SetFromThru(CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{0}),
                           CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{7680}));
    ASSERT_EQ(selection->SelectEvent(a, 1), 1);
    ASSERT_EQ(selection->SelectEvent(a, 3), 1);
    ASSERT_EQ(selection->SelectEvent(b, 1), 1);
    ASSERT_EQ(selection->SelectEvent(b, 4), 1);
    ::MoveWindow(grid->m_hWnd, 0, 0, 300, 14 * grid->RowHeight(), FALSE);
    Pump();

    const QImage painted = Picture(grid);
    if (const char* print = std::getenv("VEXIL_PRINT_PICTURES"); print && *print == '1')
        std::printf("%s %dx%d\n%s\n", pc.name, painted.width(), painted.height(),
                    Base64Png(painted).c_str());
    ExpectReference(painted, pc.reference);
    // The picture shows what it is meant to: both tracks' colours and the shade's dots.
    EXPECT_GT(CountColour(painted, qRgb(220, 120, 40)), 20) << "the current track's notes are in the picture";
}

// Zoomed far out, many boxes share each column: hundreds of notes a pixel or less long in both
// tracks over the same keys, some selected, with long boxes of both tracks among them, the
// view starting inside the first notes.
TEST_F(PianoRollGridPictureTest, DenseNotesAtALowZoomGiveTheReferencePicture) {
    const auto ids = NewProject(2);
    ASSERT_EQ(ids.size(), 2u);
    CStream* a = AddNotes(ids[0], {{0, 3840, 60, 100}, {9600, 7680, 62, 100}, {30000, 2000, 61, 100}});
    CStream* b = AddNotes(ids[1], {{4800, 5760, 61, 100}, {20000, 960, 60, 100}, {41000, 9000, 63, 100}},
                          RGB(220, 120, 40));
    ASSERT_TRUE(a && b);
    // Short notes: every 120 ticks in the first track, every 170 in the second, over keys 56..67.
    auto addRun = [&](CStream* stream, std::int32_t step, std::int32_t length, int keys, int mul) {
        for (int n = 0; n < 480; ++n) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(56 + (n * mul) % keys));
            note.SetVelocity(100);
            note.SetDuration(length);
            note.SetTick(n * step);
            stream->InsertEvent(stream->GetEventCount(), note);
        }
        stream->Resort();
    };
    addRun(a, 120, 60, 12, 5);
    addRun(b, 170, 400, 10, 7);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    auto* grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    auto* ruler = dynamic_cast<PrpRuler*>(frame->GetTimeRuler());
    ASSERT_TRUE(grid && ruler);
    frame->SetCurrentTrack(ids[1]);
    frame->SetTopRow(0, 127 - 69);
    // 4 pixels a quarter (240 ticks a pixel) from tick 500.
    ruler->zoom = 4.0f;
    ruler->origin = std::int64_t{500} << 16;
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    selection->SelectNone();
    selection->SetFromThru(CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{0}),
                           CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{384000}));
    for (std::int32_t i = 0; i < a->GetEventCount(); i += 3)
        ASSERT_EQ(selection->SelectEvent(a, i), 1);
    for (std::int32_t i = 1; i < b->GetEventCount(); i += 4)
        ASSERT_EQ(selection->SelectEvent(b, i), 1);
    ::MoveWindow(grid->m_hWnd, 0, 0, 300, 16 * grid->RowHeight(), FALSE);
    Pump();

    const QImage painted = Picture(grid);
    if (const char* print = std::getenv("VEXIL_PRINT_PICTURES"); print && *print == '1')
        std::printf("dense %dx%d\n%s\n", painted.width(), painted.height(), Base64Png(painted).c_str());
    ExpectReference(painted, kPrGridPictureDense);
    EXPECT_GT(CountColour(painted, qRgb(220, 120, 40)), 20) << "the current track's long notes are in the picture";
}

// A wholly selected stream whose time range reaches only some of its notes: a note is shaded
// exactly when the selection counts it in range (its start meets From..Thru), at the range's
// edges too.
TEST_F(PianoRollGridPictureTest, WhollySelectedStreamShadesTheNotesItsRangeReaches) {
    const auto ids = NewProject(1);
    ASSERT_EQ(ids.size(), 1u);
    // One note a key, starts on both sides of each edge of 960..2880.
    CStream* a = AddNotes(ids[0], {{0, 480, 60},
                                   {958, 480, 61},
                                   {959, 480, 62},
                                   {960, 480, 63},
                                   {1920, 480, 64},
                                   {2879, 480, 65},
                                   {2880, 480, 66},
                                   {2881, 480, 67}});
    ASSERT_NE(a, nullptr);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    auto* grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    ASSERT_NE(grid, nullptr);
    frame->SetTopRow(0, 127 - 69);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    selection->SelectNone();
    ASSERT_EQ(selection->SelectStream(a), 1);
    selection->SetFromThru(CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{960}),
                           CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{2880}));
    ASSERT_TRUE(selection->IsStreamWhollySelected(a, FALSE));
    ::MoveWindow(grid->m_hWnd, 0, 0, 300, 14 * grid->RowHeight(), FALSE);
    Pump();

    const QImage painted = Picture(grid);
    const bool expected[] = {false, false, false, true, true, true, true, false};
    ASSERT_EQ(a->GetEventCount(), static_cast<std::int32_t>(std::size(expected)));
    for (std::int32_t i = 0; i < a->GetEventCount(); ++i) {
        ASSERT_EQ(selection->IsEventSelectedInRange(a, i, nullptr, nullptr), expected[i]) << "note " << i;
        RECT box{};
        ASSERT_TRUE(grid->GetNoteRect(a, i, &box));
        ASSERT_GT(box.right - box.left, 8) << "note " << i;
        // Inside the frame and bevel: the shade's black dots, or the track colour alone.
        int dots = 0;
        int inside = 0;
        for (int y = box.top + 3; y < box.bottom - 3; ++y) {
            for (int x = box.left + 3; x < box.right - 3; ++x) {
                ++inside;
                dots += painted.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
            }
        }
        ASSERT_GT(inside, 8) << "note " << i;
        if (expected[i])
            EXPECT_GE(dots * 3, inside) << "note " << i << " is shaded";
        else
            EXPECT_EQ(dots, 0) << "note " << i << " is not shaded";
    }
}

// The screen colours of the program's defaults, with a background colour of the test's.
class PrpColours : public IScreenColorTable {
public:
    COLORREF back = RGB(210, 235, 205);
    COLORREF GetColorFromTable(int index) override {
        return index == kColorGridBack ? back : GetFallbackScreenColor(index);
    }
};

// The grid keeps its background between paints and copies it back only where the paints before
// drew: after each change, the first repaint and the one after it (which copies the kept
// background back) give the picture of a grid painting from scratch.
TEST_F(PianoRollGridPictureTest, KeptBackgroundRepaintsAsFromScratchAfterEachChange) {
    const auto ids = NewProject(2);
    ASSERT_EQ(ids.size(), 2u);
    CStream* a = AddNotes(ids[0], {{0, 960, 60}, {1920, 480, 62}, {2880, 1920, 64}, {5280, 960, 58}});
    CStream* b = AddNotes(ids[1], {{480, 960, 61}, {960, 3840, 63}, {4320, 480, 62}}, RGB(220, 120, 40));
    ASSERT_TRUE(a && b);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    auto* grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    auto* ruler = dynamic_cast<PrpRuler*>(frame->GetTimeRuler());
    ASSERT_TRUE(grid && ruler);
    frame->SetCurrentTrack(ids[1]);
    frame->SetTopRow(0, 127 - 69);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    selection->SelectNone();
    selection->SetFromThru(CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{0}),
                           CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{7680}));
    ASSERT_EQ(selection->SelectEvent(a, 2), 1);
    ASSERT_EQ(selection->SelectEvent(b, 1), 1);
    const int width = 300;
    const int height = 14 * grid->RowHeight();
    ::MoveWindow(grid->m_hWnd, 0, 0, width, height, FALSE);
    Pump();
    PrpColours colours;
    SetScreenColorTable(&colours);
    struct Unregister {
        ~Unregister() { SetScreenColorTable(nullptr); }
    } unregister;
    // A new size makes a new back buffer: the paint after it starts from nothing kept.
    auto fromScratch = [&] {
        ::MoveWindow(grid->m_hWnd, 0, 0, width + 1, height, FALSE);
        Pump();
        ::MoveWindow(grid->m_hWnd, 0, 0, width, height, FALSE);
        Pump();
        return Picture(grid);
    };
    auto expectSame = [](const QImage& painted, const QImage& expected, const char* step, const char* which) {
        ASSERT_EQ(painted.size(), expected.size()) << step;
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                if (painted.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                    first = QPoint(x, y);
            }
        }
        EXPECT_EQ(differing, 0) << step << ", " << which << " repaint: first difference at (" << first.x() << ", "
                                << first.y() << ")";
    };
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const int zoom = frame->GetVerticalZoom(CPianoRollViewFrame::kNoteKind);
    const Step steps[] = {
        {"nothing changed", [] {}},
        {"a note moved to another key", [&] { b->GetEvent(0)->SetKey(65); }},
        {"a note deselected", [&] { ASSERT_EQ(selection->DeselectEvent(b, 1), 1); }},
        {"a note selected", [&] { ASSERT_EQ(selection->SelectEvent(a, 0), 1); }},
        {"the view scrolled in time", [&] { ruler->origin = std::int64_t{600} << 16; }},
        {"the view scrolled by keys", [&] { frame->SetTopRow(0, 127 - 71); }},
        {"the time zoom changed", [&] { ruler->zoom = 24.0f; }},
        {"the row height changed", [&] { frame->SetVerticalZoom(CPianoRollViewFrame::kNoteKind, zoom + 2, FALSE); }},
        {"the background colour changed", [&] { colours.back = RGB(250, 230, 180); }},
    };
    Picture(grid);
    for (const Step& step : steps) {
        step.change();
        Pump();
        const QImage first = Picture(grid);
        const QImage second = Picture(grid);
        const QImage expected = fromScratch();
        expectSame(first, expected, step.name, "first");
        expectSame(second, expected, step.name, "second");
    }
    // The steps ended on the notes over the changed background.
    const QImage last = Picture(grid);
    EXPECT_GT(CountColour(last, qRgb(220, 120, 40)), 20);
    EXPECT_GT(CountColour(last, qRgb(250, 230, 180)), 1000) << "the colour table was read";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PianoRollGridPictureTest,
    ::testing::Values(PictureCase{"boxes_velocities", true, false, false, kPrGridPictureBoxes},
                      PictureCase{"diamonds_locked", false, true, true, kPrGridPictureDiamonds}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

}  // namespace
