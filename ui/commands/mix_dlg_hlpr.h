// CMixDlgHlpr: the part of a mixdown dialog that edits the sources of a
// BOUNCE_SETTINGS: the source-kind combo, the list of the project's sources
// of that kind (multiple selection), the sample-rate and bit-depth combos and
// the nine include check boxes. The owning dialog keeps the settings in step
// with its controls through its data exchange; the helper answers the
// questions the owner asks before it may close. Its presets are snapshots of
// the settings kept by the project's preset manager; a preset is loaded into a
// copy of the settings, from which the owner takes what applies.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/plugins/instance/preset_mgr.h"
#include "platform/com/guid.h"
#include "platform/system/win_scalars.h"
#include "platform/ui/win_types.h"

class BOUNCE_SETTINGS;
class CSeq;

class CMixDlgHlpr : public IAdviseNewPreset {
public:
    static constexpr int kSourceKind = 1906, kSourceList = 1907, kPresetCombo = 2110, kDeletePreset = 2119,
                         kSavePreset = 1267;
    // The include check boxes, in the order of the settings' include flags.
    static constexpr int kIncludeBoxes[9] = {1905, 1904, 2223, 2028, 2224, 1903, 1908, 1910, 2225};
    // Source kinds 0..3.
    static constexpr UINT kSourceKindText[4] = {17671, 17580, 17581, 17582};
    static constexpr UINT kTrackName = 17237, kNoSources = 17190;

    // The class the mixdown settings' presets are kept under.
    static constexpr GUID kPresetClass = platform::com::guidOf("FD3918AE-AF3D-414B-8701-C9A02623E875");

    CMixDlgHlpr(CSeq* project, BOUNCE_SETTINGS* settings);
    virtual ~CMixDlgHlpr();
    CMixDlgHlpr(const CMixDlgHlpr&) = delete;
    CMixDlgHlpr& operator=(const CMixDlgHlpr&) = delete;

    // Binds the helper to the dialog window holding its controls.
    void AttachControls(HWND dialog) { m_dialog = dialog; }

    // Fills the source-kind combo and the source list; when the list stays
    // empty for buses or mains the other of the two is tried. Still empty:
    // message 17190 and FALSE. Else the list is enabled unless the whole mix
    // is chosen, and every entry is selected; the preset list is loaded.
    BOOL InitControls();
    // Empties the list and adds the project's sources of `kind`, each with its
    // id as item data; the number of entries.
    int FillSourceList(std::int32_t kind);
    // The source kind from the combo: refills the list, selects every entry,
    // enables it unless the kind is the whole mix.
    void OnSourceKindChange();
    // Selects the first source when none is.
    void EnsureSelection();
    // Whether a selected source is a bus carrying more than two channels.
    BOOL AnySelectedSourceFlagged() const;
    // The item data of the selected sources, in list order.
    std::vector<std::int32_t> SelectedSources() const;
    int SourceCount() const;

    // Fills the combo from a list text whose first character separates the
    // entries; FALSE for an empty text.
    static BOOL FillComboFromList(HWND combo, const WCHAR* text);
    // Rates from the text (entries below 1 dropped), each with its rate as
    // item data; the settings' rate is selected, or written as the edit text.
    BOOL FillSampleRateCombo(HWND combo, const WCHAR* text);
    // "16" and "24"; the second selected unless the depth is 16.
    BOOL FillBitDepthCombo(HWND combo);

    std::int32_t* IncludeFlag(int index) { return IncludeFlagOf(*m_settings, index); }
    static std::int32_t* IncludeFlagOf(BOUNCE_SETTINGS& settings, int index);

    // The project's preset manager over the preset copy, its list in combo 2110.
    void LoadPresets();
    void FillPresetCombo();
    // The settings go into the preset copy and are saved under the name in
    // combo 2110 (an existing name is replaced only when the user agrees).
    void SavePreset();
    // Removes the stored preset named in combo 2110.
    void DeletePreset();
    // Loads the preset selected in combo 2110 into the preset copy; FALSE
    // when none is selected or it cannot be read.
    BOOL LoadSelectedPreset();
    const BOUNCE_SETTINGS& PresetCopy() const { return *m_presetCopy; }

    void OnPresetApplied() override {}
    void OnPresetListChanged() override { FillPresetCombo(); }

protected:
    HWND Item(int id) const;

    CSeq* m_project;
    BOUNCE_SETTINGS* m_settings;
    HWND m_dialog = nullptr;
    std::unique_ptr<BOUNCE_SETTINGS> m_presetCopy;
    CPresetMgr* m_presetMgr = nullptr;
};
