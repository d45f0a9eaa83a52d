// CMixerManager: what a console frame's strips show and how tall they are. It keeps the state of
// the nine modules (horizontal bands stacked up from a 26-pixel footer), per strip its width mode,
// shown flag, page, view-state records and MIDI control assignments, and per strip and effect the
// lists of parameters its controls show; it computes the strips' vertical geometry and saves all of
// it as a layout record (in the frame's state and in the project's "MixMgrBag1" bags).
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/system/cstring.h"
#include "ui/views/console/mixer_owner.h"
#include "ui/views/track/strip_info.h"

class CFile;
class CQuorvaneDoc;
class CSeq;
struct HWND__;

// One strip's record: width mode (0 narrow, 1 normal, 2 wide), shown, pane (1 tracks, 2 buses,
// 3 mains) and page (0 to 3).
struct MIXSTRIPREC {
    std::int32_t widthMode = 1;
    std::int32_t shown = 1;
    std::int32_t pane = 0;
    std::int32_t page = 0;
};

// A MIDI control assignment of a MIDI track strip: message kind (176 controller), number, channel.
struct MIXMIDICTRL {
    std::int32_t kind = 0;
    std::int32_t number = 0;
    std::int32_t channel = 0;
    bool operator==(const MIXMIDICTRL&) const = default;
};

// One effect of a strip: its class GUID (a) and the instance GUID (b) the effects bin gives it.
struct MIXFXKEY {
    GUID a{};
    GUID b{};
    bool operator==(const MIXFXKEY& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
// Keys and class GUIDs order bytewise.
struct MixGuidLess {
    bool operator()(const GUID& x, const GUID& y) const { return std::memcmp(&x, &y, sizeof x) < 0; }
};
struct MixFxKeyLess {
    bool operator()(const MIXFXKEY& x, const MIXFXKEY& y) const { return std::memcmp(&x, &y, sizeof x) < 0; }
};
struct MixFxKeyHash {
    std::size_t operator()(const MIXFXKEY& k) const;
};

class CMixerManager {
public:
    static constexpr int kModuleCount = 9;
    static constexpr int kFooterHeight = 26;
    static constexpr int kPageCount = 4;
    // Strip panes: tracks, buses, mains.
    static constexpr std::int32_t kPaneTracks = 1, kPaneBuses = 2, kPaneMains = 3;
    static constexpr std::uint32_t kMaskAll = 0xFFFF;
    // The layout record's format GUIDs: the current one (nine module states) and the older one
    // (eight).
    static const GUID kFormatGuid;
    static const GUID kOlderFormatGuid;
    static constexpr const WCHAR* kBagName = u"MixMgrBag1";

    explicit CMixerManager(IMixerFrameOwner* owner);
    virtual ~CMixerManager();
    CMixerManager(const CMixerManager&) = delete;
    CMixerManager& operator=(const CMixerManager&) = delete;

    // The manager's face to the MIDI track strips.
    virtual HRESULT GetMidiControls(std::int32_t id, std::vector<MIXMIDICTRL>* out);
    virtual HRESULT SetMidiControl(std::int32_t id, std::uint32_t index, const MIXMIDICTRL& assignment);

    // ---- module geometry
    std::int32_t GetModuleState(int module) const;
    void SetModuleState(int module, std::int32_t state);
    void CycleModuleState(int module);
    const std::vector<std::int32_t>& GetModuleStateList(int module) const;
    int GetModuleHeight(int module) const;
    int GetStripsHeight() const;
    int GetModuleTop(int module) const;
    int GetFooterTop() const;
    // The bottom of the module area: 26 pixels above the strip area's bottom.
    int GetModuleAreaBottom() const { return GetFooterTop(); }
    IMixerStripPane* GetPane(int index) const;
    void Relayout();
    // TRUE when the project's topology reports surround (module 2 is then tall).
    BOOL IsSurroundShown() const;

    // ---- strip settings
    HRESULT RegisterStrip(std::int32_t id, const MIXSTRIPREC& record, const METEROPTS& viewState,
                          const METEROPTS* secondState, const std::vector<MIXMIDICTRL>* midiControls);
    HRESULT GetStripWidthMode(std::int32_t id, std::int32_t* mode) const;
    HRESULT SetStripWidthMode(std::int32_t id, std::int32_t mode);
    HRESULT IsStripShown(std::int32_t id, BOOL* shown) const;
    HRESULT SetStripShown(std::int32_t id, BOOL shown);
    HRESULT GetStripPage(std::int32_t id, std::int32_t* page);

    // ---- showing and hiding strips
    // The strip list of the document: its tracks in track order (kind 2 audio, 1 MIDI; the bus
    // track left out), then the topology's buses (kind 3), each with its shown flag and, for
    // tracks, whether the selection holds it. E_POINTER for a null argument; a track position
    // without a track gives E_UNEXPECTED; a strip without a record or a topology failure ends
    // the list with that error.
    HRESULT CollectStripInfos(CQuorvaneDoc* doc, CStripInfoList* list);
    // Shows and hides the strips as the list says; a shown track keeps the list's selection, a
    // hidden one leaves the selection. The first failure is returned after the rest is applied.
    HRESULT ApplyStripInfos(CQuorvaneDoc* doc, const CStripInfoList& list);
    // Runs the registered show-tracks dialog over the document's strip list and applies it on
    // OK. S_FALSE when cancelled or when no dialog is registered.
    HRESULT ShowStripsDialog(CQuorvaneDoc* doc, HWND__* parent);
    HRESULT SetStripPage(std::int32_t id, std::int32_t page);
    HRESULT SetPaneWidthMode(std::int32_t pane, std::int32_t mode);
    HRESULT SetModule7Option(std::int32_t value);
    std::int32_t GetModule7Option() const { return m_d.module7Option; }
    HRESULT GetStripViewState(std::int32_t id, METEROPTS* state) const;
    HRESULT SetStripViewState(std::int32_t id, const METEROPTS& state);
    HRESULT GetStripTrackState(std::int32_t id, METEROPTS* state) const;
    HRESULT SetStripTrackState(std::int32_t id, const METEROPTS& state);
    HRESULT ApplyPaneViewState(const METEROPTS& state, std::uint32_t mask);
    HRESULT ApplyTrackPaneState(const METEROPTS& state, std::uint32_t mask);
    HRESULT GetPluginParamList(std::int32_t id, const GUID& a, const GUID& b, std::vector<std::int32_t>* out) const;
    HRESULT SetPluginParamList(std::int32_t id, const GUID& a, const GUID& b, const std::vector<std::int32_t>& list);
    HRESULT PrunePluginParamLists(std::int32_t id, const std::set<MIXFXKEY, MixFxKeyLess>& keep);

    // ---- persistence
    HRESULT Save(CFile* file, BOOL withStrips, int index);
    // A record that cannot be read whole answers E_FAIL and leaves the manager as it was.
    HRESULT Load(CFile* file, BOOL withStrips, int index);
    HRESULT SaveToProject(CSeq* seq, int index);
    HRESULT LoadFromProject(CSeq* seq, int index);
    HRESULT SaveWithPaneStates(CFile* file);
    HRESULT LoadWithPaneStates(CFile* file);
    static CString BagName(int index);

    IMixerFrameOwner* GetOwner() const { return m_pOwner; }
    std::int32_t GetReservedWord() const { return m_d.reserved; }

private:
    using FxLists = std::unordered_map<MIXFXKEY, std::vector<std::int32_t>, MixFxKeyHash>;
    // Everything a layout record carries; a read fills a copy and takes it only when whole.
    struct LayoutData {
        std::array<std::int32_t, kModuleCount> moduleStates{1, 1, 1, 1, 0, 1, 0, 0, 1};
        std::int32_t reserved = 0;
        std::map<std::int32_t, MIXSTRIPREC> strips;
        std::map<std::int32_t, METEROPTS> viewStates;
        std::map<std::int32_t, METEROPTS> secondStates;
        std::map<std::int32_t, std::vector<MIXMIDICTRL>> midiControls;
        std::int32_t module7Option = 0;
        std::map<GUID, std::vector<std::int32_t>, MixGuidLess> classDefaults;
        std::map<std::int32_t, FxLists> fxLists;
    };
    friend class MixerRecordIo;

    void ForEachPane(void (IMixerStripPane::*op)());
    bool TopologyKnows(std::int32_t id) const;

    LayoutData m_d;
    std::array<std::vector<std::int32_t>, kModuleCount> m_allowedStates;
    IMixerFrameOwner* m_pOwner;
};
