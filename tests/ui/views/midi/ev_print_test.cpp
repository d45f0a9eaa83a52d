// The event list printed: the page images of a print job (a centred title, the titles of columns
// 1 to 6 with their rules, columns 7 and 8 untitled), a page printed alone equal to the same page
// of a whole run, an empty list, the print font chosen in the font dialog and kept for the next
// run, the PDF file, and the preview command.

#include "tests/ui/views/midi/ev_window_fixture.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/ui_modal_driver.h"

namespace ev_window_test {
namespace {

class EventListPrintTest : public EventListWindowTest {
protected:
    // A list of n notes on one track.
    CEventView* ListOf(int n) {
        const auto ids = NewProject(1);
        std::vector<EvwEvent> notes;
        for (int i = 0; i < n; ++i)
            notes.push_back({EvwNote(60 + i % 12, 100), i * 240});
        AddStream(ids[0], notes, n * 240 + 3840);
        return OpenOn(ids);
    }
    static std::vector<CPrintedPage> Print(CEventView* list, UINT from = 1, UINT to = 0xFFFF) {
        CPrintInfo info;
        info.m_nFromPage = from;
        info.m_nToPage = to;
        std::vector<CPrintedPage> pages;
        EXPECT_TRUE(list->RunPrintJob(&info, &pages));
        return pages;
    }
    static bool Dark(const CPrintedPage& p, int x, int y) { return (p.At(x, y) & 0xFF) < 128; }
    // The x range of the dark pixels in rows [top, bottom); {-1, -1} when none.
    static std::pair<int, int> InkColumns(const CPrintedPage& p, int top, int bottom) {
        int lo = -1, hi = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < p.width; ++x)
                if (Dark(p, x, y)) {
                    lo = lo < 0 ? x : std::min(lo, x);
                    hi = std::max(hi, x);
                }
        return {lo, hi};
    }
};

TEST_F(EventListPrintTest, PageLayoutTitleColumnTitlesAndRules) {
    CEventView* list = ListOf(12);
    const auto pages = Print(list);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(list->GetPageCount(), 1);
    const CPrintedPage& page = pages.front();
    ASSERT_EQ(page.dpi, kPrinterDpi);
    const int margin = page.dpi / 2;
    // The title line: centred on the page.
    const auto title = InkColumns(page, margin, margin + 20);
    ASSERT_GE(title.first, 0);
    EXPECT_NEAR((title.first + title.second) / 2, page.width / 2, 12);

    // Vertical rules after columns 1 to 5 reach down to the bottom margin; none after 6.
    const int bottom = page.height - margin - 1;
    std::vector<int> rules;
    for (int x = 0; x < page.width; ++x)
        if (Dark(page, x, bottom) && Dark(page, x, bottom - 200))
            rules.push_back(x);
    ASSERT_EQ(rules.size(), 5u) << "one rule after each of columns 1 to 5";
    // The column titles sit left of the horizontal rule; columns 7 and 8 have none: nothing
    // is written in the title band right of column 6's title.
    int ruleY = -1;
    for (int y = margin; y < margin + 200 && ruleY < 0; ++y)
        if (Dark(page, margin + 1, y) && Dark(page, page.width - margin - 2, y))
            ruleY = y;
    ASSERT_GT(ruleY, margin);
    const auto band = InkColumns(page, margin + 25, ruleY - 1);
    ASSERT_GE(band.first, 0);
    EXPECT_GE(band.first, margin - 1);
    const EventListColumn* cols = GetEventListColumns();
    const int a = (rules[1] - rules[0]) / (cols[2].width + 1);
    EXPECT_LT(band.second, margin + (cols[7].start - cols[1].start) * a) << "columns 7 and 8 untitled";
    // Rows below: text in columns 7 and 8 (velocity and duration).
    const auto rowsRight = InkColumns(page, ruleY + 4, page.height - margin);
    EXPECT_GT(rowsRight.second, margin + (cols[7].start - cols[1].start) * a);
}

TEST_F(EventListPrintTest, APageAloneEqualsThatPageOfAWholeRun) {
    CEventView* list = ListOf(200);
    const auto all = Print(list);
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(list->GetPageCount(), static_cast<int>(all.size()));
    const auto third = Print(list, 3, 3);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_TRUE(third.front().pixels == all[2].pixels);
    EXPECT_FALSE(all[1].pixels == all[2].pixels);
}

TEST_F(EventListPrintTest, AnEmptyListPrintsABlankPageAndCountsNone) {
    CEventView* list = ListOf(0);
    ASSERT_EQ(list->GetRowCount(), 0);
    const auto pages = Print(list);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(list->GetPageCount(), 0);
    EXPECT_EQ(InkColumns(pages.front(), 0, pages.front().height).first, -1) << "no title either";
}

TEST_F(EventListPrintTest, AChosenTwelvePointFontIsKeptForTheNextRun) {
    CEventView* list = ListOf(600);
    const std::size_t tenPoint = Print(list).size();
    ASSERT_EQ(list->GetPrintPointSize(), 10);
    const CString face = list->GetPrintFontDescription().lfFaceName;
    // The print font command: the dialog lists fixed-pitch faces only; 12 points, OK.
    bool onlyFixed = true;
    vexil_test::whenModal({[&onlyFixed] {
        auto* dialog = vexil_test::visibleTopLevel<QDialog>();
        if (!dialog || dialog->objectName() != QStringLiteral("FontDialog"))
            return false;
        auto* faces = dialog->findChild<QListWidget*>(QStringLiteral("faces"));
        for (int i = 0; faces && i < faces->count(); ++i)
            onlyFixed = onlyFixed && QFontDatabase::isFixedPitch(faces->item(i)->text());
        dialog->findChild<QSpinBox*>(QStringLiteral("size"))->setValue(12);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return true;
    }});
    ListCommand(list, ID_EVENT_LIST_PRINT_FONT);
    EXPECT_TRUE(onlyFixed);
    EXPECT_EQ(list->GetPrintPointSize(), 12);
    EXPECT_EQ(CString(list->GetPrintFontDescription().lfFaceName), face);
    const std::size_t twelvePoint = Print(list).size();
    EXPECT_GT(twelvePoint, tenPoint) << "larger rows, more pages";
    EXPECT_EQ(Print(list).size(), twelvePoint) << "and again in the run after";
}

TEST_F(EventListPrintTest, PrintsToAPdfFileAndPreviewsFromTheCommand) {
    CEventView* list = ListOf(100);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "vexil_event_list_print.pdf";
    std::filesystem::remove(path);
    ASSERT_TRUE(list->PrintToPdf(CString(path.u16string().c_str()).GetString()));
    std::ifstream in(path, std::ios::binary);
    char head[5] = {};
    in.read(head, 4);
    EXPECT_STREQ(head, "%PDF");
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::filesystem::remove(path);

    ListCommand(list, ID_EVENT_LIST_PRINT_PREVIEW);
    EXPECT_TRUE(IsPrintPreviewOpen());
    EXPECT_EQ(GetPrintPreviewPages().size(), static_cast<std::size_t>(list->GetPageCount()));
}

}  // namespace
}  // namespace ev_window_test
