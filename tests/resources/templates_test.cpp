#include "resources/templates.h"

#include <gtest/gtest.h>

namespace {

using resources::TemplateProblem;

TEST(DialogTemplate, ReadsHeaderAndControlsInOrder) {
    const char* text =
        "# a dialog\n"
        "DIALOG 0 0 186 95\r\n"
        "STYLE 0x80C80000|0x40\n"
        "CAPTION \"Say \"\"hi\"\"\"\n"
        "FONT 8 \"Sans\"\n"
        "CONTROL 1 \"BUTTON\" \"OK\" 0x50010001 129 7 50 14\n"
        "  CONTROL -1 \"STATIC\" \"Tab\\there\" 0x50000000 7 7 60 8 0x20000\n";
    std::vector<TemplateProblem> problems;
    auto d = resources::parseDialog(text, &problems);
    ASSERT_TRUE(d);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(d->style, 0x80C80040u);
    EXPECT_EQ(d->cx, 186);
    EXPECT_EQ(d->cy, 95);
    EXPECT_EQ(d->caption, u"Say \"hi\"");
    EXPECT_EQ(d->pointSize, 8);
    EXPECT_EQ(d->faceName, u"Sans");
    ASSERT_EQ(d->items.size(), 2u);
    EXPECT_EQ(d->items[0].id, 1);
    EXPECT_EQ(d->items[0].className, u"BUTTON");
    EXPECT_EQ(d->items[0].style, 0x50010001u);
    EXPECT_EQ(d->items[0].x, 129);
    EXPECT_EQ(d->items[0].cy, 14);
    EXPECT_EQ(d->items[1].id, -1);
    EXPECT_EQ(d->items[1].text, u"Tab\there");
    EXPECT_EQ(d->items[1].exStyle, 0x20000u);
}

TEST(DialogTemplate, MalformedLinesAreReportedAndSkipped) {
    const char* bad[] = {
        "CONTROL 1 BUTTON \"OK\" 0 1 2 3 4",      // unquoted class
        "CONTROL 1 \"BUTTON\" \"OK\" 0 1 2 3",    // too few fields
        "CONTROL 70000 \"BUTTON\" \"OK\" 0 1 2 3 4",
        "CONTROL 1 \"BUTTON\" \"OK\" zz 1 2 3 4",
        "CONTROL 1 \"BUTTON\" \"OK\" 0 1 2 3 99999",
        "CAPTION \"open",
        "CAPTION \"bad \\q\"",
        "FONT 0 \"Sans\"",
        "WIDGET 1",
        "\"quoted\" first",
    };
    for (const char* line : bad) {
        std::vector<TemplateProblem> problems;
        const std::string text = std::string("DIALOG 0 0 10 10\nCONTROL 2 \"EDIT\" \"\" 0 0 0 5 5\n") + line +
                                 "\nCONTROL 3 \"EDIT\" \"\" 0 0 0 5 5\n";
        auto d = resources::parseDialog(text, &problems);
        ASSERT_TRUE(d) << line;
        ASSERT_EQ(problems.size(), 1u) << line;
        EXPECT_EQ(problems[0].line, 3) << line;
        ASSERT_EQ(d->items.size(), 2u) << line;
        EXPECT_EQ(d->items[1].id, 3) << line;
    }
    std::vector<TemplateProblem> problems;
    EXPECT_FALSE(resources::parseDialog("CAPTION \"x\"\n", &problems));
    EXPECT_FALSE(problems.empty());
}

TEST(MenuTemplate, NestsPopupsWithFlags) {
    const char* text =
        "POPUP \"&File\"\n"
        "  MENUITEM 100 \"&New\\tCtrl+N\"\n"
        "  SEPARATOR\n"
        "  POPUP \"Recent\" GRAYED\n"
        "    MENUITEM 101 \"One\" CHECKED MENUBREAK\n"
        "  END\n"
        "END\n"
        "POPUP \"&Help\"\n"
        "  MENUITEM 0x102 \"About\" OWNERDRAW\n"
        "END\n";
    std::vector<TemplateProblem> problems;
    auto m = resources::parseMenu(text, &problems);
    ASSERT_TRUE(m);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(m->size(), 2u);
    const auto& file = (*m)[0];
    EXPECT_EQ(file.flags, resources::kMenuPopup);
    ASSERT_EQ(file.children.size(), 3u);
    EXPECT_EQ(file.children[0].text, u"&New\tCtrl+N");
    EXPECT_EQ(file.children[0].id, 100u);
    EXPECT_EQ(file.children[1].flags, resources::kMenuSeparator);
    EXPECT_EQ(file.children[2].flags, resources::kMenuPopup | resources::kMenuGrayed);
    ASSERT_EQ(file.children[2].children.size(), 1u);
    EXPECT_EQ(file.children[2].children[0].flags, resources::kMenuChecked | resources::kMenuBreak);
    EXPECT_EQ((*m)[1].children[0].id, 0x102u);
    EXPECT_EQ((*m)[1].children[0].flags, resources::kMenuOwnerDraw);

    problems.clear();
    EXPECT_FALSE(resources::parseMenu("POPUP \"a\"\nMENUITEM 1 \"b\"\n", &problems));
    problems.clear();
    auto extraEnd = resources::parseMenu("MENUITEM 1 \"b\" SHINY\nEND\nMENUITEM 0 \"c\"\n", &problems);
    ASSERT_TRUE(extraEnd);
    EXPECT_TRUE(extraEnd->empty());
    EXPECT_EQ(problems.size(), 3u);
}

TEST(AcceleratorTable, KeysFlagsAndErrors) {
    struct Case {
        const char* line;
        bool ok;
        std::uint8_t fVirt;
        std::uint16_t key;
    };
    const Case cases[] = {
        {"\"n\" 100 VIRTKEY CONTROL", true, resources::kAccelVirtKey | resources::kAccelControl, 'N'},
        {"\"n\" 100", true, 0, 'n'},
        {"^C 100", true, 0, 3},
        {"VK_F5 100", true, resources::kAccelVirtKey, 0x74},
        {"VK_DELETE 100 SHIFT NOINVERT", true,
         resources::kAccelVirtKey | resources::kAccelShift | resources::kAccelNoInvert, 0x2E},
        {"0x41 100 VIRTKEY ALT", true, resources::kAccelVirtKey | resources::kAccelAlt, 0x41},
        {"\"n\" 100 CONTROL", false, 0, 0},
        {"\"nn\" 100", false, 0, 0},
        {"VK_F25 100", false, 0, 0},
        {"\"n\" 0", false, 0, 0},
        {"\"n\" 100 HYPER", false, 0, 0},
        {"\"n\"", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<TemplateProblem> problems;
        auto t = resources::parseAccelerators(std::string("# keys\n") + c.line + "\n", &problems);
        ASSERT_TRUE(t) << c.line;
        if (!c.ok) {
            EXPECT_TRUE(t->empty()) << c.line;
            ASSERT_EQ(problems.size(), 1u) << c.line;
            EXPECT_EQ(problems[0].line, 2);
            continue;
        }
        ASSERT_EQ(t->size(), 1u) << c.line;
        EXPECT_EQ((*t)[0].fVirt, c.fVirt) << c.line;
        EXPECT_EQ((*t)[0].key, c.key) << c.line;
        EXPECT_EQ((*t)[0].cmd, 100) << c.line;
    }
}

TEST(ToolbarRecord, TextToRecordBytesAndBack) {
    auto r = resources::parseToolbar("VERSION 1\nSIZE 16 15\nBUTTON 0xE100\nSEPARATOR\nBUTTON 32771\n");
    ASSERT_TRUE(r);
    const std::vector<std::uint8_t> expected = {0x01, 0x00, 0x10, 0x00, 0x0F, 0x00, 0x03, 0x00,
                                                0x00, 0xE1, 0x00, 0x00, 0x03, 0x80};
    EXPECT_EQ(resources::toolbarBytes(*r), expected);
    auto back = resources::readToolbarBytes(expected.data(), expected.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ids, (std::vector<std::uint16_t>{0xE100, 0, 32771}));
    // Every cut short of the whole record is refused.
    for (std::size_t n = 0; n < expected.size(); ++n) {
        EXPECT_FALSE(resources::readToolbarBytes(expected.data(), n)) << n;
    }
    std::vector<TemplateProblem> problems;
    resources::parseToolbar("SIZE 0 15\nBUTTON\nSTRIPE\n", &problems);
    EXPECT_EQ(problems.size(), 3u);
}

TEST(EmbeddedTemplates, UnknownNumbersFindNothing) {
    EXPECT_TRUE(resources::embeddedTemplateText(resources::TemplateKind::Dialog, 0xFFFFFFF0u).empty());
    EXPECT_EQ(resources::findDialog(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(resources::findMenu(0xFFFFFFF0u), nullptr);
}

}  // namespace
