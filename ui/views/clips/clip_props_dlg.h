// The clip properties dialog: a property sheet over the selected clips with the clip page (name,
// colours, start, length, mute, audio start offset, linked clips), the loop page of a single
// audio clip and the list of its audio files. RunClipPropertiesDialog gathers the selection
// into a master CClipProperties, runs the sheet and applies what OK hands back as one undo step.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>

#include "interfaces/clip_properties_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "ui/dialogs/base/color_swatch.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"

class CClipProperties;
class CClipPropSheet;
class CSelection;
class IProjectDocument;
class ITimePropertyHostProvider;

// The page the user last closed the dialog on (0 clip, 1 loop, 2 audio files), for the run.
extern int g_nClipPropPage;

class CClipPropPageInTrack : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 691;
    enum : int {
        kName = 1044, kStart = 1019, kLength = 1187, kOffset = 1801, kMute = 2283, kLinked = 1188,
        kUseTrackColors = 1191, kChoose1 = 1190, kChoose2 = 1193, kSwatch1 = 1189, kSwatch2 = 1192,
    };
    explicit CClipPropPageInTrack(ITimePropertyHostProvider* timeHost);

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CClipPropSheet* m_pSheet = nullptr;
    CPropText m_propName;
    CPropTime m_propStart;
    CPropTime m_propLength;
    CPropInt m_propAudioOffset{0, INT32_MIN, INT32_MAX};
    CPropInt m_propMute{0, INT32_MIN, INT32_MAX};
    std::int32_t m_nInitialAudioOffset = 0;
    std::uint32_t m_nColor1 = 0xFFFFFFFFu;
    std::uint32_t m_nColor2 = 0xFFFFFFFFu;
    std::uint32_t m_nSavedColor1 = 0xFFFFFFFFu;
    std::uint32_t m_nSavedColor2 = 0xFFFFFFFFu;
    BOOL m_bApplyName = FALSE;
    BOOL m_bApplyStart = FALSE;
    BOOL m_bApplyLength = FALSE;
    BOOL m_bApplyColors = FALSE;
    BOOL m_bApplyMute = FALSE;
    BOOL m_bSeveralClips = FALSE;
    std::int32_t m_nStartShown = 0;
    CColorSwatch m_swatch1;
    CColorSwatch m_swatch2;

private:
    CClipProperties* Props() const;
    void RefreshSwatches();
    void OnUseTrackColors();
    void OnChooseColor(int which);
    void OnNameKillFocus();
    void OnMuteClicked();
};

class CClipPropPageAction : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 692;
    enum : int {
        kBeatsMode = 1990, kLooping = 1991, kTempo = 1992, kBeats = 1993, kChoiceEnabled = 1994,
        kChoice = 1995, kCents = 1996, kSemitones = 2009, kCentsLabel = 2221, kTempoLabel = 2225,
        kBeatsLabel = 2229, kChoiceLabel = 2230, kSemitonesLabel = 2231,
    };
    static constexpr std::uint32_t kBeatsRangeText = 17572, kTempoText = 17573, kLongClipText = 17574,
                                   kTempoRangeText = 17575;
    static constexpr std::int32_t kMinBeats = 1, kMaxBeats = 256;
    static constexpr double kMinTempo = 8.0, kMaxTempo = 1000.0;

    CClipPropPageAction();

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Fills the page from the master record (the loop part of loading the dialog).
    void Load(const CClipProperties& master);
    // Hands the page's values back to the master record after OK.
    void Store(CClipProperties& master) const;

    CClipPropSheet* m_pSheet = nullptr;
    CPropBool m_propBeatsMode;
    CPropBool m_propLooping;
    CPropBool m_propChoiceEnabled;
    CPropInt m_propBeats{0, 0, 2147483647};
    std::int32_t m_nChoiceIndex = 0;
    CPropDouble m_propTempo{0.0, 0.0, 2147483647.0};
    CPropInt m_propSemitones{0, -24, 24};
    CPropDouble m_propCents{0.0, -50.0, 50.0};
    std::int64_t m_llLengthSamples = 1;
    double m_dSampleRate = 1.0;
    BOOL m_bDisabled = FALSE;
    BOOL m_bChanged = FALSE;

private:
    // True while a refusal is on screen: the box takes the focus from the field it is about, and
    // that field's leaving must not check (and refuse) the same text a second time.
    bool m_bShowingRefusal = false;
    void Enable(int id, bool on);
    void Show(int id, bool on);
    BOOL Checked(int id) const;
    void SetCheck(int id, BOOL on);
    CString ItemText(int id) const;
    void Refill() { UpdateData(FALSE); }
    void Message(const CString& text);
    void OnBeatsModeClicked();
    void OnLoopingClicked();
    void OnChoiceEnabledClicked();
    void OnBeatsKillFocus();
    void OnTempoKillFocus();
    void OnChoiceKillFocus();
    void OnChoiceCloseUp();
    void OnSemitonesKillFocus();
    void OnCentsKillFocus();
    bool TempoOutside(double tempo) const { return !(tempo >= kMinTempo && tempo <= kMaxTempo); }
};

class CClipPropPageAudioFiles : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 904;
    enum : int { kList = 2122, kFolder = 1019 };
    static constexpr UINT kBitmap = 432;
    static constexpr std::uint32_t kFileHeading = 17495, kFolderHeading = 17496;
    enum Status : int { kStatFailed = 0, kInAudioFolder = 1, kInProjectFolder = 2, kElsewhere = 3, kMissing = 4 };

    CClipPropPageAudioFiles();

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    // The folders the page compares against: the project's audio folder and the program-wide
    // audio data folder. Set by the sheet's loader; tests set them directly.
    CString m_strDataFolder;
    BOOL m_bHaveFolders = FALSE;

    // The status of one file: found (1), missing (4) or unexaminable (0), then, unless missing,
    // 2 in the project's own folder when that is not the program-wide folder, 3 elsewhere.
    static int StatusOf(const CString& path, const CString& projectFolder, const CString& dataFolder);

    HWND List() const { return m_hWnd ? ::GetDlgItem(m_hWnd, kList) : nullptr; }

    CString m_strFolder;
    CClipPropSheet* m_pSheet = nullptr;
    IProjectDocument* m_pDoc = nullptr;
};

class CClipPropSheet : public CGenPropertySheet {
public:
    static constexpr UINT kCaption = 17454;

    CClipPropSheet(LPCWSTR caption, CClipProperties* props, ITimePropertyHostProvider* timeHost,
                   BOOL loopPageForSeveral, UINT startPage, std::uint32_t reserved);

    // Adds the pages the gathered selection has (the loop page for one clip, disabled when it
    // cannot take loop settings; the audio files page for one clip that can) and starts on the
    // page last closed on when it is among them.
    void AddPresentPages();

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CClipPropPageInTrack m_pageInTrack;
    CClipPropPageAction m_pageAction;
    CClipPropPageAudioFiles m_pageAudioFiles;
    BOOL m_bLoopPageForSeveral;
    CClipProperties* m_pProps;
    BOOL m_bLoopEligible = FALSE;
    std::array<CPropertyPage*, 3> m_pActivePages{};
};

// Gathers the selection into the master record and fills the pages.
void LoadClipPropertiesDialog(CClipProperties& master, CClipPropSheet& sheet, CSelection* selection, BOOL withLoop);

// Runs the dialog on the selection's clips: 1 when it closed with OK and the change was recorded.
int RunClipPropertiesDialog(CSelection* selection);

// The service the shell's command reaches the dialog through.
class CClipPropertiesDialogService final : public IClipPropertiesDialog {
public:
    int RunClipPropertiesDialog(CSelection* selection) override;
};
