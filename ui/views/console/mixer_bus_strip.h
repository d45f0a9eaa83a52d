// CMixerBusStrip: the console strip of one stereo bus (its id is the bus's node id). On top of the
// base modules it has the bus's input gain and input pan, a volume fader with its field, a level
// meter with a peak readout, a stereo pan slider or, while the bus feeds a surround bus, a surround
// panner with an LFE slider, and mute, solo and interleave buttons, each bound to the bus's
// parameter. Its output chooser routes the bus, its menu adds sends, inserts, deletes and hides
// buses. CMixerSurroundBusStrip is the strip of a surround bus: no pan controls, an output
// drop-down in module 0 instead.
// UI thread only, except UpdateMeters (the console's meter tick, see CMixerBaseView).
#pragma once

#include <cstdint>
#include <map>

#include "ui/views/console/mixer_base_strip.h"

class CNWBitmapButton;
class CNWBitmapKnob;
class CNWBitmapSurroundCtrl;
class CNWHorizGradientCtrl;
class CNWMeterTextDisplay;
class CNWVertBitmapVUMeter;
struct IAudioProcessor;
class IFxChain;

namespace bus_strip {

inline constexpr GUID kVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
inline constexpr GUID kPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
inline constexpr GUID kMute = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
inline constexpr GUID kSolo = platform::com::guidOf("B7BDD952-001C-11D4-8544-009027DC745A");
inline constexpr GUID kInputGain = platform::com::guidOf("F2E61C62-284F-11D4-8550-009027DC745A");
inline constexpr GUID kInputPan = platform::com::guidOf("F70B12D4-284F-11D4-8550-009027DC745A");
inline constexpr GUID kInterleave = platform::com::guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB");
inline constexpr GUID kSurround0 = platform::com::guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2");
inline constexpr GUID kSurround1 = platform::com::guidOf("3397148B-64E8-4F21-835E-D1BC428B654E");
inline constexpr GUID kSurround2 = platform::com::guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88");
inline constexpr GUID kSurround3 = platform::com::guidOf("0564EB7F-C8BE-43C9-8721-6BEBD8CF621E");
inline constexpr GUID kSurround4 = platform::com::guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B");
inline constexpr GUID kLfe = platform::com::guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D");
// Control identities (the same control on a neighbouring strip).
inline constexpr GUID kFaderId = platform::com::guidOf("B2951F44-05C9-4718-A47E-8D7CD8F6000D");
inline constexpr GUID kPanId = platform::com::guidOf("7C3138C6-24EE-4506-8198-526AF724354C");
inline constexpr GUID kInputGainId = platform::com::guidOf("8814EDF6-A3A8-4B26-BD02-E979D4E3A8A2");
inline constexpr GUID kInputPanId = platform::com::guidOf("2651BCD7-BA84-4708-8233-65BE8441AAC3");
inline constexpr GUID kNameId = platform::com::guidOf("CC6AA7AD-F698-4928-82A2-49BCE36AEA98");
inline constexpr GUID kOutputId = platform::com::guidOf("1B8B4F50-7000-4306-AEF6-D3ABB7B36264");
// The strip kind of both bus strips.
inline constexpr GUID kStripClass = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
inline constexpr double kUnityGain = 101.0 / 127.0;

}  // namespace bus_strip

class CMixerBusStrip : public CMixerBaseStrip {
public:
    // Menus and commands of the strip.
    static constexpr UINT kStripMenu = 690, kStripSubMenu = 3, kSendTargetPosition = 2;
    static constexpr UINT kCmdDeleteBus = 33827;
    static constexpr UINT kNewStereoText = 17585, kNewSurroundText = 17664;
    // The surround panner's menu (third popup of the bound controls' menu) and its own commands.
    static constexpr UINT kPannerSubMenu = 2, kPannerCmdFirst = 16092, kPannerCmdLast = 16107;
    // Hints the strip sends.
    static constexpr int kHintRenamed = 5, kHintMuteOrInterleave = 7, kHintRouted = 9, kHintBusCreated = 21,
                         kHintSendAdded = 22, kHintPeaksReset = 37;

    CMixerBusStrip(IMixerStripPane* pane, CQuorvaneDoc* doc, UINT busId);
    ~CMixerBusStrip() override;

    HRESULT GetStripClassId(GUID* id) override;
    int GetStripWidth(int state) override { return state == 0 ? 55 : state == 2 ? 92 : 76; }
    void OnMixerHint(int code) override;
    void RefreshLooks() override;
    void CreateControls() override;
    HRESULT ApplyLooks() override;
    void UpdateMeters() override;
    void UpdateEqPlot() override;
    int EnableMeters(BOOL connect) override;
    int ResetMeterPeaks() override;
    void OnPlaybackStarted(int) override { ResetMeterPeaks(); }
    void RecalcLayout() override;
    void UpdateAll() override;
    // The bus's effects chain; the lookup's failure when the bus is not in the topology.
    virtual HRESULT GetEffectsChain(void** chain, BOOL* lights);
    // Which pan controls are bound follows where the bus's output goes: 1 without a panner, else 0
    // or the first failure.
    virtual HRESULT BindPanControls();
    // The output chooser's menu: the buses this bus may feed, then the two new-bus items.
    virtual HRESULT BuildOutputMenu(HMENU menu);
    // The bus's place among the project's buses; 0 when it is not there.
    int GetStripNumber();
    // Routes the bus's main output to the chosen menu item's target, making a new bus first for
    // the new-bus items; a bus that cannot be made leaves the routing as it was.
    HRESULT RouteOutputTo(UINT item);

    HMENU LoadContextMenu(HMENU* holder) override;
    void PrepareContextMenu(HMENU menu, const POINT* point) override;
    void OnContextCommand(UINT command) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    void OnControlClicked(CNWControl* control, UINT flags) override;
    void OnControlActivated(CNWControl* control) override;

    // The surround panner's automation menu with its speakers; FALSE (nothing shown) while its
    // parts are unbound (the bus feeds a stereo target).
    BOOL ShowPannerMenu();
    // The targets of the last output or send menu, by item number (-1 new stereo bus, -2 new
    // surround bus).
    static std::map<UINT, std::int32_t>& MenuTargets();

    CNWHorizGradientCtrl* m_pInputGain = nullptr;
    CNWHorizGradientCtrl* m_pInputPan = nullptr;
    CNWBitmapKnob* m_pFader = nullptr;
    CNWControl* m_pFaderValue = nullptr;
    CNWHorizGradientCtrl* m_pPan = nullptr;
    CNWVertBitmapVUMeter* m_pMeter = nullptr;
    CNWMeterTextDisplay* m_pPeakReadout = nullptr;
    CNWBitmapButton* m_pSolo = nullptr;
    CNWBitmapButton* m_pInterleave = nullptr;
    CNWHorizGradientCtrl* m_pLfe = nullptr;
    CNWBitmapSurroundCtrl* m_pSurroundPanner = nullptr;
    CNWControl* GetMuteButton() const { return m_pMute; }
    CNWControl* GetNameControl() const { return m_pNameCtrl; }
    BOOL AreControlsCreated() const { return m_bControlsCreated; }
    HRESULT GetCreateResult() const { return m_hrCreate; }
    // TRUE when the bus's main output feeds a stereo node (a failing lookup counts as stereo).
    BOOL IsOutputStereo();

protected:
    IAudioProcessor* BusNode();
    BOOL IsPannerPart(CNWControl* control);
    // The interleave of the bus's main output stream: 1 mono, 2 stereo; 0 when unknown.
    HRESULT ReadOutputInterleave(std::uint32_t* channels);
    HRESULT Bind(CNWControl* control, const GUID& param, double value, BOOL toggle);
    void Hint(int hint, std::intptr_t key);
    void RenameInPlace();
    void ToggleInterleave();
    void LayoutMeterModule();
    void LayoutButtonRow();
    void LayoutInputModule(int left, int width);
    void LayoutFaderModule(int left);
    int WidthState();
    // The parts that make the strip after the kind's own controls: meter, sends, name, base.
    HRESULT m_hrCreate = S_OK;
};

class CMixerSurroundBusStrip final : public CMixerBusStrip {
public:
    using CMixerBusStrip::CMixerBusStrip;
    void CreateControls() override;
    HRESULT ApplyLooks() override;
    void RefreshLooks() override;
    void RecalcLayout() override;
    HRESULT BindPanControls() override { return 1; }
    CNWControl* m_pOutput = nullptr;
};
