// CEditPasteDlg: where and how the clipboard is pasted. One dialog object
// lives for the program's run and keeps the last values; most of them are
// also kept under "PasteOptions" in the registry. A basic layout hides the
// 19 advanced controls; the button 442 switches between the two and the
// choice is stored. The dialog follows what the clipboard holds: kinds it
// lacks are disabled, and options that make no sense together switch each
// other off. User-interface thread only.
#pragma once

#include <cstdint>

#include "model/time/xtime.h"
#include "ui/commands/paste_command.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "interfaces/time_property_host_provider.h"
#include "ui/framework/props/prop_time.h"

class CSeq;
class ITimePropertyHostProvider;

namespace paste_dlg_ids {
inline constexpr int kAdvanced = 442;
inline constexpr int kEventsAndClips = 1007;
inline constexpr int kTempos = 1008;
inline constexpr int kMeterKey = 1009;
inline constexpr int kMarkers = 1010;
inline constexpr int kLinkRepetitions = 1011;
inline constexpr int kLinkToSource = 1012;
inline constexpr int kAlign = 1014;
inline constexpr int kBlend = 1015;
inline constexpr int kReplace = 1016;
inline constexpr int kSlide = 1017;
inline constexpr int kTime = 1019;
inline constexpr int kRepetitions = 1020;
inline constexpr int kTrackList = 1021;
inline constexpr int kToOneTrack = 1022;
inline constexpr int kIntervalLabel = 1023;
inline constexpr int kInterval = 1024;
inline constexpr int kIntervalUnit = 1025;
inline constexpr int kNewClips = 1026;
inline constexpr int kExistingClips = 1027;
inline constexpr int kExistingGroup = 1028;
inline constexpr int kAdvancedGroup = 1029;
inline constexpr int kMethodGroup = 1030;
inline constexpr int kToTracks = 2061;
inline constexpr int kToBus = 2062;
inline constexpr int kBusList = 2063;
inline constexpr int kClipAutomation = 2064;
inline constexpr int kTrackBusAutomation = 2065;
inline constexpr int kHelp = 57670;
// The controls only the advanced layout shows, in their fixed order.
inline constexpr int kAdvancedControls[19] = {1029, 1014, 1011, 1023, 1024, 1025, 1015,
                                              1016, 1017, 1028, 1030, 1026, 1027, 1007,
                                              1008, 1009, 1010, 2064, 2065};
}  // namespace paste_dlg_ids

// Forwards to the time host of the document the dialog is bound to now.
class CPasteTimeHost final : public ITimePropertyHostProvider {
public:
    ITimePropertyHost* GetTimePropertyHost() override {
        return m_target ? m_target->GetTimePropertyHost() : nullptr;
    }
    ITimePropertyHostProvider* m_target = nullptr;
};

class CEditPasteDlg : public CGenDialog {
    CPasteTimeHost m_timeHost;  // before the time properties that use it

public:
    static constexpr UINT kTemplate = 182;

    CEditPasteDlg(ITimePropertyHostProvider* times, CSeq* project, CWnd* parent);

    // Binds the dialog to another document's project, keeping the values.
    void Attach(ITimePropertyHostProvider* times, CSeq* project);
    void LoadOptions();
    void SaveOptions();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropBool Markers{TRUE};
    CPropBool Tempos{TRUE};
    CPropBool AlignToMeasures{FALSE};
    CPropInt Repetitions{1, 1, 100};
    CPropBool BusMode{FALSE};
    CPropInt BusNumber{1, 1, 128};
    CPropBool ToOneTrack{FALSE};
    CPropBool LinkRepetitions{FALSE};
    CPropBool LinkToSource{FALSE};
    CPropBool EventsAndClips{TRUE};
    CPropBool ClipAutomation{TRUE};
    CPropBool TrackBusAutomation{TRUE};
    CPropBool MeterKey{TRUE};
    CPropXTime PasteTime;
    CPropXTime Interval;
    CPropEnum<CPasteArgs::Existing> Existing{CPasteArgs::kBlend, CPasteArgs::kBlend,
                                             CPasteArgs::kSlide};
    CPropEnum<CPasteArgs::Method> Method{CPasteArgs::kNewClips, CPasteArgs::kNewClips,
                                         CPasteArgs::kExistingClips};
    CSeq* Project = nullptr;
    CXTime ClipboardLength;
    CPropInt TrackIndex{0, 0, 2046};
    BOOL MethodLocked = FALSE;
    BOOL Advanced = FALSE;

    // Sets the values the caller proposes before the dialog is shown.
    void SetPasteTime(const CXTime& t);
    void SetInterval(const CXTime& t);
    void SetTrackIndex(std::int32_t index);
    void SetTrackIndexRange(std::int32_t lo, std::int32_t hi) { TrackIndex.SetRange(lo, hi); }

    // Forgets that the registry values were read in this run (program start).
    static void ResetLoadedFlag();

private:
    // The controls' states into the members without validating texts.
    void ReadControls();
    void Refresh() { UpdateData(FALSE); }
    void Enable(int id, bool on);
    bool IsEnabled(int id) const;
    bool IsChecked(int id) const;
    void UpdateMethodAndTrackControls();
    void UpdateIntervalControls();
    void UpdateContentControls();
    void UpdateLinkRepetitions();
    void OnExistingChanged();
    void UpdateTrackBusChoice();
    void OnAlignToMeasures();
    // A dialog that the new layout pushed off the screen is centred over the
    // main window's client area.
    void RecentreIfOffScreen();
    void Layout(bool initial);

    bool m_remembered[19] = {};
};

// The paste dialog host the paste runs use: one dialog for the program's
// run, created on first use and bound to the paste's document each time.
IPasteDialogHost* GetProgramPasteDialogHost();
// The one dialog object; null before its first use.
CEditPasteDlg* GetPasteDialogObject();
// Deletes the dialog object (program exit, tests).
void DestroyPasteDialog();
