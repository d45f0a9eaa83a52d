// A track's MIDI input filter edited live: one page shows the open MIDI input ports as rows of 16
// channel boxes (four rows at a time, scrolled over the ports), with a button per port, per
// channel and for everything; a preset bar above keeps named filters. Cancel, and No to the
// question whether to save an edited filter, put the filter back as it was. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/plugins/instance/preset_mgr.h"
#include "audio/plugins/ui/preset_button.h"
#include "model/seq/midi_input_filter.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/views/track/tv_track_inputs.h"

class COurToolTipCtrl;
class CMidiInputFilterPropertySheet;
class CSeq;

// The class identifier filter presets are stored under.
inline constexpr GUID kMidiInputFilterPresetClass = platform::com::guidOf("6A02509D-9C70-4A08-89DB-9BE1426196A3");

class CMidiInputPresetsPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 981;
    static constexpr int kRows = 4;
    static constexpr int kScroll = 1241, kAll = 2215, kFirstColumn = 2199;
    static constexpr int kLabels[kRows] = {2192, 2193, 2194, 2198};
    static constexpr int kFirstBox[kRows] = {1639, 1655, 1671, 1687};
    static constexpr int kRowButtons[kRows] = {2217, 2218, 2219, 2220};

    CMidiInputPresetsPropPage(CMidiInputFilter* filter, CMidiInputFilterPropertySheet* sheet);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int GetFirstPort() const { return m_first; }
    // Set when the sheet restored the filter: the page's boxes are no longer written back.
    bool m_writeBackLock = false;

private:
    void onScroll(int code, int position);
    void edited(bool reload);

    CMidiInputFilter* m_filter;
    int m_first = 0;
    CMidiInputFilterPropertySheet* m_sheet;
};

class CMidiInputFilterPropertySheet : public CGenPropertySheet, public IAdviseNewPreset {
public:
    static constexpr UINT kCaption = 18445, kAskSave = 18447, kUntitled = 18448, kSaveTip = 17187, kDeleteTip = 17188;
    static constexpr int kPresets = 1448, kSavePreset = 1449, kDeletePreset = 1450;
    static constexpr UINT kSaveBitmap = 331, kDeleteBitmap = 329;

    CMidiInputFilterPropertySheet(CSeq* seq, CMidiInputFilter* target, CWnd* parent);
    ~CMidiInputFilterPropertySheet() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnPresetApplied() override;
    void OnPresetListChanged() override;

    void FillPresetCombo();
    void SetModifiedMark(bool on);
    bool IsModified() const { return m_modified; }
    CPresetMgr* GetPresetMgr() const { return m_presetMgr; }

private:
    void addBar();
    void stackButtons();
    std::u16string editText() const;
    void setEditText(const std::u16string& text);
    void savePreset();
    void deletePreset();
    void applyChosen();
    void release();

    CSeq* m_seq;
    CMidiInputPresetsPropPage m_page;
    CMidiInputFilter* m_target;
    CMidiInputFilter m_backup;
    std::unique_ptr<COurToolTipCtrl> m_toolTip;
    CPresetButton m_presetButtons[2];
    CPresetMgr* m_presetMgr = nullptr;
    bool m_modified = false;
};

// What the track view's input menu opens (registered by the program).
class CMidiInputFilterSheetRunner final : public track_inputs::IMidiInputFilterSheet {
public:
    bool EditFilter(CSeq* seq, CMidiInputFilter* filter) override;
};
