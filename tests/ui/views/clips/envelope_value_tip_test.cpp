// The envelope tool's value tip on the clips pane of a real track view, driven by Qt input on the
// platform's manual clock: it comes up 150 ms after the mouse stops on an envelope, follows the
// mouse while up, goes when the mouse leaves the envelope leaving the pane's pixels as they were,
// stays inside the pane's right edge and shows the dragged node's value during a drag.

#include "tests/ui/views/clips/envelope_tool_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/clock.h"

namespace clips_input_test {
namespace {

class EnvelopeValueTipTest : public EnvelopeToolTest {
protected:
    void SetUp() override {
        EnvelopeToolTest::SetUp();
        if (HasFatalFailure())
            return;
        ChooseEnvelopeTool();
    }
    void Wait(std::uint64_t ms) {
        for (std::uint64_t t = 0; t < ms; t += 10) {
            clock_.advance(10);
            Pump();
        }
    }
    RECT TipRect() {
        RECT r{};
        Tool()->GetTip().GetRect(&r);
        return r;
    }
    bool TipGone() {
        const RECT r = TipRect();
        return ::IsRectEmpty(&r) != FALSE;
    }
    std::string TipText() {
        const std::u16string t(Tool()->GetTip().GetText().GetString());
        return std::string(t.begin(), t.end());
    }
    // The pane's pixels in a rectangle.
    std::vector<COLORREF> Pixels(const RECT& r) {
        std::vector<COLORREF> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(Pixel(x, y));
        return out;
    }
    int ClientWidth() {
        RECT r{};
        ::GetClientRect(pane_->m_hWnd, &r);
        return r.right;
    }
    platform::ManualClock clock_{1000};
};

// Jumps at quarters 2 (0.5) and 30 (0.25): the nodes at (20, 60) and (300, 68).
TEST_F(EnvelopeValueTipTest, TheTipComesUp150msAfterTheMouseStopsAndGoesWithoutATrace) {
    JumpEnvelope(7, {{2, 0.5}, {30, 0.25}});
    Touched();
    const RECT area{40, 60, 460, 110};
    const std::vector<COLORREF> bare = Pixels(area);
    Move(QPoint(20, 60));
    Wait(100);
    EXPECT_FALSE(Tool()->IsTipShown()) << "not before 150 ms";
    EXPECT_EQ(Pixels(area), bare);
    Wait(60);
    ASSERT_TRUE(Tool()->IsTipShown());
    EXPECT_EQ(TipText(), "Volume (CC 7): 64.0");
    const RECT first = TipRect();
    EXPECT_EQ(first.left, 50);
    EXPECT_EQ(first.top, 76);
    EXPECT_GT(first.right, first.left);
    EXPECT_NE(Pixels(first), Pixels(RECT{first.left, first.top + 30, first.right, first.bottom + 30}))
        << "the text is drawn";
    EXPECT_NE(Pixels(area), bare);

    // While up the tip follows the mouse at once: the first is gone without a trace.
    Move(QPoint(300, 68));
    ASSERT_TRUE(Tool()->IsTipShown());
    EXPECT_EQ(TipText(), "Volume (CC 7): 32.0");
    const RECT second = TipRect();
    EXPECT_EQ(second.left, 330);
    {
        // Outside the second tip, the area is as bare as before.
        std::vector<COLORREF> now = Pixels(area);
        std::size_t i = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x, ++i)
                if (!(x >= second.left && x < second.right && y >= second.top && y < second.bottom))
                    ASSERT_EQ(now[i], bare[i]) << x << "," << y;
    }
    // Off the envelope it goes, leaving the pixels as they were.
    Move(QPoint(150, 20));
    EXPECT_FALSE(Tool()->IsTipShown());
    EXPECT_TRUE(TipGone());
    EXPECT_EQ(Pixels(area), bare);
}

TEST_F(EnvelopeValueTipTest, NearTheRightEdgeTheTipStaysTenPixelsInside) {
    const double last = (ClientWidth() - 5) / 10.0;
    JumpEnvelope(7, {{2, 0.5}, {last, 0.5}});
    Touched();
    Move(QPoint(static_cast<int>(last * 10), 60));
    Wait(160);
    ASSERT_TRUE(Tool()->IsTipShown());
    EXPECT_EQ(TipRect().right, ClientWidth() - 10);
    // Leaving the pane takes it away too.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(W(), &leave);
    Pump();
    EXPECT_TRUE(TipGone());
}

// A press shows the pressed node's value; each drag step the new value, drawn where the mouse is.
TEST_F(EnvelopeValueTipTest, ADragShowsTheDraggedValue) {
    JumpEnvelope(7, {{2, 0.5}, {10, 0.5}});
    Touched();
    Press(QPoint(20, 60));
    EXPECT_EQ(TipText(), "Volume (CC 7): 64.0");
    pressed_ = true;
    Move(QPoint(20, 52));
    Move(QPoint(20, 44));
    pressed_ = false;
    EXPECT_EQ(TipText(), "Volume (CC 7): 127.0");
    EXPECT_EQ(TipRect().top, 44 + 16);
    Release(QPoint(20, 44));
    EXPECT_TRUE(TipGone()) << "the release takes the tip away";
}

}  // namespace
}  // namespace clips_input_test
