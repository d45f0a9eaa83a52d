// CTabPreset: the tablature presets of one track as the staff layout dialog offers them. It lists
// the project's stored tablature presets in a combo box and, when one is chosen, reads its fifteen
// values (method, fret window, first channel, skip flag, highest fret, string count and eight open
// pitches) and writes them into the track's tablature layout. A preset holding a value out of its
// range is refused whole and the layout stays as it was. It never saves: presets are stored by
// the tablature settings. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/plugins/instance/preset_mgr.h"
#include "platform/com/guid.h"
#include "platform/com/persist.h"
#include "platform/ui/window.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"

class CProperty;
class CSeq;
class CTrack;

class CTabPreset final : public IPersistStream, public IAdviseNewPreset {
public:
    // The class the tablature presets are kept under.
    static constexpr GUID kPresetClass = platform::com::guidOf("D6E03380-E062-11D2-89BC-006008C4F4C8");
    static constexpr int kValueCount = 15;

    // Connects to the preset manager of the track's project and fills the combo box (either may
    // be null: then nothing is listed).
    CTabPreset(HWND combo, CTrack* track);
    ~CTabPreset();
    CTabPreset(const CTabPreset&) = delete;
    CTabPreset& operator=(const CTabPreset&) = delete;

    // The preset a later choice writes into.
    void SetTrack(CTrack* track) { m_track = track; }
    CTrack* GetTrack() const { return m_track; }
    // The combo box emptied and filled with the preset names in the manager's order.
    void FillPresetCombo();
    // The stored presets listed again (another window saved or deleted one) and the combo filled.
    void ReloadPresets();
    // Applies the preset at a combo row through the manager; FALSE when none was applied.
    BOOL ApplyPresetAt(int row);

    // IUnknown: a plain counter; the owner deletes the object.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return m_refs ? --m_refs : 0; }
    // IPersistStream.
    HRESULT GetClassID(CLSID*) override { return E_FAIL; }
    HRESULT IsDirty() override { return S_OK; }
    // The fifteen values in order; E_FAIL, with nothing taken, for a cut stream, an unknown
    // type or a value outside its range.
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream*, BOOL) override { return S_OK; }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

    // IAdviseNewPreset: a preset was loaded (its values go into the track's layout), the list
    // changed (the combo box is filled again).
    void OnPresetApplied() override;
    void OnPresetListChanged() override { FillPresetCombo(); }

    // The values last loaded, in preset order (the first channel counted from 1).
    std::int32_t Method() const { return m_method.Get(); }
    std::int32_t StringCount() const { return m_strings.Get(); }

private:
    std::vector<CProperty*> Values();

    ULONG m_refs = 0;
    HWND m_combo;
    CTrack* m_track;
    CPresetMgr* m_manager = nullptr;
    CPropInt m_method{2, 0, 3};
    CPropInt m_span{4, 2, 24};
    CPropInt m_lowest{0, 0, 20};
    CPropInt m_channel{10, 1, 16};
    CPropBool m_skip{FALSE};
    CPropInt m_highest{21, 19, 24};
    CPropInt m_strings{6, 1, 8};
    CPropPitch m_pitches[8] = {{0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127},
                               {0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127}};
};
