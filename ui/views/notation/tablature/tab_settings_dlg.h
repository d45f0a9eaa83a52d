// The tablature settings of one track: CPropPageTab edits how strings are chosen for its notes
// (method, hand window, first MIDI channel, frets) and its strings and tuning, with sixteen
// preset tunings; CTabSettingsDlg shows the page with the named tablature presets, which it
// applies, saves and deletes, and on OK writes the page's values into the track's tablature
// layout. The page saves and loads its values in the tablature presets' form. User-interface
// thread.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/plugins/instance/preset_mgr.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/views/notation/tablature/fret_box.h"

class CProperty;
class CTabLayout;
class CTrack;

class CPropPageTab : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 604;
    static constexpr int kMethod = 1864;
    static constexpr int kSpan = 1865;
    static constexpr int kLowestFret = 1866;
    static constexpr int kFretBox = 1867;
    static constexpr int kChannel = 1868;
    static constexpr int kFrets = 1869;
    static constexpr int kFirstPitch = 1871;  // strings 1..8: 1871..1878
    static constexpr int kStrings = 1879;
    static constexpr int kTuning = 1884;
    static constexpr int kSkipChannel10 = 1885;
    static constexpr int kTuningCount = 16;

    struct Tuning {
        UINT name;
        std::int32_t strings;
        std::uint8_t pitches[8];
    };
    static const Tuning kTunings[kTuningCount];

    explicit CPropPageTab(CTrack* track);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Reads a preset against the values' own ranges, then keeps the hand window in the neck.
    HRESULT Load(IStream* stream) override;

    // The values into the layout: generation settings, string count and the strings' pitches.
    void WriteInto(CTabLayout* layout) const;
    // Controls enabled and the tuning matched after the values changed from outside (a preset).
    void ShowValues();

    std::int32_t Method() const { return m_method.Get(); }
    std::int32_t Span() const { return m_span.Get(); }
    std::int32_t LowestFret() const { return m_lowest.Get(); }
    std::int32_t Frets() const { return m_frets.Get(); }
    std::int32_t StringCount() const { return m_strings.Get(); }
    // The picture of the hand window (null before the page shows a layout).
    const CFretBoxCtl* FretBox() const { return m_fretBox.get(); }

private:
    // The hand window kept inside the neck and the three ranges set from each other.
    void AdjustRanges();
    void EnableForMethod();
    void EnablePitches();
    // The first tuning with the page's strings and pitches selected, else none.
    void MatchTuning();
    void ChooseTuning(int row);
    // The control's value into its property; a refused typed value is undone in the field.
    BOOL Validate(int id);
    // The property an edit field shows; null for another control.
    CProperty* FieldProperty(int id);

    CTrack* m_track;
    bool m_hasLayout = false;
    std::unique_ptr<CFretBoxCtl> m_fretBox = std::make_unique<CFretBoxCtl>(4, 0);
    CPropInt m_method{2, 0, 3};
    CPropInt m_span{4, 2, 24};
    CPropInt m_lowest{0, 0, 20};
    CPropInt m_channel{11, 1, 16};
    CPropBool m_skip{FALSE};
    CPropInt m_frets{21, 19, 24};
    CPropInt m_strings{6, 1, 8};
    CPropPitch m_pitches[8] = {{0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127},
                               {0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127}};
};

// The wood of the fretboard panes' neck, shown tiled where a placeholder control was.
class CTexturePreview final : public CWnd {
public:
    CTexturePreview();
    // Takes the place of the parent's child control with this id.
    BOOL Create(CWnd* parent, int id);
    void SetPicture(UINT picture);
    UINT Picture() const { return m_picture; }

private:
    UINT m_picture = 0;
};

// The fretboard settings every pane shares: the neck's wood and the reversed string order.
class CPropPageFretboard : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 605;
    static constexpr int kTexture = 1879;
    static constexpr int kHiLo = 1880;
    static constexpr int kPreview = 1881;
    static constexpr int kTextureCount = 6;

    CPropPageFretboard();

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The chosen wood and string order become the program's.
    void ApplyChoice();
    const CTexturePreview& Preview() const { return m_preview; }

private:
    CPropBool m_hiLo;
    CTexturePreview m_preview;
};

class CTabSettingsDlg : public CGenDialog, public IAdviseNewPreset {
public:
    static constexpr UINT kTemplate = 606;
    static constexpr int kPresetCombo = 1448;
    static constexpr int kSavePreset = 1449;
    static constexpr int kDeletePreset = 1450;
    static constexpr int kPagePlace = 1882;
    static constexpr int kPageTabs = 1883;

    CTabSettingsDlg(CWnd* parent, CTrack* track);
    ~CTabSettingsDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnOK() override;

    CPropPageTab& Page() { return m_page; }

    // IAdviseNewPreset: the page shows a preset applied; the list is shown again when it changed.
    void OnPresetApplied() override { m_page.ShowValues(); }
    void OnPresetListChanged() override { FillPresetCombo(); }

private:
    void FillPresetCombo();
    CString TypedName() const;

    // Shows the page of the tab chosen (0 tablature, 1 fretboard).
    void ShowPage(int index);

    CTrack* m_track;
    CPropPageTab m_page;
    CPropPageFretboard m_fretPage;
    CPresetMgr* m_manager = nullptr;
};
