/*
 * Keeps the controls shared by the mixdown dialogs and a BOUNCE_SETTINGS in step by sending window
 * messages to controls found by id. AttachControls has to come before InitControls, because
 * without a window Item returns null and the source list counts as empty. Source ids and sample
 * rates travel as item data, while the source-kind combo relies on its row numbers being the kinds
 * themselves. Presets pass through m_presetCopy: saving copies the live settings into it and
 * loading fills it, so a loaded preset changes nothing live until the owner copies fields back.
 */
#include "ui/commands/mix_dlg_hlpr.h"

#include <cstdlib>
#include <set>
#include <string>

#include "foundation/text/string_helpers.h"
#include "interfaces/audio_bus.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/system/cstring.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/shell/quorvane_app.h"

CMixDlgHlpr::CMixDlgHlpr(CSeq* project, BOUNCE_SETTINGS* settings)
    : m_project(project), m_settings(settings), m_presetCopy(std::make_unique<BOUNCE_SETTINGS>()) {}

// Releases the manager with the same adviser pointer that LoadPresets registered. The manager was
// also handed m_presetCopy, which is still alive here because members are destroyed after the
// destructor's body.
CMixDlgHlpr::~CMixDlgHlpr() {
    if (m_presetMgr)
        CPresetMgr::ReleasePresetMgr(m_presetMgr, this);
}

HWND CMixDlgHlpr::Item(int id) const { return m_dialog ? ::GetDlgItem(m_dialog, id) : nullptr; }

// The array order must match kIncludeBoxes, since the dialogs pair box i with flag i: index 0 ties
// box 1905 to ApplyTrackAutomation. The result points into `s`, so a write through it changes the
// settings directly; an index outside 0..8 gives null.
std::int32_t* CMixDlgHlpr::IncludeFlagOf(BOUNCE_SETTINGS& s, int index) {
    std::int32_t* const flags[9] = {&s.ApplyTrackAutomation, &s.ApplyClipAutomation,   &s.ApplyBusAutomation,
                                    &s.ApplyEffectsAutomation, &s.ApplyMixerAutomation, &s.ApplyBusEffects,
                                    &s.ApplyTrackEffects,    &s.ApplyTrackMute,        &s.ApplyBusMute};
    return index >= 0 && index < 9 ? flags[index] : nullptr;
}

int CMixDlgHlpr::FillSourceList(std::int32_t kind) {
    const HWND list = Item(kSourceList);
    if (!list)
        return 0;
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    ITopologyManager* topology = m_project ? m_project->GetTopology() : nullptr;
    // The set drops duplicate ids and hands the sources over in ascending id order.
    std::set<std::int32_t> ids;
    if (!topology || FAILED(CollectMixSources(m_project, topology, kind, &ids)))
        return 0;
    for (const std::int32_t id : ids) {
        std::u16string name;
        CTrack* track = nullptr;
        // A track without a name is shown by its one-based number, so index 0 reads as 1. When the
        // track lookup fails, the topology's node name is tried instead, and a source with no name
        // from either is left out.
        if (kind == BOUNCE_SETTINGS::kTrackSources && SUCCEEDED(m_project->GetTrackById(id, &track)) && track) {
            name = track->GetName(TRUE).str();
            if (name.empty()) {
                CString text;
                text.Format(LoadResString(kTrackName), m_project->GetTrackIndex(id) + 1);
                name = text.str();
            }
        } else if (FAILED(topology->GetNodeName(id, &name))) {
            continue;
        }
        // The id is attached to the row the list box reports, so it stays with its text wherever
        // the row was placed.
        const LRESULT at = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (at >= 0)
            ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(id));
    }
    // Counts the rows really in the list, which can be fewer than the collected ids when names
    // were missing.
    return SourceCount();
}

int CMixDlgHlpr::SourceCount() const {
    const HWND list = Item(kSourceList);
    return list ? static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0)) : 0;
}

static void SelectAllSources(HWND list, BOOL select) {
    const int count = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count && i < 256; ++i)
        ::SendMessageW(list, LB_SETSEL, select, i);
}

BOOL CMixDlgHlpr::InitControls() {
    const HWND kinds = Item(kSourceKind);
    if (kinds) {
        ::SendMessageW(kinds, CB_RESETCONTENT, 0, 0);
        // Rows are added in kind order so that row k means kind k; setting the current row from
        // SourceKind and reading it back in OnSourceKindChange both depend on this.
        for (int k = 0; k < 4; ++k) {
            const LRESULT at = ::SendMessageW(kinds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(kSourceKindText[k])));
            ::SendMessageW(kinds, CB_SETITEMDATA, static_cast<WPARAM>(at), k);
        }
        ::SendMessageW(kinds, CB_SETCURSEL, static_cast<WPARAM>(m_settings->SourceKind), 0);
    }
    // A reference, so the switch between buses and mains below is stored in the settings and not
    // just shown in the combo.
    std::int32_t& kind = m_settings->SourceKind;
    if (FillSourceList(kind) == 0 && (kind == BOUNCE_SETTINGS::kBuses || kind == BOUNCE_SETTINGS::kMains)) {
        kind = kind == BOUNCE_SETTINGS::kBuses ? BOUNCE_SETTINGS::kMains : BOUNCE_SETTINGS::kBuses;
        FillSourceList(kind);
        if (kinds)
            ::SendMessageW(kinds, CB_SETCURSEL, static_cast<WPARAM>(kind), 0);
    }
    // Asks the list itself, so it covers whichever of the two fills ran last. A missing list
    // control also counts as no sources.
    if (SourceCount() == 0) {
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessageById(kNoSources, kNoSources);
        return FALSE;
    }
    if (const HWND list = Item(kSourceList)) {
        ::EnableWindow(list, kind != BOUNCE_SETTINGS::kWholeMix);
        SelectAllSources(list, TRUE);
    }
    EnsureSelection();
    LoadPresets();
    return TRUE;
}

void CMixDlgHlpr::LoadPresets() {
    // The manager is fetched once and kept until the destructor. It works on m_presetCopy, which
    // is why a preset never loads straight into the live settings.
    if (!m_presetMgr)
        m_presetMgr = CPresetMgr::GetPresetMgr(m_project, kPresetClass, this,
                                               static_cast<IPersistStream*>(m_presetCopy.get()), nullptr);
    if (!m_presetMgr)
        return;
    m_presetMgr->LoadPresetList(false);
    FillPresetCombo();
}

void CMixDlgHlpr::FillPresetCombo() {
    const HWND combo = Item(kPresetCombo);
    if (!combo || !m_presetMgr)
        return;
    // The typed name is read before the reset, because CB_RESETCONTENT also clears the edit field.
    // It is put back at the end, either by selecting the matching row or as plain text, so a
    // refill doesn't lose what the user entered.
    WCHAR typed[CPresetMgr::kMaxNameChars + 1] = {};
    ::GetWindowTextW(combo, typed, CPresetMgr::kMaxNameChars + 1);
    const std::u16string text = typed;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    int chosen = -1;
    for (int i = 0; i < m_presetMgr->GetPresetCount(); ++i) {
        CString name;
        std::int32_t id = 0;
        if (!m_presetMgr->GetPresetAt(i, &name, &id))
            continue;
        const LRESULT row = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        if (row >= 0 && name.str() == text)
            chosen = static_cast<int>(row);
    }
    if (chosen >= 0)
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    else
        ::SetWindowTextW(combo, text.c_str());
}

// The live settings must be copied before the save, since the manager stores what m_presetCopy
// holds. An empty name does nothing, and the combo is refilled only when the manager reports a
// save.
void CMixDlgHlpr::SavePreset() {
    const HWND combo = Item(kPresetCombo);
    if (!combo || !m_presetMgr)
        return;
    WCHAR name[CPresetMgr::kMaxNameChars + 1] = {};
    ::GetWindowTextW(combo, name, CPresetMgr::kMaxNameChars + 1);
    if (!name[0])
        return;
    *m_presetCopy = *m_settings;
    if (m_presetMgr->SavePreset(name, true))
        FillPresetCombo();
}

void CMixDlgHlpr::DeletePreset() {
    const HWND combo = Item(kPresetCombo);
    if (!combo || !m_presetMgr)
        return;
    WCHAR name[CPresetMgr::kMaxNameChars + 1] = {};
    ::GetWindowTextW(combo, name, CPresetMgr::kMaxNameChars + 1);
    // The edit field is cleared before the refill, which would otherwise write the deleted name
    // back. After a failed delete the typed name stays.
    if (m_presetMgr->DeletePreset(name))
        ::SetWindowTextW(combo, u"");
    FillPresetCombo();
}

// The combo row is passed on as the manager's preset index, so the rows must keep the manager's
// order. Text typed without choosing a row gives CB_ERR and FALSE.
BOOL CMixDlgHlpr::LoadSelectedPreset() {
    const HWND combo = Item(kPresetCombo);
    if (!combo || !m_presetMgr)
        return FALSE;
    const LRESULT at = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (at == CB_ERR || at >= m_presetMgr->GetPresetCount())
        return FALSE;
    return m_presetMgr->ApplyPreset(static_cast<int>(at)) ? TRUE : FALSE;
}

// Reads the kind from the combo, not from the settings. Code that changes SourceKind must
// therefore update the combo before calling this, or the old kind is stored again.
void CMixDlgHlpr::OnSourceKindChange() {
    const HWND kinds = Item(kSourceKind);
    const LRESULT at = kinds ? ::SendMessageW(kinds, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (at == CB_ERR)
        return;
    m_settings->SourceKind = static_cast<std::int32_t>(at);
    FillSourceList(m_settings->SourceKind);
    if (const HWND list = Item(kSourceList)) {
        SelectAllSources(list, TRUE);
        ::EnableWindow(list, m_settings->SourceKind != BOUNCE_SETTINGS::kWholeMix);
    }
}

void CMixDlgHlpr::EnsureSelection() {
    const HWND list = Item(kSourceList);
    if (list && ::SendMessageW(list, LB_GETSELCOUNT, 0, 0) <= 0)
        ::SendMessageW(list, LB_SETSEL, TRUE, 0);
}

// LB_GETSEL is positive for a selected row and negative on error, so the test for above zero skips
// both failures and unselected rows.
std::vector<std::int32_t> CMixDlgHlpr::SelectedSources() const {
    std::vector<std::int32_t> ids;
    const HWND list = Item(kSourceList);
    const int count = SourceCount();
    for (int i = 0; list && i < count; ++i)
        if (::SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
            ids.push_back(static_cast<std::int32_t>(::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    return ids;
}

BOOL CMixDlgHlpr::AnySelectedSourceFlagged() const {
    ITopologyManager* topology = m_project ? m_project->GetTopology() : nullptr;
    if (!topology)
        return FALSE;
    for (const std::int32_t id : SelectedSources()) {
        IAudioBus* bus = nullptr;
        // Compared with S_OK because S_FALSE would also pass SUCCEEDED. Ids for which the topology
        // yields no bus are passed over.
        if (SUCCEEDED(topology->GetBus(id, &bus)) && bus && bus->IsSurround() == S_OK)
            return TRUE;
    }
    return FALSE;
}

BOOL CMixDlgHlpr::FillComboFromList(HWND combo, const WCHAR* text) {
    if (!combo || !text || !text[0])
        return FALSE;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // With "|a|b" the separator is '|' and the rest is "a|b": `from` runs 0, 2, 4 and the rows are
    // "a" and "b". A trailing separator adds an empty last row, because the loop still runs when
    // `from` equals the size. Text past 1024 characters is cut, possibly inside an entry.
    std::u16string rest(text + 1);
    if (rest.size() > 1024)
        rest.resize(1024);
    const char16_t separator = text[0];
    std::size_t from = 0;
    while (from <= rest.size()) {
        std::size_t to = rest.find(separator, from);
        if (to == std::u16string::npos)
            to = rest.size();
        const std::u16string piece = rest.substr(from, to - from);
        if (::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(piece.c_str())) < 0)
            return FALSE;
        from = to + 1;
    }
    return TRUE;
}

BOOL CMixDlgHlpr::FillSampleRateCombo(HWND combo, const WCHAR* text) {
    if (!FillComboFromList(combo, text))
        return FALSE;
    // Runs from the last row to the first so that deleting a row doesn't shift those still to be
    // visited. strtol reads leading digits only, so an empty row gives 0 and is dropped.
    for (int i = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0)) - 1; i >= 0; --i) {
        WCHAR entry[64] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
        const long rate = std::strtol(platform::text::toUtf8(entry).c_str(), nullptr, 10);
        if (rate < 1 || ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), rate) == CB_ERR)
            ::SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
    }
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == m_settings->SampleRate) {
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return TRUE;
        }
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // A rate that isn't listed is shown as typed text with no row chosen, so the item data can't
    // be used to read it back.
    CString rate;
    rate.Format(u"%d", m_settings->SampleRate);
    ::SetWindowTextW(combo, rate.GetString());
    return TRUE;
}

BOOL CMixDlgHlpr::FillBitDepthCombo(HWND combo) {
    if (!combo)
        return FALSE;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // Row 0 is 16 and row 1 is 24; CMixdownOptionsDlg::ExchangeSettings turns the row back into a
    // depth. Any stored depth other than 16 shows as 24.
    for (const WCHAR* depth : {u"16", u"24"})
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(depth));
    ::SendMessageW(combo, CB_SETCURSEL, m_settings->BitDepth == 16 ? 0 : 1, 0);
    return TRUE;
}
