// CSnapDlg: edits a snap grid's settings: the musical amount (a note value from the table or a
// typed number of ticks), the kind of grid (musical, absolute time, markers, event or clip
// boundaries), the absolute amount in samples, frames or seconds, where objects are placed
// (the caller's placement option) and the zero-crossing option. Without a placement option it
// offers the musical amount only. A typed amount outside its range keeps the dialog open.
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CSeq;

class CSnapDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 286;
    enum : int {
        kAmount = 1252,
        kUnit = 2022,
        kKindMusical = 2017,
        kKindEvents = 2018,
        kKindMarkers = 2019,
        kKindClips = 2020,
        kKindAbsolute = 2021,
        kSeconds = 2023,
        kSamples = 2024,
        kFrames = 2025,
        kHiddenWithOption = 2026,
        kHiddenWithoutOption = 1928,
        kPlaceOn = 1751,
        kPlaceOff = 1752,
        kZeroCrossing = 2033,
    };
    // Units of the absolute amount, in the unit list's order.
    enum EUnit : std::int32_t { kUnitSamples = 0, kUnitFrames = 1, kUnitSeconds = 2 };
    // The special entries of the amount list.
    static constexpr UINT kZeroEntryText = 16649;
    static constexpr UINT kNoneEntryText = 16879;
    // The largest amount that may be typed, in the project's timebase.
    static constexpr std::int32_t kMaxTypedAmount = 32767;

    struct Settings {
        std::int32_t amount = -1;      // musical amount in ticks
        std::int32_t mode = 0;         // CSnapGrid::EMode
        std::int64_t absAmount = -1;   // 100-ns units
        BOOL zeroCrossing = FALSE;
        BOOL listFlagA = FALSE;
        BOOL listFlagB = FALSE;
    };

    // first/last: the note-value rows offered (-1: all); option: the placement option (null: the
    // musical amount only); position: where the dialog opens (null: centred).
    CSnapDlg(CSeq* seq, const Settings& settings, std::int32_t first, std::int32_t last, std::int32_t* option,
             const POINT* position, BOOL allowZeroCrossing, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    // The values after OK.
    std::int32_t GetAmount() const { return m_amount; }
    std::int32_t GetMode() const { return m_mode; }
    std::int64_t GetAbsAmount() const { return m_absAmount; }
    BOOL GetZeroCrossing() const { return m_zeroCrossing.Get(); }
    // The check state of the placement button at OK.
    BOOL GetPlacement() const { return m_placement; }

    // The table row whose note-value name is the text (any case), else -1.
    static std::int32_t FindNoteValue(const CString& text);

private:
    std::int32_t Timebase() const;
    std::int32_t ModeOfKind(int kind) const;
    void UpdateControls();
    void ShowControl(int id, BOOL show, BOOL enable);
    void ReduceToAmount();
    void PlaceAt(const POINT& at);
    // The amount the list shows; FALSE for a typed amount that is refused.
    BOOL ReadAmount(std::int32_t* amount) const;
    std::int64_t AbsAmountOfUnit() const;

    HWND m_amountList = nullptr;
    HWND m_unitList = nullptr;
    POINT m_position{};
    BOOL m_hasPosition;
    std::int32_t m_amount;
    BOOL m_allowZeroCrossing;
    std::int32_t* m_option;
    BOOL m_listFlagA;
    BOOL m_listFlagB;
    std::int32_t m_mode;
    std::int32_t m_unit = kUnitFrames;
    CPropDouble m_seconds{1.0, 0.0, 1000.0};
    CPropInt m_samples{1, 0, 1000000};
    CPropInt m_frames{1, 0, 10000};
    CSeq* m_seq;
    std::int64_t m_absAmount;
    CPropBool m_zeroCrossing;
    int m_checkedKind = kKindMusical;
    std::int32_t m_first;
    std::int32_t m_last;
    BOOL m_placement = FALSE;
};
