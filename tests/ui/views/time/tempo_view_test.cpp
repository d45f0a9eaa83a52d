// The tempo graph in its window: what it paints, its tempo axis's zoom and scroll, and its keys.
#include "tests/ui/views/time/tempo_window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using tempo_test::TempoWindowTest;
using namespace tempo_test;

TEST_F(TempoWindowTest, OneEntryMapIsOneLevelWithItsSquareOnlyAtTickZero) {
    NewProject();
    SetEntries({{12000, 0}});
    CTempoViewFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(view_, nullptr);
    Place(20, 10, 20000);
    const int y = (20000 - 12000) / 20;  // row 400
    RECT client{};
    view_->GetClientRect(&client);
    ASSERT_GT(client.bottom, y + 2);
    for (int x : {5, 200, static_cast<int>(client.right) - 3})
        EXPECT_EQ(Pixel(view_, x, y), kGraph) << x;
    // The 3 x 3 square at the left edge (x -1..1, rows y - 1..y + 1) has a black edge; the
    // level's 2-pixel pen leaves row y + 1 alone.
    EXPECT_EQ(Pixel(view_, 1, y + 1), RGB(0, 0, 0));
    EXPECT_NE(Pixel(view_, 5, y + 1), RGB(0, 0, 0));
    // Scrolled right, the entry starts before the pane: a level without a square.
    view_->GetRuler()->ApplyOrigin(960 * 4);
    Pump();
    EXPECT_NE(Pixel(view_, 1, y + 1), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(view_, 5, y), kGraph);
}


TEST_F(TempoWindowTest, InitialScaleDrawsGridAndLabelRowsEveryTwentyPixelsFrom998_40) {
    NewProject();
    SetEntries({{12000, 0}});
    ASSERT_NE(Open(), nullptr);
    Place(64, 10, CTempoView::kMaxTempo);
    // 100000 rounded down to a multiple of 1280 is 99840 (998.40 BPM) at row 2; then every 20
    // rows, 12.80 BPM apart. Column 5 is clear of beat and measure lines.
    const std::vector<COLORREF> graph = Column(view_, 5, 64);
    RECT strip{};
    view_->labelView->GetClientRect(&strip);
    // The right end of the strip, clear of the labels' text.
    const std::vector<COLORREF> labels = Column(view_->labelView, strip.right - 2, 64);
    for (int y = 0; y < 64; ++y) {
        const bool line = y == 2 || y == 22 || y == 42 || y == 62;
        EXPECT_EQ(graph[static_cast<std::size_t>(y)] == kGrid, line) << y;
        EXPECT_EQ(labels[static_cast<std::size_t>(y)] == RGB(0, 0, 0), line) << y;
    }
}

TEST_F(TempoWindowTest, LabelsReachTheZeroRowWhileTheGridStopsAt8BpmAboveTheGreyBand) {
    NewProject();
    SetEntries({{12000, 0}});
    ASSERT_NE(Open(), nullptr);
    Place(100, 10, 40000);  // 8.00 BPM at row 392, 0.00 at row 400
    const std::vector<COLORREF> graph = Column(view_, 5, 401);
    RECT strip{};
    view_->labelView->GetClientRect(&strip);
    const std::vector<COLORREF> labels = Column(view_->labelView, strip.right - 2, 401);
    EXPECT_EQ(graph[380], kGrid);   // 20.00 BPM, the last grid line
    EXPECT_EQ(graph[395], kBeyond);  // below 8.00 BPM: grey
    EXPECT_EQ(graph[400], kGrid);   // the tempo 0 line
    EXPECT_EQ(labels[380], RGB(0, 0, 0));
    EXPECT_EQ(labels[400], RGB(0, 0, 0));
}

// Without its graph the strip has no scale to place labels by: it paints its face and nothing
// else, whatever its top tempo.
TEST_F(TempoWindowTest, LabelStripWithoutItsGraphPaintsOnlyItsBackground) {
    NewProject();
    SetEntries({{12000, 0}});
    ASSERT_NE(Open(), nullptr);
    CTempoLabelView* strip = view_->labelView;
    ASSERT_NE(strip, nullptr);
    strip->tempoView = nullptr;
    strip->topTempo = 20000;
    RECT client{};
    strip->GetClientRect(&client);
    ASSERT_GT(client.right, 0);
    ASSERT_GT(client.bottom, 100);
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    ::InvalidateRect(strip->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(strip->m_hWnd);
    HDC dc = ::GetDC(strip->m_hWnd);
    int others = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            others += ::GetPixel(dc, x, y) != face ? 1 : 0;
    ::ReleaseDC(strip->m_hWnd, dc);
    EXPECT_EQ(others, 0);
    strip->tempoView = view_;
}

TEST_F(TempoWindowTest, ChangesInsideThePaneAreRisersWithoutSquares) {
    NewProject();
    SetEntries({{12000, 0}, {6000, 1920}});
    ASSERT_NE(Open(), nullptr);
    Place(40, 10, 20000);  // 120.00 BPM on row 200, 60.00 on row 350
    const int yHigh = (20000 - 12000) / 40, yLow = (20000 - 6000) / 40;
    RECT client{};
    view_->GetClientRect(&client);
    ASSERT_GT(client.bottom, yLow + 2);
    const std::vector<COLORREF> riser = Column(view_, 20, yLow + 3);
    EXPECT_EQ(riser[static_cast<std::size_t>((yHigh + yLow) / 2)], kGraph);
    EXPECT_NE(Pixel(view_, 21, yLow + 1), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(view_, 40, yLow), kGraph);
}

TEST_F(TempoWindowTest, SelectionIsInvertedAndBeatLinesShowOnlyUpTo120TicksAPixel) {
    NewProject();
    SetEntries({{12000, 0}});
    ASSERT_NE(Open(), nullptr);
    Place(20, 10, 20000);
    view_->SetSelectionTicks(960 * 5, 960 * 7, nullptr);  // columns 50 to 70
    Pump();
    const COLORREF inverted = RGB(255 - 250, 255 - 250, 255 - 250);
    EXPECT_EQ(Pixel(view_, 55, 110), inverted);
    EXPECT_EQ(Pixel(view_, 75, 110), kBack);
    view_->SetSelectionTicks(0, 0, nullptr);
    // 96 ticks a pixel: beat 2 at x 10 and the second measure at x 40.
    EXPECT_EQ(Pixel(view_, 10, 110), kGrid);
    EXPECT_EQ(Pixel(view_, 40, 110), kMeasure);
    // 137 ticks a pixel: no beat lines, measures still.
    view_->GetRuler()->SetZoomPx(7, false);
    view_->GetRuler()->ApplyOrigin(0);
    Pump();
    EXPECT_EQ(Pixel(view_, 7, 110), kBack);
    EXPECT_EQ(Pixel(view_, 28, 110), kMeasure);
}

// Zoomed out to one pixel a quarter, about sixty entries share each pixel column, rising and
// falling. The graph's pixels must be those of the step graph drawn one riser and one level at
// a time with the same 2-pixel pen.
TEST_F(TempoWindowTest, ADenseMapPaintsTheSamePixelsAsEveryStepDrawnInTurn) {
    NewProject();
    std::vector<std::pair<std::int32_t, std::int32_t>> entries;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 12000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // 40.00 .. 300.00 BPM; now and then a run of equal tempos (levels within a column).
        const std::int32_t tempo = (i % 7 == 3 && i > 0) ? entries.back().first
                                                        : 4000 + static_cast<std::int32_t>((seed >> 8) % 26001);
        entries.emplace_back(tempo, i * 16);
    }
    SetEntries(entries);
    ASSERT_NE(Open(), nullptr);
    Place(100, 1, 32000);
    {
        const auto held = Entries();
        ASSERT_EQ(held.size(), entries.size());
        for (std::size_t i = 0; i < held.size(); ++i)
            ASSERT_EQ(held[i], entries[i]) << i;
        ASSERT_EQ(view_->topTempo, 32000);
        ASSERT_EQ(view_->tempoPerPixel, 100);
        ASSERT_EQ(view_->GetLeftTick(), 0);
    }
    RECT client{};
    view_->GetClientRect(&client);
    const int width = client.right, height = client.bottom;
    ASSERT_GT(width, 200);
    ASSERT_GT(height, 320);
    ASSERT_GT(view_->GetRightTick(), 12000 * 16) << "the map must end inside the pane";

    // The reference: every step in turn on a white bitmap.
    HDC screen = ::GetDC(view_->m_hWnd);
    HDC ref = ::CreateCompatibleDC(screen);
    HBITMAP bits = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldBits = ::SelectObject(ref, bits);
    RECT all{0, 0, width, height};
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(ref, &all, white);
    HPEN pen = ::CreatePen(PS_SOLID, 2, kGraph);
    HGDIOBJ oldPen = ::SelectObject(ref, pen);
    auto yOf = [](std::int32_t tempo) { return (32000 - tempo) / 100; };
    // The ruler truncates to whole pixels.
    auto xOf = [](std::int32_t tick) { return tick / 960; };
    int y = yOf(entries.front().first), prevX = 0;
    ::MoveToEx(ref, 0, y, nullptr);
    for (std::size_t i = 1; i <= entries.size(); ++i) {
        const int x = i < entries.size() ? xOf(entries[i].second) : width;
        ::LineTo(ref, prevX, y);
        ::LineTo(ref, x, y);
        if (i < entries.size()) {
            prevX = x;
            y = yOf(entries[i].first);
        }
    }
    ::ReleaseDC(view_->m_hWnd, screen);

    ::InvalidateRect(view_->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(view_->m_hWnd);
    HDC dc = ::GetDC(view_->m_hWnd);
    int mismatches = 0, graphPixels = 0;
    // Columns 0 and 1 hold the now line and the first entry's square.
    for (int x = 2; x < width; ++x) {
        for (int yy = 0; yy < 330; ++yy) {
            const bool want = ::GetPixel(ref, x, yy) == kGraph;
            graphPixels += want ? 1 : 0;
            if ((::GetPixel(dc, x, yy) == kGraph) != want && ++mismatches <= 5)
                ADD_FAILURE() << "pixel " << x << ", " << yy << (want ? " lacks" : " has") << " the graph";
        }
    }
    ::ReleaseDC(view_->m_hWnd, dc);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(graphPixels, 200 * 50) << "the reference must draw long risers";
    ::SelectObject(ref, oldPen);
    ::SelectObject(ref, oldBits);
    ::DeleteObject(pen);
    ::DeleteObject(white);
    ::DeleteObject(bits);
    ::DeleteDC(ref);
}

// The graph leaves the background and the grid unpainted where the outline covers them. Every
// pixel must still be that of the picture painted a layer at a time over the whole pane with the
// general drawing calls: background, the grey band below 8.00 BPM, the grid rows, the zero row,
// beat and measure lines, the first entry's square, every step with the two-pixel pen, the now
// line. A dense map (the outline covers most rows of every column), a middling one with beat
// lines and the zero row in view, and a sparse one dipping into the grey band; each painted whole
// and then with a part of it repainted.
TEST_F(TempoWindowTest, EveryPixelIsThatOfTheLayersPaintedInTurn) {
    struct Scene {
        const char* name;
        int entries;
        std::int32_t tickStep, scale, zoom, top;
    };
    const Scene scenes[] = {
        {"dense", 12000, 16, 100, 1, 32000},
        {"beat lines and the zero row", 600, 30, 80, 30, 32000},
        {"sparse, into the grey band", 40, 900, 60, 12, 26000},
    };
    NewProject();
    ASSERT_NE(Open(), nullptr);
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        std::vector<std::pair<std::int32_t, std::int32_t>> entries;
        std::uint32_t seed = 777;
        for (int i = 0; i < scene.entries; ++i) {
            seed = seed * 1103515245u + 12345u;
            // 1.00 .. 300.00 BPM, now and then a run of equal tempos.
            const std::int32_t tempo = (i % 5 == 2) ? entries.back().first
                                                    : 100 + static_cast<std::int32_t>((seed >> 8) % 29901);
            entries.emplace_back(tempo, i * scene.tickStep);
        }
        SetEntries(entries);
        Place(scene.scale, scene.zoom, scene.top);
        RECT client{};
        view_->GetClientRect(&client);
        const int width = client.right, height = client.bottom;
        ASSERT_GT(width, 400);
        ASSERT_GT(height, 300);
        ASSERT_GT(view_->GetRightTick(), entries.back().second) << "the map must end inside the pane";

        HDC screen = ::GetDC(view_->m_hWnd);
        HDC ref = ::CreateCompatibleDC(screen);
        HBITMAP bits = ::CreateCompatibleBitmap(screen, width, height);
        ::ReleaseDC(view_->m_hWnd, screen);
        HGDIOBJ oldBits = ::SelectObject(ref, bits);
        const int yMin = (scene.top - CTempoView::kMinTempo) / scene.scale, yZero = scene.top / scene.scale;
        const int lineBottom = std::min(height, yZero + 1);
        auto fill = [&](RECT r, COLORREF colour) {
            HBRUSH b = ::CreateSolidBrush(colour);
            ::FillRect(ref, &r, b);
            ::DeleteObject(b);
        };
        auto line = [&](int x0, int y0, int x1, int y1) {
            ::MoveToEx(ref, x0, y0, nullptr);
            ::LineTo(ref, x1, y1);
        };
        fill(RECT{0, 0, width, height}, kBack);
        ASSERT_LT(yMin, height);
        fill(RECT{0, yMin, width, std::min(height, yZero)}, kBeyond);
        HPEN grid = ::CreatePen(PS_SOLID, 1, kGrid), measure = ::CreatePen(PS_SOLID, 1, kMeasure);
        HGDIOBJ oldPen = ::SelectObject(ref, grid);
        const std::int32_t step = scene.scale * CTempoView::kGridStep;
        for (std::int32_t v = scene.top - scene.top % step; v >= CTempoView::kMinTempo; v -= step)
            line(0, (scene.top - v) / scene.scale, width, (scene.top - v) / scene.scale);
        line(0, yZero, width, yZero);
        // 4/4: a beat every 960 ticks (shown at up to 120 ticks a pixel), a measure every 3840.
        const std::int32_t right = view_->GetRightTick();
        if (960 / scene.zoom <= 120)
            for (std::int32_t t = 0; t < right; t += 960)
                line(view_->TickToPixel(t), 0, view_->TickToPixel(t), lineBottom);
        ::SelectObject(ref, measure);
        for (std::int32_t t = 0; t < right; t += 3840)
            line(view_->TickToPixel(t), 0, view_->TickToPixel(t), lineBottom);
        auto yOf = [&](std::int32_t tempo) { return (scene.top - tempo) / scene.scale; };
        HBRUSH graph = ::CreateSolidBrush(kGraph);
        HGDIOBJ oldBrush = ::SelectObject(ref, graph);
        ::SelectObject(ref, ::GetStockObject(BLACK_PEN));
        int y = yOf(entries.front().first);
        ::Rectangle(ref, -1, y - 1, 2, y + 2);
        HPEN outline = ::CreatePen(PS_SOLID, 2, kGraph);
        ::SelectObject(ref, outline);
        int prevX = 0;
        ::MoveToEx(ref, 0, y, nullptr);
        for (std::size_t i = 1; i <= entries.size(); ++i) {
            const int x = i < entries.size() ? view_->TickToPixel(entries[i].second) : width;
            ::LineTo(ref, prevX, y);
            ::LineTo(ref, x, y);
            if (i < entries.size()) {
                prevX = x;
                y = yOf(entries[i].first);
            }
        }
        ::SelectObject(ref, ::GetStockObject(BLACK_PEN));
        ::SetROP2(ref, R2_NOT);
        line(0, 0, 0, height);  // the now line at tick 0
        ::SetROP2(ref, R2_COPYPEN);

        auto compare = [&](const char* paint) {
            HDC dc = ::GetDC(view_->m_hWnd);
            int mismatches = 0;
            for (int yy = 0; yy < height; ++yy) {
                for (int x = 0; x < width; ++x) {
                    const COLORREF want = ::GetPixel(ref, x, yy), got = ::GetPixel(dc, x, yy);
                    if (got != want && ++mismatches <= 5)
                        ADD_FAILURE() << paint << ": pixel " << x << ", " << yy << " is " << std::hex << got
                                      << ", not " << want;
                }
            }
            ::ReleaseDC(view_->m_hWnd, dc);
            EXPECT_EQ(mismatches, 0) << paint;
        };
        ::InvalidateRect(view_->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(view_->m_hWnd);
        compare("whole");
        // A part across the outline's ends and the bottom, painted over a spoilt picture.
        HDC dc = ::GetDC(view_->m_hWnd);
        RECT spoilt{width / 3, height / 5, width / 3 + 150, height};
        HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
        ::FillRect(dc, &spoilt, black);
        ::DeleteObject(black);
        ::ReleaseDC(view_->m_hWnd, dc);
        ::InvalidateRect(view_->m_hWnd, &spoilt, TRUE);
        ::UpdateWindow(view_->m_hWnd);
        compare("part");

        ::SelectObject(ref, oldPen);
        ::SelectObject(ref, oldBrush);
        ::SelectObject(ref, oldBits);
        ::DeleteObject(outline);
        ::DeleteObject(graph);
        ::DeleteObject(measure);
        ::DeleteObject(grid);
        ::DeleteObject(bits);
        ::DeleteDC(ref);
    }
}

TEST_F(TempoWindowTest, TempoZoomStepsAndTheirLimits) {
    NewProject();
    ASSERT_NE(Open(), nullptr);
    struct Case {
        std::int32_t from;
        UINT command;
        bool shift;
        std::int32_t to;
    } cases[] = {
        {1, ID_TEMPO_ZOOM_OUT, false, 2},   {2, ID_TEMPO_ZOOM_OUT, false, 3},
        {80, ID_TEMPO_ZOOM_OUT, false, 100}, {10, ID_TEMPO_ZOOM_OUT, true, 100},
        {100, ID_TEMPO_ZOOM_OUT, false, 100}, {64, ID_TEMPO_ZOOM_IN, false, 51},
        {64, ID_TEMPO_ZOOM_IN, true, 1},    {1, ID_TEMPO_ZOOM_IN, false, 1},
    };
    for (const Case& c : cases) {
        Place(c.from, 10);
        if (c.shift) {
            QTest::keyPress(W(), Qt::Key_Shift, Qt::ShiftModifier);
            Pump();
        }
        Command(c.command);
        if (c.shift) {
            QTest::keyRelease(W(), Qt::Key_Shift, Qt::NoModifier);
            Pump();
        }
        EXPECT_EQ(view_->tempoPerPixel, c.to) << c.from << " " << c.command << " " << c.shift;
    }
    EXPECT_FALSE(view_->SetVerticalZoom(0.5));
    EXPECT_FALSE(view_->SetVerticalZoom(101.0));
}

TEST_F(TempoWindowTest, UWithAnEmptyTempoHistoryUndoesOnlyTheTimeZoom) {
    NewProject();
    ASSERT_NE(Open(), nullptr);
    Place(64, 10);
    view_->zoomHistory.clear();
    view_->GetRuler()->SetZoomPx(20, true);
    KeyOnGraph(Qt::Key_U);
    EXPECT_EQ(view_->GetRuler()->GetZoomPx(), 10);
    EXPECT_EQ(view_->tempoPerPixel, 64);
    // With a tempo step remembered, U takes it back too.
    Command(ID_TEMPO_ZOOM_IN);
    ASSERT_EQ(view_->tempoPerPixel, 51);
    KeyOnGraph(Qt::Key_U);
    EXPECT_EQ(view_->tempoPerPixel, 64);
}

TEST_F(TempoWindowTest, PageDownNearTheBottomLandsOnSpanPlusOne) {
    NewProject();
    ASSERT_NE(Open(), nullptr);
    Place(10, 10);
    RECT r{};
    view_->labelView->GetClientRect(&r);
    const std::int32_t span = r.bottom * 10;
    view_->topTempo = span + 100;
    view_->AfterVerticalChange();
    KeyOnGraph(Qt::Key_PageDown);
    EXPECT_EQ(view_->topTempo, span + 1);
    EXPECT_EQ(view_->labelView->topTempo, span + 1);
    // At the bottom a further page down changes nothing.
    KeyOnGraph(Qt::Key_PageDown);
    EXPECT_EQ(view_->topTempo, span + 1);
    KeyOnGraph(Qt::Key_Home);
    EXPECT_EQ(view_->topTempo, CTempoView::kMaxTempo);
}

}  // namespace
