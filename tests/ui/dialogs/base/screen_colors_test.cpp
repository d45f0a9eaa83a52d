// The screen colour table: defaults, the two registry keys it reads at start-up, saving, system
// colour codes resolved at each use, the shared pens and brushes, bitmaps recoloured by element
// and the chooser's custom colours.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "foundation/settings/reg_key.h"
#include "platform/system/registry.h"
#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "resources/bitmaps.h"
#include "resources/string_table.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"

namespace {

// The row's display name doubles as its registry value name, so the helpers below find a saved
// colour through the string table.
std::u16string scName(int row) { return resources::loadString(GetDefaultScreenColors()[row].nameStringId); }

// Returns void because a fatal gtest assertion needs a void function. A failure leaves this helper
// only, and the calling test goes on.
void scWriteDword(const WCHAR* subkey, int row, std::uint32_t value) {
    CAppRegKey key(subkey, 1, kRegRootCurrentUser, FALSE);
    ASSERT_EQ(key.SetDWord(scName(row).c_str(), value), ERROR_SUCCESS);
}

// Gives the fallback when the value is missing. Callers pass one that differs from the colour they
// expect, so that an unsaved value fails the check.
std::uint32_t scReadDword(int row, std::uint32_t fallback) {
    CAppRegKey key(u"Colors", 0, kRegRootCurrentUser, FALSE);
    return key.GetDWord(scName(row).c_str(), fallback);
}

class ScreenColorsTest : public vexil_test::UiAppTest {
protected:
    // Registers the live table, so that GetColorFromTable reads the values that loading and
    // editing store. With no table registered it would give the fallback colours.
    void SetUp() override { SetScreenColorTable(GetScreenColorTable()); }
    void TearDown() override {
        // Table registration, notifier, drawing objects, system colours, bitmap cache and stored
        // colours are all shared by the process. Each is undone here because a leftover would
        // change what the next test sees.
        SetScreenColorTable(nullptr);
        SetScreenColorsNotify(nullptr);
        DeleteColorGdiObjects();
        platform::ui::resetSystemColours();
        CBitmapCache::FreeInstance();
        ResetScreenColors();
    }

    // As a member it is built anew for each test and outlives TearDown. The test of a fresh
    // registry relies on finding nothing saved by the tests before it.
    vexil_test::ScopedRegistryFolder registry_;
};

TEST_F(ScreenColorsTest, RowsHaveDistinctNamedIdsAndTheListedDefaults) {
    const ScreenColorRow* rows = GetDefaultScreenColors();
    // Sets drop duplicates, so a size of 197 at the end proves that all ids, and likewise all
    // names, are different.
    std::set<std::uint32_t> ids;
    std::set<std::u16string> names;
    for (int i = 0; i < kScreenColorCount; ++i) {
        // Callers use the array position as the colour index, so a row out of place would give its
        // colour to another element.
        EXPECT_EQ(rows[i].index, static_cast<std::uint32_t>(i));
        ids.insert(rows[i].nameStringId);
        const std::u16string name = scName(i);
        EXPECT_FALSE(name.empty()) << "row " << i << " has no display name";
        names.insert(name);
    }
    EXPECT_EQ(ids.size(), 197u);
    EXPECT_EQ(names.size(), 197u) << "names are registry value names and must differ";
    // Spot checks across the runs of name ids.
    EXPECT_EQ(rows[14].nameStringId, 16667u);
    EXPECT_EQ(rows[61].nameStringId, 18289u);
    EXPECT_EQ(rows[178].nameStringId, 17768u);
    EXPECT_EQ(rows[196].nameStringId, 17927u);

    struct Case {
        int row;
        std::uint32_t value;
    };
    // Rows 0, 79 and 92 default to system colour codes; the others are plain COLORREFs, with blue
    // in the high byte. 0xC89D86 is red 0x86, green 0x9D and blue 0xC8.
    const Case cases[] = {{0, 0x10000000},  {79, 0x20000000}, {92, 0x20000000}, {2, 0xC6BBB3},
                          {3, 0xC89D86},    {16, 0xFF00FF},   {29, 0x5A5A7C},   {38, 0x8A6857},
                          {149, 0x9494B1},  {178, 0xC09787},  {159, 0x5A5A7C},  {166, 0x5C987F},
                          {167, 0x6A985C},  {168, 0x98665C},  {189, 0x0080FF},  {193, 0x915A32},
                          {144, 0x493633}};
    for (const Case& c : cases) EXPECT_EQ(rows[c.row].color, c.value) << "row " << c.row;
    // The recording preview (shade 18, waveform 19) shows on the track pane's background (39).
    EXPECT_NE(rows[18].color, rows[39].color);
    EXPECT_NE(rows[19].color, rows[39].color);
    EXPECT_NE(rows[19].color, rows[18].color);
    // Rows without a default of their own keep what views painted before the table existed.
    for (int row : {1, 68, 77, 94, 95, 98, 145, 146, 15})
        EXPECT_EQ(rows[row].color, GetFallbackScreenColor(row)) << "row " << row;
}

TEST_F(ScreenColorsTest, FreshRegistryGivesDefaultsAndCodesFollowTheSystemScheme) {
    // Finding no saved keys still counts as success and yields the defaults.
    ASSERT_EQ(LoadScreenColors(), 1);
    for (int i = 0; i < kScreenColorCount; ++i)
        EXPECT_EQ(GetScreenColorValue(i), GetDefaultScreenColors()[i].color) << "row " << i;
    EXPECT_EQ(GetColorFromTable(0), GetSysColor(COLOR_WINDOW));
    // Row 0 stores a code and not a colour, so the change must show without loading or applying
    // anything again.
    platform::ui::setSystemColour(COLOR_WINDOW, RGB(12, 34, 56));
    EXPECT_EQ(GetColorFromTable(0), RGB(12, 34, 56)) << "resolved at each use";
    EXPECT_EQ(GetColorFromTable(29), 0x5A5A7Cu);
    // Indices on either side of 0..196 give 0 and do not read outside the table.
    EXPECT_EQ(GetColorFromTable(-1), 0u);
    EXPECT_EQ(GetColorFromTable(kScreenColorCount), 0u);
}

// Painting reads the live table's stored values in place: an edit shows at the next read, a
// code still resolves, and another table registered afterwards is asked itself.
TEST_F(ScreenColorsTest, ReadsFollowEditsAndTheRegisteredTable) {
    SetScreenColorValue(29, RGB(1, 2, 3));
    EXPECT_EQ(GetColorFromTable(29), RGB(1, 2, 3));
    // The first code stands for the window colour. Any row can hold a code, not just those whose
    // default is one.
    SetScreenColorValue(29, kSystemColorCodes[0]);
    platform::ui::setSystemColour(COLOR_WINDOW, RGB(40, 50, 60));
    EXPECT_EQ(GetColorFromTable(29), RGB(40, 50, 60));
    ResetScreenColors();
    EXPECT_EQ(GetColorFromTable(29), 0x5A5A7Cu);

    // Stands in for a foreign table. Its answer, the same for every index, shows that reads go
    // through the registered object and not to the stored values.
    struct Constant final : IScreenColorTable {
        COLORREF GetColorFromTable(int) override { return RGB(7, 7, 7); }
    } constant;
    SetScreenColorTable(&constant);
    EXPECT_EQ(GetColorFromTable(29), RGB(7, 7, 7));
    // Unregistered while the local object still exists; TearDown would come too late, after it has
    // gone out of scope.
    SetScreenColorTable(nullptr);
    EXPECT_EQ(GetColorFromTable(29), GetFallbackScreenColor(29));
    EXPECT_EQ(GetColorFromTable(kColorEqCurve), GetFallbackScreenColor(kColorEqCurve));
}

TEST_F(ScreenColorsTest, ResolveColorMapsOnlyTheSixCodes) {
    platform::ui::setSystemColour(COLOR_BTNTEXT, RGB(1, 2, 3));
    platform::ui::setSystemColour(COLOR_BTNSHADOW, RGB(4, 5, 6));
    // A code has 1 to 6 in its top four bits and zeros in the other 28. Here 4 is button text and
    // 6 is button shadow.
    EXPECT_EQ(ResolveColor(0x40000000), RGB(1, 2, 3));
    EXPECT_EQ(ResolveColor(0x60000000), RGB(4, 5, 6));
    EXPECT_EQ(ResolveColor(0x10000000), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(ResolveColor(0x40000001), 0x40000001u) << "low bits set: a plain value";
    // The largest value whose top four bits are zero; it comes back unchanged.
    EXPECT_EQ(ResolveColor(0x0FFFFFFF), 0x0FFFFFFFu);
    EXPECT_EQ(ResolveColor(0x70000000), 0x70000000u) << "codes past 6 stand for nothing";
    EXPECT_EQ(ResolveColor(0xF0000000), 0xF0000000u);
}

TEST_F(ScreenColorsTest, RegistryValuesOverlayTheDefaults) {
    // Loading works in layers: the defaults, then Color Assignments, which holds small palette
    // numbers, then Colors, which holds stored values. A later layer wins, and an unusable entry
    // leaves what the layer below gave.
    scWriteDword(u"Color Assignments", 5, 16);   // the window code
    scWriteDword(u"Color Assignments", 6, 16);
    scWriteDword(u"Color Assignments", 7, 12);   // palette blue
    scWriteDword(u"Color Assignments", 8, 22);   // out of the palette: ignored
    scWriteDword(u"Colors", 6, 0x00123456);      // overrides the assignment
    scWriteDword(u"Colors", 9, 0x40000000);      // follows button text
    // One bit away from the button text code, so it must not follow the system scheme.
    scWriteDword(u"Colors", 10, 0x40000001);     // a plain colour
    {
        // The inner block closes the key before the load. The entry exists under the right name
        // but holds text where a number is expected.
        CAppRegKey key(u"Colors", 1, kRegRootCurrentUser, FALSE);
        key.SetString(scName(11).c_str(), u"not a number");
    }
    platform::ui::setSystemColour(COLOR_BTNTEXT, RGB(9, 8, 7));
    LoadScreenColors();
    EXPECT_EQ(GetScreenColorValue(5), 0x10000000u);
    EXPECT_EQ(GetScreenColorValue(6), 0x00123456u);
    EXPECT_EQ(GetScreenColorValue(7), 0x0000FFu);
    EXPECT_EQ(GetScreenColorValue(8), GetDefaultScreenColors()[8].color);
    // Rows 9 and 10 are read resolved, to show which of the two nearly equal values is taken as a
    // code. The other rows are read as stored.
    EXPECT_EQ(GetColorFromTable(9), RGB(9, 8, 7));
    EXPECT_EQ(GetColorFromTable(10), 0x40000001u);
    EXPECT_EQ(GetScreenColorValue(11), GetDefaultScreenColors()[11].color) << "a text value keeps the default";
    // A second load starts from the defaults again, not from what the first one left.
    {
        // A null subkey opens the application's own key, from which the whole assignments subkey
        // is deleted.
        CAppRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
        ASSERT_EQ(app.DeleteSubKeyTree(u"Color Assignments"), 0);
    }
    LoadScreenColors();
    // Row 5 came from the deleted key alone, so it falls back to its default. Had the second load
    // built on the first, it would still hold the window code.
    EXPECT_EQ(GetScreenColorValue(5), GetDefaultScreenColors()[5].color);
    EXPECT_EQ(GetScreenColorValue(6), 0x00123456u);
}

TEST_F(ScreenColorsTest, SaveWritesStoredValuesCodesIncludedAndRoundTrips) {
    LoadScreenColors();
    SetScreenColorValue(1, 0x00ABCDEF);
    // The code for the button face; it has to come back from the registry as a code and resolve
    // only when used.
    SetScreenColorValue(2, 0x30000000);
    SaveScreenColors();
    EXPECT_EQ(scReadDword(0, 0), 0x10000000u) << "the code, not the colour it resolves to";
    EXPECT_EQ(scReadDword(1, 0), 0x00ABCDEFu);
    EXPECT_EQ(scReadDword(2, 0), 0x30000000u);
    // The last row is checked as well, to show that saving reaches the end of the table, and rows
    // nobody edited are written too.
    EXPECT_EQ(scReadDword(196, 0xFFFFFFFF), GetDefaultScreenColors()[196].color);
    // Clears the edits in memory, so the values seen after the next load can come only from the
    // registry.
    ResetScreenColors();
    EXPECT_EQ(GetScreenColorValue(1), GetDefaultScreenColors()[1].color);
    LoadScreenColors();
    EXPECT_EQ(GetScreenColorValue(1), 0x00ABCDEFu);
    EXPECT_EQ(GetScreenColorValue(2), 0x30000000u);
    EXPECT_EQ(GetColorFromTable(2), GetSysColor(COLOR_BTNFACE));
}

TEST_F(ScreenColorsTest, SharedObjectsFollowTheTableAndApplyNotifiesDocuments) {
    LoadScreenColors();
    // Reads a pen's colour from the GDI object itself. It uses EXPECT because a fatal assertion
    // cannot stand in a lambda that returns a value.
    auto penColour = [](HPEN pen) {
        LOGPEN lp{};
        EXPECT_NE(::GetObjectW(pen, sizeof lp, &lp), 0);
        return lp.lopnColor;
    };
    ASSERT_NE(GetColorPen2(), nullptr);
    EXPECT_EQ(penColour(GetColorPen2()), 0xC6BBB3u);
    EXPECT_EQ(penColour(GetColorPen3()), 0xC89D86u);
    EXPECT_EQ(penColour(GetColorPen16()), 0xFF00FFu);
    LOGBRUSH lb{};
    ASSERT_NE(::GetObjectW(GetColorBrush0(), sizeof lb, &lb), 0);
    EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_WINDOW));

    // Static so that the notifier lambda can reach it without a capture, and cleared because a
    // static would keep its entries if the test ran again in the same process.
    static std::vector<std::pair<std::int32_t, std::intptr_t>> hints;
    hints.clear();
    SetScreenColorsNotify([](std::int32_t hint, std::intptr_t arg) { hints.emplace_back(hint, arg); });
    // The table changes at once but the shared pens do not. Code that edits colours must call
    // ApplyScreenColors before painting with them.
    SetScreenColorValue(3, RGB(1, 2, 3));
    EXPECT_EQ(penColour(GetColorPen3()), 0xC89D86u) << "objects change only when colours are applied";
    ApplyScreenColors();
    // The pen is fetched again instead of kept from before, since applying may replace the handle.
    EXPECT_EQ(penColour(GetColorPen3()), RGB(1, 2, 3));
    // One notification for the whole apply, with hint 26 and argument -1, however many colours
    // were edited.
    EXPECT_EQ(hints, (std::vector<std::pair<std::int32_t, std::intptr_t>>{{26, -1}}));
    DeleteColorGdiObjects();
    // After the deletion the getters return null, so callers must not count on a pen or brush
    // being there.
    EXPECT_EQ(GetColorPen2(), nullptr);
    EXPECT_EQ(GetColorBrush0(), nullptr);
    DeleteColorGdiObjects();  // twice is harmless
}

// Registers a PNG of two pixels under the id. The grey one at (0, 0) is the one scPixel reads; its
// equal channels of 100 make the tint easy to work out.
void scRegisterGreyBitmap(UINT id) {
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(100, 100, 100));
    image.setPixel(1, 0, qRgb(0, 128, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    resources::registerBitmap(id, {reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   static_cast<size_t>(bytes.size())});
}

COLORREF scPixel(CBitmap* bitmap) {
    HDC mem = ::CreateCompatibleDC(nullptr);
    // The former bitmap is selected back before the DC is deleted, because GDI lets a bitmap be
    // selected into only one DC at a time and the cache still uses this one.
    HGDIOBJ old = ::SelectObject(mem, *bitmap);
    const COLORREF c = ::GetPixel(mem, 0, 0);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    return c;
}

TEST_F(ScreenColorsTest, BroadcastRecoloursTheBitmapsOfEachElement) {
    constexpr UINT kSolo = 2357, kEcho = 2356;  // elements 60 and 61
    scRegisterGreyBitmap(kSolo);
    scRegisterGreyBitmap(kEcho);
    LoadScreenColors();
    CBitmapCache* cache = CBitmapCache::GetInstance();
    // Both bitmaps are put into the cache before the broadcast, and its effect is then read from
    // the cached copies.
    ASSERT_TRUE(cache->LoadBitmap(kSolo, nullptr, nullptr, 0, 0));
    ASSERT_TRUE(cache->LoadBitmap(kEcho, nullptr, nullptr, 0, 0));
    SetScreenColorValue(60, RGB(255, 0, 0));
    SetScreenColorValue(61, 0x50000000);
    platform::ui::setSystemColour(COLOR_BTNHIGHLIGHT, RGB(0, 0, 255));
    BroadcastColorChanges();
    // Each channel ends halfway between the grey and the element's colour: (100 + 255) / 2 = 177
    // and (100 + 0) / 2 = 50, with fractions dropped.
    EXPECT_EQ(scPixel(cache->GetBitmap(kSolo)), RGB(177, 50, 50));
    EXPECT_EQ(scPixel(cache->GetBitmap(kEcho)), RGB(50, 50, 177)) << "a code tints with the colour it resolves to";
    // Moved to another element, the bitmap follows only that one.
    cache->MoveToGroup(kSolo, 61);
    // Element 60 turns green as a trap: a bitmap still tied to it would come out as (50, 177, 50).
    SetScreenColorValue(60, RGB(0, 255, 0));
    platform::ui::setSystemColour(COLOR_BTNHIGHLIGHT, RGB(255, 255, 0));
    BroadcastColorChanges();
    // Yellow over the original grey gives 177, 177, 50. Starting from the earlier red tint would
    // give about 216, 152, 25, so each broadcast tints the source image and not the last result.
    EXPECT_EQ(scPixel(cache->GetBitmap(kSolo)), RGB(177, 177, 50));
}

TEST_F(ScreenColorsTest, CustomColoursAreReadOnlyAtTheirExactSize) {
    std::array<COLORREF, 16> colours{};
    // Filled with a value that is neither black nor saved, so zeros afterwards prove that the load
    // wrote every entry.
    colours.fill(0xDEAD);
    LoadCustomColors(colours.data(), sizeof colours);
    EXPECT_EQ(colours, (std::array<COLORREF, 16>{})) << "missing: sixteen blacks";
    std::array<COLORREF, 16> saved{};
    // Sixteen different colours, from 0 to 0x0F1E2D, so a shifted or shortened copy cannot compare
    // equal.
    for (std::size_t i = 0; i < saved.size(); ++i) saved[i] = static_cast<COLORREF>(i * 0x010203);
    SaveCustomColors(saved.data(), sizeof saved);
    LoadCustomColors(colours.data(), sizeof colours);
    EXPECT_EQ(colours, saved);
    const std::array<COLORREF, 8> shorter{1, 2, 3, 4, 5, 6, 7, 8};
    // Replaces the saved 64 bytes with 32. A load of 64 must then reject the data completely and
    // not fill just the first eight colours.
    SaveCustomColors(shorter.data(), sizeof shorter);
    colours.fill(0xDEAD);
    LoadCustomColors(colours.data(), sizeof colours);
    EXPECT_EQ(colours, (std::array<COLORREF, 16>{})) << "another size: zeros";
}

}  // namespace
