/*
 * Keeps the registered services of the controls in plain global pointers and answers the screen
 * colours that the inline lookup in the header cannot. A colour index first tries the published
 * values described by g_stored, then the table's virtual call, and the built-in switch only when
 * no table is registered. Each setter replaces the earlier pointer and takes no ownership, so a
 * registered object has to be replaced, or cleared with null, before it dies.
 */
#include "ui/framework/controls/console_services.h"

namespace {
IScreenColorTable* g_colorTable = nullptr;
IPatchBrowser* g_patchBrowser = nullptr;
ICurrentStripRefresh* g_stripRefresh = nullptr;

// Packs red into the low byte, so rgb(255, 64, 32) gives 0x2040FF.
constexpr COLORREF rgb(int r, int g, int b) {
    return static_cast<COLORREF>(r | (g << 8) | (b << 16));
}
}  // namespace

namespace screen_color_detail {
IScreenColorTable::StoredValues g_stored;

COLORREF LookUpColor(int index) {
    if (g_colorTable) return g_colorTable->GetColorFromTable(index);
    return GetFallbackScreenColor(index);
}
}  // namespace screen_color_detail

void SetScreenColorTable(IScreenColorTable* table) {
    g_colorTable = table;
    // The pointer and count are copied here, so a table that publishes or moves its values later
    // must be registered again for inline reads to follow. Without values the count is 0, which
    // sends each index, a negative one included, to LookUpColor.
    screen_color_detail::g_stored = table && table->GetStoredValues().first ? table->GetStoredValues()
                                                                             : IScreenColorTable::StoredValues{};
}

COLORREF GetFallbackScreenColor(int index) {
    switch (index) {
        case kColorMeterPeakText: return rgb(200, 204, 214);
        case kColorMeterClipText: return rgb(255, 64, 32);
        case kColorEqGrid: return rgb(70, 86, 104);
        case kColorEqCurve: return rgb(120, 220, 255);
        case kColorToolbarBack: return rgb(212, 208, 200);
        case kColorDisplayText: return rgb(140, 255, 140);
        case kColorDisplayTint: return rgb(40, 60, 48);
        case kColorNotationSelected: return rgb(0, 80, 220);
        case kColorNotationPlaying: return rgb(220, 30, 30);
        case kColorGridBack: return rgb(250, 250, 246);
        case kColorGridText: return rgb(0, 0, 0);
        case kColorGridMeasure: return rgb(40, 40, 40);
        case kColorGridNote: return rgb(0, 0, 0);
        case kColorGridBeat: return rgb(150, 150, 150);
        case kColorGridLine: return rgb(210, 210, 210);
        case kColorEventNote: return rgb(0, 0, 160);
        case kColorEventKeyAft: return rgb(128, 0, 128);
        case kColorEventControl: return rgb(0, 110, 0);
        case kColorEventPatch: return rgb(160, 80, 0);
        case kColorEventChanAft: return rgb(150, 0, 60);
        case kColorEventWheel: return rgb(0, 110, 120);
        case kColorEventSysx: return rgb(110, 100, 0);
        case kColorEventMeta: return rgb(90, 90, 90);
        case kColorEventBar: return rgb(212, 208, 200);
        default: return 0;
    }
}

void SetPatchBrowser(IPatchBrowser* browser) { g_patchBrowser = browser; }
IPatchBrowser* GetPatchBrowser() { return g_patchBrowser; }

void SetCurrentStripRefresh(ICurrentStripRefresh* refresh) { g_stripRefresh = refresh; }
ICurrentStripRefresh* GetCurrentStripRefresh() { return g_stripRefresh; }
