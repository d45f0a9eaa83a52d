// The main window's resources: its menus, key tables and toolbar records parse without a
// problem, the menus carry the popups and toggle commands the window relies on, the key table
// holds the keys users expect, and every toolbar of the table has a picture strip as wide as its
// buttons (and face strips for the image ids the table names).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "resources/bitmaps.h"
#include "resources/templates.h"
#include "ui/shell/main_frame_state.h"

namespace {

using resources::TemplateKind;

std::vector<std::u16string> popupTitles(const std::vector<resources::MenuNode>& menu) {
    std::vector<std::u16string> out;
    for (const auto& node : menu) out.push_back(node.text);
    return out;
}

bool hasCommand(const std::vector<resources::MenuNode>& nodes, std::uint32_t id) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const resources::MenuNode& n) { return n.id == id || hasCommand(n.children, id); });
}

// The width of a PNG from its header, 0 when the bytes are not one.
std::uint32_t pngWidth(std::uint32_t id) {
    const auto bytes = resources::bitmapPng(id);
    if (bytes.size() < 24) return 0;
    return (std::uint32_t{bytes[16]} << 24) | (std::uint32_t{bytes[17]} << 16) | (std::uint32_t{bytes[18]} << 8) |
           bytes[19];
}

TEST(MainWindowResources, EveryTextParsesCleanly) {
    const std::pair<TemplateKind, std::uint32_t> texts[] = {
        {TemplateKind::Menu, 156},         {TemplateKind::Menu, 158},         {TemplateKind::Menu, 401},
        {TemplateKind::Accelerators, 200}, {TemplateKind::Accelerators, 158},
    };
    for (const auto& [kind, id] : texts) {
        std::vector<resources::TemplateProblem> problems;
        const std::string_view text = resources::embeddedTemplateText(kind, id);
        ASSERT_FALSE(text.empty()) << id;
        if (kind == TemplateKind::Menu) {
            EXPECT_TRUE(resources::parseMenu(text, &problems).has_value()) << id;
        } else {
            EXPECT_TRUE(resources::parseAccelerators(text, &problems).has_value()) << id;
        }
        EXPECT_TRUE(problems.empty()) << id << ": " << (problems.empty() ? "" : problems[0].message);
    }
    for (const auto& row : shell::ToolbarTable()) {
        std::vector<resources::TemplateProblem> problems;
        EXPECT_TRUE(resources::parseToolbar(resources::embeddedTemplateText(TemplateKind::Toolbar, row.resource),
                                            &problems).has_value());
        EXPECT_TRUE(problems.empty()) << row.resource;
    }
}

TEST(MainWindowResources, MenusHaveTheirPopupsAndEveryBarToggle) {
    const auto* idle = resources::findMenu(156);
    const auto* project = resources::findMenu(158);
    const auto* bars = resources::findMenu(401);
    ASSERT_TRUE(idle && project && bars);
    EXPECT_EQ(popupTitles(*idle), (std::vector<std::u16string>{u"&File", u"&View", u"&Options", u"&Window", u"&Help"}));
    EXPECT_EQ(popupTitles(*project),
              (std::vector<std::u16string>{u"&File", u"&Edit", u"&View", u"&Transport", u"&Options", u"T&ools",
                                           u"T&rack", u"&Insert", u"&Window", u"&Help"}));
    // The Tools popup starts with the placeholder its first opening replaces by the tools.
    EXPECT_TRUE(hasCommand(*project, 33654));
    EXPECT_TRUE(hasCommand(*project, 32889));
    std::vector<std::uint32_t> toggles{shell::kTransportBarToggle};
    for (const auto& row : shell::ToolbarTable()) toggles.push_back(row.toggle);
    for (std::uint32_t id : toggles) {
        EXPECT_TRUE(hasCommand(*idle, id)) << id;
        EXPECT_TRUE(hasCommand(*project, id)) << id;
        EXPECT_TRUE(hasCommand((*bars)[0].children, id)) << id;
    }
    for (std::uint32_t transport : {32797u, 32799u, 32798u, 33842u}) EXPECT_TRUE(hasCommand(*project, transport));
    // The Track popup: name, output, the strip settings and wipe.
    for (std::uint32_t track = 32915; track <= 32926; ++track)
        if (track != 32917) EXPECT_TRUE(hasCommand(*project, track)) << track;
    EXPECT_TRUE(hasCommand(*project, 32931));
}

TEST(MainWindowResources, KeyTableHoldsTheFileKeysAndSpace) {
    const auto* keys = resources::findAccelerators(200);
    ASSERT_NE(keys, nullptr);
    auto find = [&](std::uint16_t key, std::uint8_t flags) -> int {
        for (const auto& e : *keys) {
            if (e.key == key && e.fVirt == flags) return e.cmd;
        }
        return -1;
    };
    const std::uint8_t ctrl = resources::kAccelVirtKey | resources::kAccelControl;
    EXPECT_EQ(find('N', ctrl), 57600);
    EXPECT_EQ(find('O', ctrl), 57601);
    EXPECT_EQ(find('S', ctrl), 57603);
    EXPECT_EQ(find(0x20, resources::kAccelVirtKey), 33842);
}

TEST(MainWindowResources, EveryToolbarHasPicturesAsWideAsItsButtons) {
    for (const auto& row : shell::ToolbarTable()) {
        const auto* record = resources::findToolbar(row.resource);
        ASSERT_NE(record, nullptr) << row.resource;
        const auto buttons = static_cast<std::uint32_t>(std::count_if(record->ids.begin(), record->ids.end(),
                                                                      [](std::uint16_t id) { return id != 0; }));
        ASSERT_GT(buttons, 0u) << row.resource;
        EXPECT_EQ(pngWidth(row.resource), buttons * record->width) << row.resource;
        for (std::uint32_t face : row.images) {
            if (face != 0) EXPECT_EQ(pngWidth(face), buttons * 23) << row.resource << " face " << face;
        }
    }
    EXPECT_GT(pngWidth(1338u), 0u);
}

}  // namespace
