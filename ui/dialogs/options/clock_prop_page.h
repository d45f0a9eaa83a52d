// CClockPropPage: the project's clock source, timebase, SMPTE frame format and SMPTE start
// offset, as values the project options sheet fills before the run and reads after OK. The
// offset is a frame count shown as h:m:s:f through the project's document. The SMPTE format is
// also shown on the synchronisation page: whichever page was left last decides it. The
// timebase table with its two lookups lives here too. UI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class ITimePropertyHostProvider;

// The timebases a project can take, in ticks per quarter note.
inline constexpr std::array<std::int32_t, 15> kTimebaseTable = {48,  72,  96,  120, 144, 168, 192, 216,
                                                                240, 360, 384, 480, 600, 720, 960};
// The first index holding the timebase; 3 (120) for one the table lacks.
int TimebaseToIndex(std::int32_t timebase);
// The table's timebase; 120 for an index outside it.
std::int32_t IndexToTimebase(int index);

// The tempo map's SMPTE formats, in the order of their radio buttons and combo items.
enum ESmpteFormat : std::int32_t {
    kSmpteFormat24 = 0,
    kSmpteFormat25 = 1,
    kSmpteFormat30Drop = 2,
    kSmpteFormat30 = 3,
    kSmpteFormat2997Drop = 4,
    kSmpteFormat2997 = 5,
};

class CClockPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 207;
    static constexpr int kClockFirst = 1080;     // 1080..1083
    static constexpr int kTimebaseFirst = 1084;  // 1084..1098
    static constexpr int kFormatFirst = 1099;    // 1099..1104
    static constexpr int kOffset = 1105;

    enum EClock : std::int32_t { kInternal = 0, kMidiSync = 1, kTimeCode = 2, kAudio = 3 };
    enum ETimebase : std::int32_t { kFirstTimebase = 0, kTimebase120 = 3, kLastTimebase = 14 };

    CClockPropPage();

    // The document whose project converts the offset's frames.
    void SetTimeHost(ITimePropertyHostProvider* host) { m_offset.SetTimeHost(host); }
    // Where the synchronisation page keeps its format (null: none).
    void SetSyncFormat(std::int32_t* syncFormat) { m_syncFormat = syncFormat; }

    BOOL OnSetActive() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CPropEnum<EClock> m_clock{kInternal, kInternal, kAudio};
    CPropEnum<ETimebase> m_timebase{kTimebase120, kFirstTimebase, kLastTimebase};
    CPropEnum<ESmpteFormat> m_format{kSmpteFormat30, kSmpteFormat24, kSmpteFormat2997};
    CPropFrames m_offset{nullptr, 0, 0, 0x7FFFFFFF, TRUE};

private:
    std::int32_t* m_syncFormat = nullptr;
};
