/*
 * Keeps the table of screen colours in three forms: the built-in defaults, the live values the
 * user can change, and the resolved values that painting reads. A live value is either a plain
 * colour or a code for a system colour, and codes stay unresolved in the live table so that they
 * follow the desktop. Loading layers registry values over the defaults; setting or resetting a
 * value updates the resolved form at once. The shared pens and brushes are separate copies of a
 * few rows and change when RecreateColorGdiObjects runs, for instance through ApplyScreenColors.
 */
#include "ui/dialogs/base/screen_colors.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/ui/cdc.h"
#include "platform/ui/system_colour_notice.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_consts.h"
#include "resources/string_table.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"

namespace {

constexpr const WCHAR* kColorsKey = u"Colors";
constexpr const WCHAR* kAssignmentsKey = u"Color Assignments";
constexpr const WCHAR* kCustomColorsValue = u"Custom Colors";


// Runs of rows whose name string ids count up with them: first row, last row, first id.
struct NameRun {
    int first, last;
    std::uint32_t id;
};
// Row 31 lies in the run that starts at row 29 with id 18080, so its name is string 18082. A row
// outside the runs would keep name id 0, which the Colors reader and writer skip.
constexpr NameRun kNameRuns[] = {
    {0, 14, 16653},    {15, 15, 16834},   {16, 16, 16875},   {17, 17, 16878},   {18, 18, 17568},
    {19, 19, 17571},   {20, 21, 17601},   {22, 22, 17152},   {23, 23, 17419},   {24, 25, 17339},
    {26, 26, 17588},   {27, 27, 17345},   {28, 28, 17359},   {29, 38, 18080},   {39, 39, 17078},
    {40, 40, 18107},   {41, 41, 18159},   {42, 61, 18270},   {62, 63, 18317},   {64, 64, 18238},
    {65, 67, 18371},   {68, 68, 17512},   {69, 71, 17595},   {72, 73, 17593},   {74, 76, 17590},
    {77, 77, 17589},   {78, 78, 17612},   {79, 80, 17617},   {81, 84, 17608},   {85, 88, 17613},
    {89, 97, 17619},   {98, 101, 17632},  {102, 102, 17647}, {103, 105, 18108}, {106, 112, 18550},
    {113, 113, 18501}, {114, 129, 18557}, {130, 138, 18575}, {139, 140, 17673}, {141, 147, 17726},
    {148, 148, 17769}, {149, 178, 17739}, {179, 179, 17809}, {180, 180, 18637}, {181, 188, 18641},
    {189, 189, 18497}, {190, 192, 17890}, {193, 193, 17907}, {194, 194, 17920}, {195, 196, 17926},
};

// Rows with a default of their own; every other row takes the framework's built-in default, so
// that painting does not change when the table is registered.
struct FixedDefault {
    int row;
    std::uint32_t value;
};
// Values are COLORREFs with red in the lowest byte: 0x5A5A7C is red 0x7C, green 0x5A, blue 0x5A.
constexpr std::uint32_t kFirstSet[10] = {0x5A5A7C, 0x5A7C5A, 0x7C5A5A, 0x5A7C7C, 0x7C7C5A,
                                         0x7C5A7C, 0x713D3D, 0x5C987F, 0x558F5F, 0x8A6857};
constexpr std::uint32_t kSecondSet[10] = {0x9494B1, 0x94B194, 0xB19494, 0x94B1B1, 0xB1B194,
                                          0xB194B1, 0xAA7C74, 0x98FCD3, 0x91C7A2, 0xC09787};
// Values with a lone top digit are system-colour codes, not colours: row 0 starts as code 1,
// COLOR_WINDOW, and row 79 as code 2, COLOR_WINDOWTEXT.
constexpr FixedDefault kFixedDefaults[] = {
    {0, 0x10000000},  {79, 0x20000000}, {80, 0x20000000}, {91, 0x20000000}, {92, 0x20000000},
    {2, 0xC6BBB3},    {3, 0xC89D86},    {16, 0xFF00FF},   {60, 0x64C8C8},   {61, 0x34FFC8},
    {72, 0x71645F},   {73, 0x463E3A},   {78, 0xA08678},   {101, 0xB1877A},  {141, 0x493633},
    {142, 0x695953},  {143, 0x95837B},  {144, 0x493633},  {189, 0x0080FF},  {193, 0x915A32},
    // The recording preview's shade and waveform: without defaults of their own they were black,
    // the colour of the pane behind them, and a take growing while recording could not be seen.
    {18, 0x000080},   {19, 0x6060FF},
};

// Legacy assignment numbers: sixteen plain colours, then the six system-colour codes.
constexpr std::uint32_t kColorAssignmentPalette[22] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    0x10000000, 0x20000000, 0x30000000, 0x40000000, 0x50000000, 0x60000000};

// Bitmaps that follow an element: the element, then its bitmap ids.
struct BitmapGroup {
    // A row index of the colour table, which also serves as the group number in the bitmap cache.
    UINT color;
    std::initializer_list<UINT> ids;
};
const BitmapGroup kColorBitmapGroups[] = {
    {142, {1053, 1069, 2377, 1052, 1070, 1009, 1008, 1010, 1011, 437,  438,  1081, 1080, 2348, 2350,
           2349, 2347, 1320, 1321, 434,  433,  1084, 1071, 436,  435,  1072, 1073, 1074, 1051, 1075,
           1036, 1076, 1035, 1002, 1003, 1005, 1004, 1077, 1078, 1037, 1038, 1082, 1083, 1001, 1007,
           1158, 1160, 1153, 1147, 1155, 1149, 1156, 1150, 1154, 1148, 1162, 1157, 1151, 1164, 1146,
           1152, 1163, 1313, 1314, 1161, 1159, 1334, 1329, 1335, 1333, 1337, 1331, 1330, 1336, 1332}},
    {143, {1179, 1178, 1177, 1043, 1054}},
    {144, {1176, 1175, 1174, 1030, 2285, 2316, 2286, 2407}},
    {141, {1034, 1068, 1307, 1301}},
    {73, {2360, 2361, 733, 734, 730, 735}},
    {72, {1020, 1021, 2344, 1022, 1025, 1024, 1026, 1027, 1028, 1029, 1023}},
    {78, {2355}},
    {60, {2357}},
    {61, {2356, 2388}},
    {189, {2389}},
    {101, {16045, 16046, 16042}},
    {193, {16021, 16022, 1202, 1200, 1201}},
};

// The system colour each code n = 1..6 stands for.
constexpr int kCodeSystemIndex[7] = {-1,          COLOR_WINDOW,    COLOR_WINDOWTEXT, COLOR_BTNFACE,
                                     COLOR_BTNTEXT, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};

// Later steps overwrite earlier ones: first the framework's fallback colours, then the two sets of
// ten, then single rows. Moving a step up would let a more general one replace its values.
std::array<ScreenColorRow, kScreenColorCount> BuildDefaults() {
    std::array<ScreenColorRow, kScreenColorCount> rows{};
    for (const NameRun& run : kNameRuns) {
        for (int i = run.first; i <= run.last; ++i) {
            rows[i].index = static_cast<std::uint32_t>(i);
            rows[i].nameStringId = run.id + static_cast<std::uint32_t>(i - run.first);
            rows[i].color = GetFallbackScreenColor(i);
        }
    }
    for (int i = 0; i < 10; ++i) {
        rows[29 + i].color = kFirstSet[i];
        rows[159 + i].color = kFirstSet[i];
        rows[149 + i].color = kSecondSet[i];
        rows[169 + i].color = kSecondSet[i];
    }
    // The loop has just given these two rows kFirstSet[8] and kFirstSet[9]; they differ from rows
    // 37 and 38 on purpose of this assignment, so it must follow the loop.
    rows[167].color = 0x6A985C;
    rows[168].color = 0x98665C;
    for (const FixedDefault& d : kFixedDefaults) rows[d.row].color = d.value;
    return rows;
}

const std::array<ScreenColorRow, kScreenColorCount>& Defaults() {
    static const std::array<ScreenColorRow, kScreenColorCount> rows = BuildDefaults();
    return rows;
}

// Starts as a copy of the defaults, so the table is usable before LoadScreenColors has run. Being
// a local static, it is built on first use, which also serves the constructor of g_table during
// start-up.
std::array<ScreenColorRow, kScreenColorCount>& Live() {
    static std::array<ScreenColorRow, kScreenColorCount> rows = Defaults();
    return rows;
}

struct SharedObjects {
    HPEN pen2 = nullptr, pen3 = nullptr, pen16 = nullptr;
    HBRUSH brush0 = nullptr, brush16 = nullptr;
} g_objects;

// Null until SetScreenColorsNotify is called; ApplyScreenColors then skips the notification.
ScreenColorsNotify g_notify = nullptr;

// Every row's value with system-colour codes resolved, kept up to date as values and the
// desktop's scheme change: painting reads these in place, a code as cheaply as a colour.
std::array<std::uint32_t, kScreenColorCount>& Resolved() {
    static std::array<std::uint32_t, kScreenColorCount> values{};
    return values;
}
// Must follow each change of a live row, or painting goes on with the old colour.
void ResolveRow(int index) { Resolved()[static_cast<std::size_t>(index)] = ResolveColor(Live()[index].color); }
void ResolveAllRows() {
    for (int i = 0; i < kScreenColorCount; ++i) ResolveRow(i);
}

class CLiveScreenColors final : public IScreenColorTable {
public:
    // The resolved values never move, so painting reads them in place.
    CLiveScreenColors() {
        // The rows are resolved before their address is published, so readers do not start with
        // zeros. The listener then resolves all rows again when the system colours change.
        ResolveAllRows();
        PublishStoredValues(Resolved().data(), kScreenColorCount);
        platform::ui::setSystemColoursListener(&ResolveAllRows);
    }
    COLORREF GetColorFromTable(int index) override {
        if (index < 0 || index >= kScreenColorCount) return 0;
        // This resolves from the live row instead of reading the resolved copy; an index outside
        // the table gives 0, black.
        return ResolveColor(Live()[index].color);
    }
};
CLiveScreenColors g_table;

template <typename Handle>
void DeleteHandle(Handle& h) {
    if (h) ::DeleteObject(h);
    // Clearing the handle makes a second delete harmless.
    h = nullptr;
}

void ReadColorAssignments() {
    CAppRegKey key(kAssignmentsKey, 0, kRegRootCurrentUser, FALSE);
    if (!key.IsOpen()) return;
    for (ScreenColorRow& row : Live()) {
        const std::u16string name = resources::loadString(row.nameStringId);
        const std::uint32_t n = key.GetDWord(name.c_str(), 0xFFFFFFFFu);
        // A missing value reads as 0xFFFFFFFF, fails this test and leaves the default in place, as
        // does any number from 22 up. Number 18 stores 0x30000000, the code for COLOR_BTNFACE.
        if (n < std::size(kColorAssignmentPalette)) row.color = kColorAssignmentPalette[n];
    }
}

void ReadScreenColors() {
    CAppRegKey key(kColorsKey, 0, kRegRootCurrentUser, FALSE);
    if (!key.IsOpen()) return;
    for (ScreenColorRow& row : Live()) {
        if (row.nameStringId == 0) continue;
        const std::u16string name = resources::loadString(row.nameStringId);
        // The row's present colour is the fallback, so a name missing from this key keeps its
        // legacy assignment or default.
        row.color = key.GetDWord(name.c_str(), row.color);
    }
}

// Files each bitmap under the row that colours it; BroadcastColorChanges later uses the group
// number as a row index.
void RegisterColorBitmaps() {
    CBitmapCache* cache = CBitmapCache::GetInstance();
    for (const BitmapGroup& group : kColorBitmapGroups)
        for (UINT id : group.ids) cache->MoveToGroup(id, group.color);
}

}  // namespace

const ScreenColorRow* GetDefaultScreenColors() { return Defaults().data(); }

// The order sets the precedence: defaults, then legacy assignments, then the Colors key. If an
// assignment gives a row 0x30000000 and Colors holds 0x00FF00 for it, the row ends as 0x00FF00.
// Resolving and creating the pens come after both reads because they use the final values.
int LoadScreenColors() {
    Live() = Defaults();
    ReadColorAssignments();
    ReadScreenColors();
    ResolveAllRows();
    RegisterColorBitmaps();
    RecreateColorGdiObjects();
    return 1;
}

IScreenColorTable* GetScreenColorTable() { return &g_table; }

void SaveScreenColors() {
    CAppRegKey key(kColorsKey, 1, kRegRootCurrentUser, FALSE);
    for (const ScreenColorRow& row : Live()) {
        if (row.nameStringId == 0) continue;
        // The unresolved value is written, so a system-colour code is still a code after the next
        // load and keeps following the desktop.
        key.SetDWord(resources::loadString(row.nameStringId).c_str(), row.color);
    }
}

COLORREF ResolveColor(std::uint32_t value) {
    // A code has a nonzero top digit and zeros below it. 0x20000000 gives n = 2 and becomes
    // COLOR_WINDOWTEXT, while 0x20000001 is returned unchanged. Values up to 0x0FFFFFFF leave
    // here, so entry 0 of the code table, -1, is not reached.
    if (value <= 0x0FFFFFFFu || (value & 0x0FFFFFFFu) != 0) return value;
    const std::uint32_t n = value >> 28;
    // Codes 7..15 stand for nothing: they are used as they are.
    if (n >= std::size(kCodeSystemIndex)) return value;
    return ::GetSysColor(kCodeSystemIndex[n]);
}

std::uint32_t GetScreenColorValue(int index) {
    if (index < 0 || index >= kScreenColorCount) return 0;
    return Live()[index].color;
}

// An index outside the table is ignored. The shared pens and brushes keep their old colours until
// ApplyScreenColors or RecreateColorGdiObjects is called.
void SetScreenColorValue(int index, std::uint32_t value) {
    if (index < 0 || index >= kScreenColorCount) return;
    Live()[index].color = value;
    ResolveRow(index);
}

void ResetScreenColors() {
    // Just the colours are copied; indexes and name ids do not change after the table is built.
    // Pens, brushes and the registry are left as they are.
    for (int i = 0; i < kScreenColorCount; ++i) Live()[i].color = Defaults()[i].color;
    ResolveAllRows();
}

CString GetScreenColorName(int index) {
    if (index < 0 || index >= kScreenColorCount) return CString();
    return CString(resources::loadString(Live()[index].nameStringId).c_str());
}

void RecreateColorGdiObjects() {
    // The old objects are deleted first so that they do not leak. Handles obtained earlier from
    // the getters become invalid, so callers should fetch them again after a change and not hold
    // them selected across it.
    DeleteColorGdiObjects();
    g_objects.pen2 = ::CreatePen(PS_SOLID, 0, ResolveColor(Live()[2].color));
    g_objects.pen3 = ::CreatePen(PS_SOLID, 0, ResolveColor(Live()[3].color));
    g_objects.pen16 = ::CreatePen(PS_SOLID, 0, ResolveColor(Live()[16].color));
    g_objects.brush0 = ::CreateSolidBrush(ResolveColor(Live()[0].color));
    g_objects.brush16 = ::CreateSolidBrush(ResolveColor(Live()[16].color));
}

void DeleteColorGdiObjects() {
    DeleteHandle(g_objects.pen2);
    DeleteHandle(g_objects.pen3);
    DeleteHandle(g_objects.pen16);
    DeleteHandle(g_objects.brush0);
    DeleteHandle(g_objects.brush16);
}

// The table keeps ownership of these handles; callers must not delete them. They are null before
// the first creation and after DeleteColorGdiObjects.
HPEN GetColorPen2() { return g_objects.pen2; }
HPEN GetColorPen3() { return g_objects.pen3; }
HPEN GetColorPen16() { return g_objects.pen16; }
HBRUSH GetColorBrush0() { return g_objects.brush0; }

// There is one slot: a new callback replaces the previous one, and null turns notification off.
void SetScreenColorsNotify(ScreenColorsNotify notify) { g_notify = notify; }

void ApplyScreenColors() {
    // The objects are rebuilt before the notification, so a listener that repaints at once gets
    // the new pens.
    RecreateColorGdiObjects();
    if (g_notify) g_notify(kHintScreenColors, -1);
}

void BroadcastColorChanges() {
    CBitmapCache* cache = CBitmapCache::GetInstance();
    std::vector<UINT> groups;
    cache->GetGroups(&groups);
    CDC dc;
    // A memory device context compatible with the screen, shared by all the tinting calls below.
    dc.CreateCompatibleDC(nullptr);
    for (UINT group : groups) cache->TintGroup(group, g_table.GetColorFromTable(static_cast<int>(group)), &dc);
}

void LoadCustomColors(void* buffer, std::uint32_t size) {
    if (!buffer) return;
    // The buffer is zeroed first, so a missing value or one of another size yields zeros: with
    // size 64, a stored value of 60 bytes is ignored.
    std::fill_n(static_cast<unsigned char*>(buffer), size, 0);
    CAppRegKey key(kColorsKey, 0, kRegRootCurrentUser, FALSE);
    if (key.GetBinarySize(kCustomColorsValue) != size) return;
    // A short read may have filled part of the buffer, so it is zeroed again.
    if (key.GetBinary(kCustomColorsValue, buffer, size) != size) std::fill_n(static_cast<unsigned char*>(buffer), size, 0);
}

// The bytes are stored as they are; LoadCustomColors accepts them back when asked for the same
// size.
void SaveCustomColors(const void* buffer, std::uint32_t size) {
    if (!buffer) return;
    CAppRegKey key(kColorsKey, 1, kRegRootCurrentUser, FALSE);
    key.SetBinary(kCustomColorsValue, buffer, size);
}
