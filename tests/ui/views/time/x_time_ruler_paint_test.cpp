// The ruler's painting in a real track view, read back from the window's pixels: the measure and
// beat modes of the measure scale, the sample and SMPTE scales, the flags' shapes and colours
// (hollow and filled loop), the marker labels, the selection band (not while a new one is
// dragged) and the now line.

#include "tests/ui/views/time/x_time_ruler_fixture.h"

#include <algorithm>

#include "foundation/text/colour.h"
#include "ui/framework/app/base_app.h"

namespace {

using ruler_test::kRulerQuarter;
using ruler_test::RulerFrameTest;

class RulerPaintTest : public RulerFrameTest {
protected:
    COLORREF At(int x, int y) { return Pixel(ruler->m_hWnd, x, y); }
    COLORREF Back() { return colours.GetColorFromTable(CXTimeRulerView::kColorBack); }
    COLORREF Dark() { return DarkenColor(colours.GetColorFromTable(CXTimeRulerView::kColorScale), 0.2); }
    COLORREF Colour(int index) { return colours.GetColorFromTable(index); }
    static COLORREF Inverted(COLORREF c) { return c ^ 0xFFFFFF; }
    int Bottom() { return 2 * rowH - 2; }
    int Top() { return rowH + 2; }
    // The x of a sample position of the project: truncated as the sample scale places its ticks,
    // or rounded as the SMPTE scale does.
    int XOfSamples(std::int64_t samples, bool rounded = false) {
        CXTime t(seq->GetTimeServer(), std::int64_t{0});
        t.SetSamples(samples, 0);
        t.MakeTicks();
        const std::int64_t span = t.GetTicks64() - ruler->GetOriginTime();
        return rounded ? static_cast<int>(ruler->TimeToPixel(span)) : XOf(t.GetTicks64());
    }
    // Whether a scale tick (dark) stands within a pixel of x at y.
    bool TickNear(int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            if (At(x + dx, y) == Dark())
                return true;
        return false;
    }
    void Show(int format, float zoom) {
        ruler->SetDisplayFormat(format);
        ruler->SetZoom(zoom);
        ruler->CenterOnTime(0);
        Paint(ruler);
    }
};

TEST_F(RulerPaintTest, MeasureModeDrawsBarsOnlyAndBeatModeEveryBeat) {
    NewProject(1);
    // 4/4 at 10 pixels a quarter: a bar is 40 pixels, too narrow for beats.
    Show(0, 10.0f);
    EXPECT_EQ(At(39, Top()), Dark()) << "bar 2: a full-height line left of its start";
    EXPECT_EQ(At(39, Bottom()), Dark());
    EXPECT_FALSE(TickNear(50, Bottom())) << "no beat ticks in measure mode";
    // At 40 pixels a quarter every beat has a short tick and every bar a full one.
    Show(0, 40.0f);
    EXPECT_EQ(At(40, Bottom()), Dark()) << "beat 2";
    EXPECT_EQ(At(40, Top()), Back()) << "a beat tick is short";
    EXPECT_EQ(At(160, Top()), Dark()) << "bar 2 is full height";
    EXPECT_FALSE(TickNear(60, Bottom()));
}

TEST_F(RulerPaintTest, SampleAndSmpteScalesTickAtTheirOwnUnits) {
    NewProject(1);
    const std::int32_t rate = seq->GetSampleRate();
    ASSERT_GT(rate, 0);
    // Samples at 10 pixels a quarter: minor ticks every 100,000 samples, none where the measure
    // scale has its bars.
    Show(1, 10.0f);
    const int minor = XOfSamples(100000);
    ASSERT_GT(minor, 20);
    EXPECT_TRUE(TickNear(minor, Bottom()));
    EXPECT_TRUE(TickNear(2 * minor, Bottom()));
    // SMPTE: a tick at every second.
    Show(2, 10.0f);
    ASSERT_GT(XOfSamples(rate, true), 8);
    EXPECT_TRUE(TickNear(XOfSamples(rate, true), Bottom()));
    EXPECT_TRUE(TickNear(XOfSamples(3 * rate, true), Bottom()));
    EXPECT_FALSE(TickNear(XOfSamples(rate / 2, true), Bottom())) << "nothing between the seconds here";

    // Measures and beats has none of these.
    Show(0, 10.0f);
    if (minor % 40 > 1 && minor % 40 < 39) {
        EXPECT_FALSE(TickNear(minor, Bottom()));
    }
}

TEST_F(RulerPaintTest, FlagsTakeTheirColoursAndTheLoopIsHollowUntilActive) {
    NewProject(1);
    ruler->SetZoom(20.0f);
    ruler->CenterOnTime(0);
    AddMarker(4 * kRulerQuarter, u"A");
    CMarker pitched;
    pitched.pitch = 3;
    Markers()->SetMarkerTime(&pitched, CXTime(seq->GetTimeServer(), 12 * kRulerQuarter));
    Markers()->AddMarker(pitched);
    CSeqShuttleProps loop(seq->GetShuttleProps());
    loop.flag1 = 1;
    loop.flag3 = 0;
    loop.from = 20 * kRulerQuarter;
    loop.thru = 28 * kRulerQuarter;
    seq->SetShuttleProps(loop);
    seq->SetPunchEnabled(TRUE);
    seq->SetPunchIn(32 * kRulerQuarter);
    seq->SetPunchOut(36 * kRulerQuarter);
    seq->SetAuxTime(16 * kRulerQuarter);
    Paint(ruler);
    const auto inside = [&](std::int64_t t, bool right) { return At(XOf(t) + (right ? 2 : -2), 4); };
    EXPECT_EQ(inside(4 * kRulerQuarter, true), Colour(CXTimeRulerView::kColorMarker));
    EXPECT_EQ(inside(12 * kRulerQuarter, true), Colour(CXTimeRulerView::kColorPitchMarker));
    EXPECT_EQ(inside(16 * kRulerQuarter, true), Colour(CXTimeRulerView::kColorAux));
    EXPECT_EQ(inside(32 * kRulerQuarter, true), Colour(CXTimeRulerView::kColorPunch));
    EXPECT_EQ(inside(36 * kRulerQuarter, false), Colour(CXTimeRulerView::kColorPunch)) << "punch-out points left";
    EXPECT_EQ(inside(20 * kRulerQuarter, true), Back()) << "one loop flag: hollow";
    EXPECT_EQ(At(XOf(20 * kRulerQuarter), 2), Colour(CXTimeRulerView::kColorLoop)) << "its outline";
    EXPECT_EQ(At(XOf(20 * kRulerQuarter) + 14, 4), Back()) << "a flag is 10 pixels wide";
    loop.flag3 = 1;
    seq->SetShuttleProps(loop);
    Paint(ruler);
    EXPECT_EQ(inside(20 * kRulerQuarter, true), Colour(CXTimeRulerView::kColorLoop)) << "active: filled";
    EXPECT_EQ(inside(28 * kRulerQuarter, false), Colour(CXTimeRulerView::kColorLoop));
    // The staff runs down through the time row.
    EXPECT_EQ(At(XOf(4 * kRulerQuarter), Bottom()), Colour(CXTimeRulerView::kColorMarker));
    // The marker's name is written beside its flag in the flag's colour.
    int labelPixels = 0;
    for (int x = XOf(4 * kRulerQuarter) + 12; x < XOf(4 * kRulerQuarter) + 40; ++x)
        for (int y = 1; y < rowH; ++y)
            labelPixels += At(x, y) == Colour(CXTimeRulerView::kColorMarker) ? 1 : 0;
    EXPECT_GT(labelPixels, 0);
}

TEST_F(RulerPaintTest, TheSelectionBandIsInvertedButNotWhileANewOneIsDragged) {
    NewProject(1);
    ruler->SetSnapOn(FALSE);
    Show(0, 10.0f);
    ITimeServer* server = seq->GetTimeServer();
    const CXTime from(server, 10 * kRulerQuarter), thru(server, 20 * kRulerQuarter);
    doc->GetSelection()->SetTimeRange(&from, &thru, 0);
    Paint(ruler);
    EXPECT_EQ(At(150, Top()), Inverted(Back()));
    EXPECT_EQ(At(250, Top()), Back());
    // A press in the time row starts a new band: the old one is gone from the window at once
    // and a repaint during the drag leaves it out.
    Press(QPoint(300, rowH + rowH / 2));
    EXPECT_EQ(At(150, Top()), Back());
    Paint(ruler);
    EXPECT_EQ(At(150, Top()), Back());
    MoveTo(QPoint(340, rowH + rowH / 2));
    EXPECT_EQ(At(330, Top()), Inverted(Back())) << "the new band in XOR";
    Release(QPoint(340, rowH + rowH / 2));
}

TEST_F(RulerPaintTest, ASelectionChangeRepaintsOnlyTheBandThatChanged) {
    NewProject(1);
    Show(0, 10.0f);
    // Marks drawn on the window in XOR: a repaint over them would wipe them.
    const auto mark = [&](int x) {
        CClientDC dc(ruler);
        ruler->DrawNowLine(&dc, TimeAt(x));
    };
    mark(150);
    mark(350);
    const COLORREF marked = At(350, Top());
    ASSERT_NE(marked, Back());
    ITimeServer* server = seq->GetTimeServer();
    const CXTime from(server, 10 * kRulerQuarter), thru(server, 20 * kRulerQuarter);
    doc->GetSelection()->SetTimeRange(&from, &thru, 0);
    doc->NotifySelectionChanged(nullptr);
    Pump();
    EXPECT_EQ(At(150, Top()), Inverted(Back())) << "the new band was repainted, the mark in it with it";
    EXPECT_EQ(At(350, Top()), marked) << "outside the change nothing was repainted";
    mark(350);
}

TEST_F(RulerPaintTest, TheNowLineIsDrawnInXorAndASecondDrawErasesIt) {
    NewProject(1);
    Show(0, 10.0f);
    const int y = rowH / 2 + 1;
    const COLORREF plain = At(205, y);
    ASSERT_EQ(plain, Back());
    {
        CClientDC dc(ruler);
        ruler->DrawNowLine(&dc, TimeAt(205));
    }
    const COLORREF drawn = At(205, y);
    EXPECT_EQ(drawn, plain ^ RGB(192, 192, 192));
    {
        CClientDC dc(ruler);
        ruler->DrawNowLine(&dc, TimeAt(205));
    }
    EXPECT_EQ(At(205, y), plain);
    // Following the now time moves the line: erased at the old place, drawn at the new.
    ruler->FollowNowTime(TimeAt(205));
    EXPECT_EQ(At(205, y), drawn);
    ruler->FollowNowTime(TimeAt(305));
    EXPECT_EQ(At(205, y), plain);
    EXPECT_EQ(At(305, y), drawn);

    // Paging while playing: the line stands once at the now time in the new view.
    shell::SetTransportPlaying(TRUE);
    const std::int64_t page = ruler->PixelToTime(width);
    const std::int64_t late = page - page / 20;
    ruler->FollowNowTime(late);
    ASSERT_GT(ruler->GetOriginTime(), 0);
    // (No turn of the program's loop here: its transport poll would report the project's own
    // now time, which stands still without an engine.)
    const int x = XOf(late);
    EXPECT_TRUE(At(x - 1, y) == drawn || At(x, y) == drawn || At(x + 1, y) == drawn);
}

// A marker's label is its display text: the root's pitch-class name, a space, and its name (a
// marker without a root shows its name alone). The label's pixels are those of that text in the
// ruler's small font, in the flag's colour on the ruler's background.
TEST_F(RulerPaintTest, AMarkerLabelIsItsRootNameThenItsText) {
    NewProject(1);
    ruler->SetZoom(20.0f);
    ruler->CenterOnTime(0);
    CMarker verse;
    verse.name = CString(u"Verse");
    verse.pitch = 3;  // C
    Markers()->SetMarkerTime(&verse, CXTime(seq->GetTimeServer(), 12 * kRulerQuarter));
    ASSERT_NE(Markers()->AddMarker(verse), 0);
    AddMarker(24 * kRulerQuarter, u"Coda");
    Paint(ruler);

    struct Case {
        std::int64_t at;
        const char16_t* text;
        const char* name;
        int colour;
    };
    for (const Case& c : {Case{12 * kRulerQuarter, u"C Verse", "C Verse", CXTimeRulerView::kColorPitchMarker},
                          Case{24 * kRulerQuarter, u"Coda", "Coda", CXTimeRulerView::kColorMarker}}) {
        // The expected text on a canvas of its own.
        HDC dc = ::CreateCompatibleDC(nullptr);
        HBITMAP bitmap = ::CreateBitmap(200, rowH, 1, 32, nullptr);
        const HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
        const HGDIOBJ oldFont = ::SelectObject(dc, GetDisplayFonts().small);
        const RECT all{0, 0, 200, rowH};
        HBRUSH back = ::CreateSolidBrush(Back());
        ::FillRect(dc, &all, back);
        ::DeleteObject(back);
        ::SetBkMode(dc, OPAQUE);
        ::SetTextColor(dc, Colour(c.colour));
        ::SetBkColor(dc, Back());
        const CString text(c.text);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text, text.GetLength(), &size);
        ::TextOutW(dc, 0, 0, text, text.GetLength());
        ASSERT_GT(size.cx, 10) << c.name;
        const int left = XOf(c.at) + 12;
        int inked = 0, differing = 0;
        for (int y = 0; y < std::min<int>(size.cy, rowH - 1); ++y)
            for (int x = 0; x < size.cx; ++x) {
                const COLORREF want = ::GetPixel(dc, x, y);
                inked += want == Colour(c.colour);
                differing += At(left + x, 1 + y) != want;
            }
        EXPECT_GT(inked, 0) << c.name;
        EXPECT_EQ(differing, 0) << "the label reads " << c.name;
        ::SelectObject(dc, oldFont);
        ::SelectObject(dc, oldBitmap);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
}

}  // namespace
