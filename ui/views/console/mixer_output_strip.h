// CMixerOutputStrip: the console strip of the project's outputs. One column per output bus of the
// graph (the first, the main output, and the surround bus have none): a level knob, value field and
// channel button for each of the output's two channels, a meter with its peak readout between
// them, a link button that gangs the two levels, and the output's name underneath. The columns are
// made once, when the strip is created; the mains pane makes a new strip when the outputs change.
// In the console inspector the strip shows one column.
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/views/console/mixer_base_strip.h"

class CNWBitmapButton;
class CNWBitmapKnob;
class CNWMeterTextDisplay;
class CNWVertBitmapVUMeter;
struct CWidgetParamConnection;
struct IParamGangs;

namespace output_strip {

inline constexpr GUID kStripClass = platform::com::guidOf("C4CC0A5F-D848-4AF6-BA70-19645791BCBC");
inline constexpr GUID kLeftLevel = platform::com::guidOf("28B80E49-CF8F-4511-A108-572CC16F2419");
inline constexpr GUID kRightLevel = platform::com::guidOf("57140374-FA16-48C5-8B89-A2755F74CD93");
inline constexpr GUID kLeftButton = platform::com::guidOf("F29BD561-FCBB-47BA-8733-9F0F1CF296E1");
inline constexpr GUID kRightButton = platform::com::guidOf("86F12E89-D3E7-46D7-B46E-4A4791EEBBDF");
inline constexpr GUID kLink = platform::com::guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");
inline constexpr GUID kLevelIdentity = platform::com::guidOf("B2951F44-05C9-4718-A47E-8D7CD8F6000D");
inline constexpr double kUnityLevel = 101.0 / 127.0;

}  // namespace output_strip

class CMixerOutputStrip : public CMixerBaseStrip {
public:
    // Strings of the controls' labels and of the link button's value text.
    static constexpr UINT kIdsLevel = 0x4137, kIdsChannel = 0x4821, kIdsPeak = 0x4399, kIdsLink = 0x4549;
    static constexpr UINT kIdsLinked = 0x475C, kIdsUnlinked = 0x475D;
    static constexpr UINT kStripMenu = 690, kStripSubMenu = 5;
    static constexpr int kModOutput = 0, kModVolume = 1, kModButtons = 3;

    // The inspector column is the one column the console inspector shows (0 in the mains pane).
    CMixerOutputStrip(IMixerStripPane* pane, CQuorvaneDoc* doc, UINT id, std::int32_t inspectorColumn);
    ~CMixerOutputStrip() override;

    HRESULT GetStripClassId(GUID* id) override;
    int GetStripWidth(int state) override;
    void OnMixerHint(int code) override;
    void RefreshLooks() override;
    HRESULT ApplyLooks() override;
    void UpdateMeters() override;
    int EnableMeters(BOOL connect) override;
    int ResetMeterPeaks() override;
    void OnPlaybackStarted(int) override { ResetMeterPeaks(); }
    void CreateControls() override;
    HMENU LoadContextMenu(HMENU* holder) override;
    void PrepareContextMenu(HMENU menu, const POINT* point) override;

    void RecalcLayout() override;
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    void OnControlClicked(CNWControl* control, UINT flags) override;
    void OnControlValueChanged(CNWControl* control) override;
    void FormatControlValue(CNWControl* control, CString* text) override;

    // Whether both level controls of the link button's column are in the gang the project keeps
    // under the column's gang identifier.
    BOOL IsColumnLinked(CNWControl* linkButton);

    // The column lists (left channel at 2i, right at 2i + 1 in the per-channel lists).
    std::size_t GetColumnCount() const { return m_links.size(); }
    const std::vector<CNWVertBitmapVUMeter*>& GetMeters() const { return m_meters; }
    const std::vector<CNWMeterTextDisplay*>& GetPeakReadouts() const { return m_peaks; }
    const std::vector<CNWControl*>& GetNames() const { return m_names; }
    const std::vector<CNWBitmapKnob*>& GetLevels() const { return m_levels; }
    const std::vector<CNWControl*>& GetLevelValues() const { return m_levelValues; }
    const std::vector<CNWBitmapButton*>& GetChannelButtons() const { return m_channelButtons; }
    const std::vector<CNWBitmapButton*>& GetLinkButtons() const { return m_links; }
    const std::vector<GUID>& GetGangIds() const { return m_gangIds; }
    HRESULT GetCreateResult() const { return m_hrCreate; }

private:
    int WidthState();
    // The columns, one per output pair; stops at the first failure, keeping what it made.
    HRESULT CreateColumns();
    bool IsColumnShown(std::size_t column) const;
    // Whether the lists of column i are all there (a failed creation can leave them short).
    bool IsColumnComplete(std::size_t column) const;
    void LayoutLevelModule(CMixerManager* m, const METEROPTS& opts);
    IParamGangs* FindGangs();
    CWidgetParamConnection* ConnectionOf(CNWControl* control) const;

    std::vector<CNWVertBitmapVUMeter*> m_meters;
    std::vector<CNWMeterTextDisplay*> m_peaks;
    std::vector<CNWControl*> m_names;
    std::vector<CNWBitmapKnob*> m_levels;
    std::vector<CNWControl*> m_levelValues;
    std::vector<CNWBitmapButton*> m_channelButtons;
    std::vector<CNWBitmapButton*> m_links;
    std::vector<GUID> m_gangIds;
    std::vector<std::int32_t> m_busIds;
    std::int32_t m_nInspectorColumn;
    HRESULT m_hrCreate = S_OK;
    HMENU m_hMenuHolder = nullptr;
};
