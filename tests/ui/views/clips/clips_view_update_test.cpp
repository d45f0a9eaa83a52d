// The clips pane's answers to the document's hints: what each one repaints, the now line moved by
// inverting, the current clip dropped when its track or stream changes.
#include "tests/ui/views/clips/clips_view_fixture.h"

#include "interfaces/selection_holder.h"

namespace clips_view_test {
namespace {

class ClipsViewUpdateTest : public ClipsViewTest {
protected:
    // Paints everything, sends the hint, and answers what is left to repaint.
    RECT AfterHint(LPARAM hint, std::intptr_t argument) {
        Paint();
        RECT none{};
        EXPECT_FALSE(::GetUpdateRect(view->GetSafeHwnd(), &none, FALSE));
        view->OnUpdate(nullptr, hint, reinterpret_cast<CObject*>(argument));
        RECT r{};
        ::GetUpdateRect(view->GetSafeHwnd(), &r, FALSE);
        return r;
    }
    RECT Client() {
        RECT r{};
        view->GetClientRect(&r);
        return r;
    }
    static bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
    static bool Same(const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

enum UpdateExpect { kNothing, kAll, kRow };

TEST_F(ClipsViewUpdateTest, TheHintTableRepaintsAllOneRowOrNothing) {
    const RECT row2 = view->GetRowRect(1, -1);  // track 2
    const struct {
        LPARAM hint;
        std::intptr_t argument;
        UpdateExpect expect;
    } cases[] = {
        {1, 0, kNothing},  {38, 2, kNothing},  {40, 0, kNothing},  {9, 2, kNothing},
        {5, 0, kAll},      {37, 0, kAll},      {2, 0, kAll},       {26, 0, kAll},
        {0, 0, kAll},      {99, 0, kAll},      // unknown hints and the first update
        {6, -1, kAll},     {6, 2047, kNothing}, {6, 2, kRow},      {6, 77, kNothing},
        {15, -1, kAll},    {15, 2047, kNothing}, {15, 2, kRow},    {18, 2, kRow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hint " << c.hint << " argument " << c.argument);
        const RECT r = AfterHint(c.hint, c.argument);
        switch (c.expect) {
            case kNothing: EXPECT_TRUE(Empty(r)); break;
            case kAll: EXPECT_TRUE(Same(r, Client())); break;
            case kRow:
                EXPECT_EQ(r.top, row2.top);
                EXPECT_EQ(r.bottom, row2.bottom);
                break;
        }
    }
}

TEST_F(ClipsViewUpdateTest, TrackHintsDropTheCurrentClipAndStreamDeletionForgetsIt) {
    CStream* a = Clip(1, 2, 4);
    CStream* b = Clip(2, 2, 4);
    for (const LPARAM hint : {15, 18, 20}) {
        view->SetCurrentClip(a);
        AfterHint(hint, 2);
        EXPECT_EQ(view->GetCurrentClip(), nullptr) << hint;
    }
    view->SetCurrentClip(a);
    view->OnUpdate(nullptr, 17, reinterpret_cast<CObject*>(b));
    EXPECT_EQ(view->GetCurrentClip(), a) << "another stream leaves";
    view->OnUpdate(nullptr, 17, reinterpret_cast<CObject*>(a));
    EXPECT_EQ(view->GetCurrentClip(), nullptr);
}

TEST_F(ClipsViewUpdateTest, ASelectionChangeRepaintsItsRowsAndTheClipHoldingThru) {
    // Track 1 (row 0, off screen below? no: top row) holds a clip [2, 6) quarters; Thru at 6
    // quarters lies at its end, which counts as inside.
    Clip(1, 2, 4);
    const RECT clip = [&] {
        RECT r{};
        view->GetClipRect(0, Track(1)->GetStreamAt(0), &r);
        return r;
    }();
    CSelectionSummary blocks[2];
    blocks[1].trackIds = {1};
    blocks[1].thruTicks = 6 * kQuarter;
    const RECT r = AfterHint(13, reinterpret_cast<std::intptr_t>(blocks));
    const RECT row = view->GetRowRect(0, -1);
    EXPECT_LE(r.top, row.top);
    EXPECT_GE(r.bottom, std::max(row.bottom, clip.bottom));
    EXPECT_EQ(r.top, row.top) << "nothing above the row";
    // Without a summary everything is repainted.
    EXPECT_TRUE(Same(AfterHint(13, 0), Client()));
}

TEST_F(ClipsViewUpdateTest, TheNowLineMovesByTwoInvertedLinesAndNotWithinAPixel) {
    const std::int64_t at = 5 * kQuarter;  // x 50
    ruler.SetNowTime(at);
    view->SetNowTime(at);
    Paint();
    const COLORREF lit = Pixel(50, 100);
    const COLORREF plain = Pixel(80, 100);
    ASSERT_NE(lit, plain);
    // Less than a pixel on: nothing is drawn.
    ruler.SetNowTime(at + kQuarter / 40);
    view->OnUpdate(nullptr, 14, nullptr);
    EXPECT_EQ(Pixel(50, 100), lit);
    // Three pixels... 3 quarters on: the old line is erased, the new one drawn, without a paint.
    ruler.SetNowTime(8 * kQuarter);
    view->OnUpdate(nullptr, 14, nullptr);
    RECT pending{};
    EXPECT_FALSE(::GetUpdateRect(view->GetSafeHwnd(), &pending, FALSE));
    EXPECT_EQ(Pixel(50, 100), Pixel(51, 100)) << "erased";
    EXPECT_EQ(Pixel(80, 100), lit);
    // Out of the pane: erased, nothing drawn.
    ruler.SetNowTime(-kQuarter);
    view->OnUpdate(nullptr, 14, nullptr);
    EXPECT_EQ(Pixel(80, 100), plain);
    EXPECT_EQ(view->GetNowTime(), -kQuarter);
}

}  // namespace
}  // namespace clips_view_test
