// What the console's controls need of the subsystems above the framework, as abstract classes
// those subsystems implement or register at start-up: the screen colour table (preferences),
// the console strip that owns a control (console view), the effects bin an entry belongs to,
// the patch browser (preferences) and the project document's current-strip refresh (shell).
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ui/win_types.h"

class CNWControl;
class CNWControlSite;
class CNWFxControl;
class CStrip;
class CTrack;
class CWnd;
class IInstrument;

// Entries of the screen colour table these controls and the shell's bars and displays use.
enum ScreenColorEntry : int {
    kColorMeterPeakText = 79,
    kColorMeterClipText = 98,
    kColorToolbarBack = 94,
    kColorDisplayText = 95,
    kColorDisplayTint = 193,
    kColorEqGrid = 145,
    kColorEqCurve = 146,
    kColorNotationSelected = 4,
    kColorNotationPlaying = 15,
    // The note grids: background, text, measure lines, note outline, beat and grid lines.
    kColorGridBack = 0,
    kColorGridText = 1,
    kColorGridMeasure = 3,
    kColorGridNote = 16,
    kColorGridBeat = 68,
    kColorGridLine = 77,
    // The event list: the colours of the event kinds (notes, key aftertouch, controllers,
    // patches, channel aftertouch, wheel, system exclusive, texts and other meta kinds) and its
    // toolbar.
    kColorEventNote = 7,
    kColorEventKeyAft = 8,
    kColorEventControl = 9,
    kColorEventPatch = 10,
    kColorEventChanAft = 11,
    kColorEventWheel = 12,
    kColorEventSysx = 13,
    kColorEventMeta = 14,
    kColorEventBar = 102,
};

class IScreenColorTable {
public:
    virtual COLORREF GetColorFromTable(int index) = 0;

    // Where a table keeps the colours it answers, readable in place: `count` consecutive 32-bit
    // values, each exactly what GetColorFromTable answers for its index (the table keeps them
    // current, system colours already resolved). Null when the table publishes nothing (every
    // read then goes through the virtual call).
    struct StoredValues {
        const std::uint32_t* first = nullptr;
        int count = 0;
    };
    const StoredValues& GetStoredValues() const { return m_stored; }

protected:
    ~IScreenColorTable() = default;
    // For a table whose colours live at a fixed place for as long as it is registered.
    void PublishStoredValues(const std::uint32_t* first, int count) { m_stored = {first, count}; }

private:
    StoredValues m_stored;
};
// The registered table (null: the built-in defaults below answer).
void SetScreenColorTable(IScreenColorTable* table);

namespace screen_color_detail {
// The registered table's published values (empty without a table or when it publishes none).
extern IScreenColorTable::StoredValues g_stored;
COLORREF LookUpColor(int index);
}  // namespace screen_color_detail

// The entry of the registered table, else a default of this program for the entries above
// (black for any other). Views read colours per item while painting: a published colour is
// read in place, inline; only indices outside it, tables without published colours and the
// built-in defaults take the call.
inline COLORREF GetColorFromTable(int index) {
    const IScreenColorTable::StoredValues& stored = screen_color_detail::g_stored;
    if (static_cast<unsigned>(index) < static_cast<unsigned>(stored.count)) return stored.first[index];
    return screen_color_detail::LookUpColor(index);
}
// The built-in default answered when no table is registered.
COLORREF GetFallbackScreenColor(int index);

// The console strip of a MIDI track, as its bank and patch controls use it.
class IMixerMidiTrackStrip {
public:
    // The track bound to the strip, or null.
    virtual CTrack* GetTrack() = 0;
    // The strip's change notification; kind 11 is a changed patch.
    virtual void OnStripChange(int kind) = 0;

protected:
    ~IMixerMidiTrackStrip() = default;
};
inline constexpr int kStripChangePatch = 11;

// A console strip that shows the channel EQ: the site that hosts its controls and the
// operation that follows a band's new filter type.
class IMixerEqStrip {
public:
    virtual CNWControlSite* GetControlSite() = 0;
    virtual void OnEqTypeChanged(std::int32_t param, double value) = 0;

protected:
    ~IMixerEqStrip() = default;
};

// The display settings of a strip that its EQ plot reads.
struct EqPlotSettings {
    // 0 automatic, 1 ±6 dB, 2 ±12 dB, 3 ±18 dB.
    std::int32_t nEqRangeMode = 0;
};

// The effects bin that owns effects-bin entries and takes their gestures.
class IFxBinControlSite {
public:
    virtual void OnFxSelect(CNWFxControl* entry) = 0;
    // Flips the effect's enabled state.
    virtual void OnFxToggleBypass(CNWFxControl* entry) = 0;
    // Selects and opens the effect.
    virtual void OnFxOpen(CNWFxControl* entry) = 0;
    virtual void OnFxDelete(CNWFxControl* entry) = 0;
    // Starts a drag of the effect; 1 when no drag took place.
    virtual int OnFxBeginDrag(CNWFxControl* entry) = 0;

protected:
    ~IFxBinControlSite() = default;
};

// The modal patch browser.
class IPatchBrowser {
public:
    // *bank and *patch come in as the current choice. With a target strip, every patch the user
    // moves to is set on the strip at once (so it is heard), and Cancel gives the strip back the
    // bank and patch it had. TRUE on OK with *bank (-1 for none) and *patch the chosen ones;
    // FALSE when cancelled (*bank and *patch unchanged).
    virtual BOOL BrowsePatch(IInstrument* instrument, CStrip* target, std::int32_t* bank, std::int32_t* patch,
                             CWnd* parent) = 0;

protected:
    ~IPatchBrowser() = default;
};
void SetPatchBrowser(IPatchBrowser* browser);
IPatchBrowser* GetPatchBrowser();

// The project document's refresh of the current track strip.
class ICurrentStripRefresh {
public:
    virtual void RefreshCurrentTrackStrip(CTrack* track) = 0;

protected:
    ~ICurrentStripRefresh() = default;
};
void SetCurrentStripRefresh(ICurrentStripRefresh* refresh);
ICurrentStripRefresh* GetCurrentStripRefresh();
