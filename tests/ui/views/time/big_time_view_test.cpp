// The big time view in the program: its "Big Time" settings (missing or broken values take
// 30 points in red), the painted digits (black on white for black text, any other colour on
// black), a left click switching the format at once while playing, the minimised form that
// repaints only when the measure or beat changes, and the font dialog writing the three values
// that the next view reads.
#include "tests/ui/views/time/time_views_fixture.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "tests/support/cstring_printer.h"
#include "ui/views/time/big_time_view.h"

namespace time_views_test {
namespace {

class BigTimeViewTest : public TimeViewsTest {
protected:
    // The command is posted, so the view exists only after Pump has run the message loop. The
    // first big time view found is returned, so a test that opens a second one closes the first
    // and pumps beforehand. The result is null when no view appeared.
    CBigTimeView* OpenBigTime() {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_BIG_TIME, 0);
        Pump();
        for (CView* v : doc->GetViews())
            if (auto* b = dynamic_cast<CBigTimeView*>(v))
                return b;
        return nullptr;
    }
    // Size 0 leaves "FontSize" out; a null colour leaves "FontColor" out.
    static void SetValues(int size, const char16_t* colour, bool sizeAsText = false) {
        // The size is normally a DWORD and the colour decimal text. With sizeAsText the size is
        // written as a string instead, giving a value of the wrong type under the right name.
        CAppRegKey key(u"Big Time", 1, kRegRootCurrentUser, FALSE);
        if (size && sizeAsText)
            key.SetString(u"FontSize", CString(std::to_string(size).c_str()).GetString());
        else if (size)
            key.SetDWord(u"FontSize", static_cast<std::uint32_t>(size));
        if (colour)
            key.SetString(u"FontColor", colour);
    }
    // An empty subkey name opens the parent key, from which the whole "Big Time" key is deleted.
    // Tests call this first because SetValues only leaves values out and never removes old ones.
    static void ClearValues() { RegDeleteKeyTree(CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).GetHandle(), u"Big Time"); }
    // Pixels of the view by colour: the share of background and of text colour.
    static std::pair<int, int> Counts(CBigTimeView* view, COLORREF back, COLORREF text) {
        RECT size{};
        const std::vector<COLORREF> px = Picture(view, &size);
        return {CountColour(px, size, size, back), CountColour(px, size, size, text)};
    }
};

TEST_F(BigTimeViewTest, SettingsTakeTheirDefaultsWhenMissingOrBroken) {
    struct Case {
        const char* what;
        int size;
        bool sizeAsText;
        const char16_t* colour;
        int expectedSize;
        COLORREF expectedColour;
    };
    // Colours are COLORREF values with red in the low byte: 255 is red and 16711680 is 0xFF0000,
    // blue. 16777216 is 0x1000000, the first number beyond 24 bits. Sizes 8 and 96 are accepted as
    // the ends of the range, while 7 and 97 are not. The last three rows keep colour 1 although
    // the size falls back to 30, so one bad value does not discard the other.
    const std::vector<Case> cases = {
        {"missing", 0, false, nullptr, 30, 255},
        {"given", 40, false, u"16711680", 40, 0xFF0000},
        {"black", 8, false, u"0", 8, 0},
        {"colour no number", 96, false, u"blue", 96, 255},
        {"colour half a number", 20, false, u"12abc", 20, 255},
        {"colour past 24 bits", 20, false, u"16777216", 20, 255},
        {"colour negative", 20, false, u"-5", 20, 255},
        {"size below 8", 7, false, u"1", 30, 1},
        {"size above 96", 97, false, u"1", 30, 1},
        {"size written as text", 40, true, u"1", 30, 1},
    };
    for (const Case& c : cases) {
        // Without this, the "missing" row would read whatever an earlier test stored, and later
        // rows could inherit values from the row before.
        ClearValues();
        SetValues(c.size, c.colour, c.sizeAsText);
        const time_views::BigTimeSettings s = time_views::ReadBigTimeSettings();
        EXPECT_EQ(s.size, c.expectedSize) << c.what;
        EXPECT_EQ(s.colour, c.expectedColour) << c.what;
        // No row sets a font name, so the name is the default face from the string resources
        // throughout.
        EXPECT_EQ(s.name, CString(LoadResString(CBigTimeView::kFaceName))) << c.what;
    }
}

TEST_F(BigTimeViewTest, DigitsInRedOnBlackByDefaultAndBlackOnWhite) {
    ClearValues();
    NewProject();
    CBigTimeView* view = OpenBigTime();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetFontSize(), 30);
    EXPECT_EQ(view->GetFontColour(), COLORREF{255});
    RECT frame{};
    ::GetWindowRect(view->GetParentFrame()->m_hWnd, &frame);
    // The preferred size is compared with the outer window rectangle, so it has to include the
    // frame's border and caption, not just the text area.
    EXPECT_EQ(frame.right - frame.left, view->GetPreferredSize().cx) << "the frame fits the widest text";
    EXPECT_EQ(frame.bottom - frame.top, view->GetPreferredSize().cy);
    // Background must outnumber text, and a minimum of text pixels rules out a view that painted
    // only its background.
    const auto [black, red] = Counts(view, RGB(0, 0, 0), RGB(255, 0, 0));
    EXPECT_GT(black, red);
    EXPECT_GT(red, 50) << "digits in red";
    ::SendMessageW(view->GetParentFrame()->m_hWnd, WM_CLOSE, 0, 0);
    // The close has to be processed before OpenBigTime runs again; otherwise the search could find
    // the old view, which was opened with the default colour.
    Pump();

    // Black text: a white background.
    SetValues(30, u"0");
    CBigTimeView* second = OpenBigTime();
    ASSERT_NE(second, nullptr);
    const auto [white, ink] = Counts(second, RGB(255, 255, 255), RGB(0, 0, 0));
    EXPECT_GT(white, ink);
    EXPECT_GT(ink, 50);
}

TEST_F(BigTimeViewTest, LeftClickWhilePlayingSwitchesTheFormatAtOnce) {
    ClearValues();
    NewProject();
    CBigTimeView* view = OpenBigTime();
    ASSERT_NE(view, nullptr);
    // The sequence takes its time with 16 fractional bits, hence the shift. The position is 4810
    // ticks, away from zero, so that the two formats show different texts.
    seq->SetNowTicks(std::int64_t{5 * 960 + 10} << 16);
    shell::SetTransportPlaying(TRUE);
    const BOOL before = view->IsSmpte();
    const CString text = view->TimeText();
    RECT size{};
    // The pixels and the text are recorded before the click, as the reference for what must
    // change.
    const std::vector<COLORREF> picture = Picture(view, &size);
    QTest::mouseClick(WidgetOf(view), Qt::LeftButton, {}, QPoint(10, 10));
    Pump();
    EXPECT_NE(view->IsSmpte(), before);
    EXPECT_NE(view->TimeText(), text);
    // Painted at once: the back buffer changed without another notification.
    HDC dc = ::GetDC(view->m_hWnd);
    // Counts pixels that differ from the earlier picture, which is stored row by row, so (x, y) is
    // at y * width + x. The mask drops the top byte to leave the 24 colour bits.
    int changed = 0;
    for (int y = 0; y < size.bottom; ++y)
        for (int x = 0; x < size.right; ++x)
            changed += (::GetPixel(dc, x, y) & 0xFFFFFF) != picture[static_cast<std::size_t>(y) * size.right + x];
    ::ReleaseDC(view->m_hWnd, dc);
    EXPECT_GT(changed, 20);
    // A second click must bring back the first format and exactly the same text, since the time
    // has not moved.
    QTest::mouseClick(WidgetOf(view), Qt::LeftButton, {}, QPoint(10, 10));
    Pump();
    EXPECT_EQ(view->IsSmpte(), before);
    EXPECT_EQ(view->TimeText(), text);
}

TEST_F(BigTimeViewTest, NowTimeNotificationsLeaveThePictureOfAWholeRepaint) {
    ClearValues();
    NewProject();
    CBigTimeView* view = OpenBigTime();
    ASSERT_NE(view, nullptr);
    ::MoveWindow(view->GetParentFrame()->m_hWnd, 0, 0, 700, 320, TRUE);
    Pump();
    RECT size{};
    std::vector<COLORREF> before = Picture(view, &size);
    // Reads what the window shows now, without asking for a repaint. It reuses the size taken
    // after the resize, so its pixels line up one for one with those from Picture.
    auto shown = [&] {
        HDC dc = ::GetDC(view->m_hWnd);
        std::vector<COLORREF> out;
        for (int y = 0; y < size.bottom; ++y)
            for (int x = 0; x < size.right; ++x)
                out.push_back(::GetPixel(dc, x, y) & 0xFFFFFF);
        ::ReleaseDC(view->m_hWnd, dc);
        return out;
    };
    // Wider and narrower texts: whatever the last time left must go.
    const std::int32_t measure = 4 * 960;
    for (std::int32_t tick : {8 * measure, 9 * measure + 480, 0, 120 * measure + 3 * 960, 5}) {
        seq->SetNowTicks(std::int64_t{tick} << 16);
        // The notification carries plain ticks, whereas SetNowTicks above takes the same tick
        // shifted by 16 bits. Both are given so that the sequence and the notification agree on
        // the time.
        doc->Notify(nullptr, 14, tick);
        Pump();
        // This must be read before Picture is called, because Picture supplies the whole repaint
        // it is compared with. Taken afterwards, leftovers from a partial repaint could already be
        // gone.
        const std::vector<COLORREF> now = shown();
        RECT whole{};
        const std::vector<COLORREF> repainted = Picture(view, &whole);
        int changed = 0, differing = 0;
        for (std::size_t i = 0; i < now.size(); ++i) {
            changed += now[i] != before[i];
            differing += now[i] != repainted[i];
        }
        // The first check shows that the notification really changed the window; the second allows
        // not one pixel of difference from a whole repaint.
        EXPECT_GT(changed, 20) << tick;
        EXPECT_EQ(differing, 0) << tick;
        before = now;
    }
}

TEST_F(BigTimeViewTest, MinimisedShowsMeasureAndBeatAndSkipsRepaintsWhileTheyStay) {
    ClearValues();
    NewProject();
    CBigTimeView* view = OpenBigTime();
    ASSERT_NE(view, nullptr);
    CFrameWnd* frame = view->GetParentFrame();
    seq->SetNowTicks(std::int64_t{4 * 960 + 960} << 16);  // 2:2
    ::ShowWindow(frame->m_hWnd, SW_MINIMIZE);
    Pump();
    ASSERT_TRUE(view->IsMinimised());
    // Paints the minimised form now, so that no pending repaint is left to disturb the request
    // count read further down.
    view->Invalidate(FALSE);
    view->UpdateWindow();
    RECT client{};
    view->GetClientRect(&client);
    HDC screen = ::GetDC(view->m_hWnd);
    HDC memory = ::CreateCompatibleDC(screen);
    // A minimised window can have a very small client area, so the bitmap is at least 60 by 30
    // pixels. The picture is drawn straight into it through DrawPicture, with no need for anything
    // to be visible on screen.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, std::max<LONG>(client.right, 60), std::max<LONG>(client.bottom, 30));
    ::SelectObject(memory, bitmap);
    const RECT box{0, 0, std::max<LONG>(client.right, 60), std::max<LONG>(client.bottom, 30)};
    view->DrawPicture(memory, box);
    int whites = 0;
    // Two pixels are left out on each side, so a border cannot affect the count. At 60 by 30 that
    // leaves 56 by 26 pixels, and more than 728 of them must be white. No colour is stored, so
    // this white does not come from the red-on-black default.
    for (int y = 2; y < box.bottom - 2; ++y)
        for (int x = 2; x < box.right - 2; ++x)
            whites += (::GetPixel(memory, x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(whites, (box.right - 4) * (box.bottom - 4) / 2) << "white with black text";
    ::DeleteDC(memory);
    ::DeleteObject(bitmap);
    ::ReleaseDC(view->m_hWnd, screen);

    // The checks below compare against this starting value, because opening, minimising and
    // painting may already have raised the counter.
    const int requests = view->GetRepaintRequests();
    // Tick 4900 lies in the same beat as 4800, so no repaint is requested. Tick 5760 starts the
    // next beat and requests exactly one.
    doc->Notify(nullptr, 14, 4 * 960 + 960 + 100);  // still 2:2
    Pump();
    EXPECT_EQ(view->GetRepaintRequests(), requests);
    doc->Notify(nullptr, 14, 4 * 960 + 2 * 960);  // 2:3
    Pump();
    EXPECT_EQ(view->GetRepaintRequests(), requests + 1);

    ::ShowWindow(frame->m_hWnd, SW_RESTORE);
    Pump();
    EXPECT_FALSE(view->IsMinimised());
    // Tick 5765 is still in beat 2:3, which the minimised form would have ignored. The total of
    // two also means that restoring the window added no request of its own.
    doc->Notify(nullptr, 14, 4 * 960 + 2 * 960 + 5);
    Pump();
    EXPECT_EQ(view->GetRepaintRequests(), requests + 2) << "every notification repaints the full form";
}

TEST_F(BigTimeViewTest, FontDialogWritesTheValuesTheNextViewReads) {
    ClearValues();
    NewProject();
    CBigTimeView* view = OpenBigTime();
    ASSERT_NE(view, nullptr);
    int low = 0, high = 0;
    QString face;
    // The handler is set up before the right click because the dialog is modal, and the click may
    // not return until it closes. It gives false while the dialog or one of its controls is not
    // there, and true once it has pressed OK.
    vexil_test::whenModal({[&] {
        QDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QStringLiteral("FontDialog"))
                dialog = qobject_cast<QDialog*>(w);
        if (!dialog)
            return false;
        auto* faces = dialog->findChild<QListWidget*>(QStringLiteral("faces"));
        auto* size = dialog->findChild<QSpinBox*>(QStringLiteral("size"));
        auto* colour = dialog->findChild<QComboBox*>(QStringLiteral("colour"));
        if (!faces || !size || !colour || faces->count() == 0)
            return false;
        // The limits and the chosen face are copied out here, since the dialog's controls can no
        // longer be relied on once OK has closed it.
        low = size->minimum();
        high = size->maximum();
        // The last face in the list is taken by position, as the installed fonts differ between
        // machines; its text is kept for the comparisons below.
        faces->setCurrentRow(faces->count() - 1);
        face = faces->currentItem()->text();
        size->setValue(44);
        // The entry is found by its colour value, not its label. 0xFF0000 is blue in COLORREF
        // order.
        colour->setCurrentIndex(colour->findData(QVariant::fromValue<uint>(0xFF0000)));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return true;
    }});
    QTest::mouseClick(WidgetOf(view), Qt::RightButton, {}, QPoint(10, 10));
    Pump();
    EXPECT_EQ(low, CBigTimeView::kDialogMinSize);
    EXPECT_EQ(high, CBigTimeView::kDialogMaxSize);
    // The open view takes over the new size and colour at once, without being reopened.
    EXPECT_EQ(view->GetFontSize(), 44);
    EXPECT_EQ(view->GetFontColour(), COLORREF{0xFF0000});
    CAppRegKey key(u"Big Time", 0, kRegRootCurrentUser, FALSE);
    CString name, colour;
    key.GetString(u"FontName", u"", &name);
    key.GetString(u"FontColor", u"", &colour);
    // The stored forms match those SetValues uses: the size as a DWORD, the colour as decimal
    // text, 16711680 for 0xFF0000.
    EXPECT_EQ(name, CString(face.toStdU16String().c_str()));
    EXPECT_EQ(key.GetDWord(u"FontSize", 0), 44u);
    EXPECT_EQ(colour, CString(u"16711680"));
    ::SendMessageW(view->GetParentFrame()->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    // A new view has none of the old one's state, so the size, colour and face it shows must come
    // from the stored values.
    CBigTimeView* next = OpenBigTime();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetFontSize(), 44);
    EXPECT_EQ(next->GetFontColour(), COLORREF{0xFF0000});
    EXPECT_EQ(next->GetFontName(), CString(face.toStdU16String().c_str()));
    // The colour is checked in the painted pixels too: blue digits on black, as for any text
    // colour other than black.
    const auto [black, blue] = Counts(next, RGB(0, 0, 0), RGB(0, 0, 255));
    EXPECT_GT(blue, 50);
}

}  // namespace
}  // namespace time_views_test
