/*
 * Carries a stored tablature preset into a track's layout, with the object itself serving the
 * preset manager as both its streams and its listener. ApplyPresetAt passes a row to the manager,
 * Load fills the properties from the preset's stream, and OnPresetApplied copies them into the
 * layout. The manager is taken in the constructor and given back in the destructor; without one,
 * the listing and applying methods do nothing.
 */
#include "ui/views/notation/tablature/tab_preset.h"

#include <memory>

#include "model/seq/track.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/wnd.h"
#include "ui/framework/dialogs/variant_archive.h"
#include "ui/framework/props/property.h"
#include "ui/views/notation/track_layouts.h"

CTabPreset::CTabPreset(HWND combo, CTrack* track) : m_combo(combo), m_track(track) {
    m_manager = CPresetMgr::GetPresetMgr(track ? track->GetSeq() : nullptr, kPresetClass, this,
                                         static_cast<IPersistStream*>(this), static_cast<IPersistStream*>(this));
    if (!m_manager) return;
    m_manager->EnsureClsidRecord();
    m_manager->ResetCurrentPresetIndex();
    m_manager->LoadPresetList(false);
    FillPresetCombo();
    m_manager->SetDialogWord(0);
}

CTabPreset::~CTabPreset() {
    if (m_manager) CPresetMgr::ReleasePresetMgr(m_manager, this);
}

std::vector<CProperty*> CTabPreset::Values() {
    // This order is the stream format: Load reads and GetSizeMax encodes the values in it, so
    // moving an entry would make existing presets unreadable or misread.
    std::vector<CProperty*> values{&m_method, &m_span, &m_lowest, &m_channel, &m_skip, &m_highest, &m_strings};
    for (CPropPitch& pitch : m_pitches) values.push_back(&pitch);
    return values;
}

void CTabPreset::FillPresetCombo() {
    if (!m_combo || !m_manager) return;
    ::SendMessageW(m_combo, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < m_manager->GetPresetCount(); ++i) {
        CString name;
        std::int32_t id = 0;
        if (m_manager->GetPresetAt(i, &name, &id))
            ::SendMessageW(m_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
}

void CTabPreset::ReloadPresets() {
    if (!m_manager) return;
    m_manager->LoadPresetList(false);
    FillPresetCombo();
}

BOOL CTabPreset::ApplyPresetAt(int row) {
    if (!m_manager || row < 0 || row >= m_manager->GetPresetCount()) return FALSE;
    return m_manager->ApplyPreset(row) ? TRUE : FALSE;
}

HRESULT CTabPreset::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersistStream) {
        *ppv = static_cast<IPersistStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CTabPreset::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    // Read into copies first, so that a refused preset leaves the values as they were.
    std::vector<CProperty*> values = Values();
    std::vector<std::unique_ptr<CProperty>> read;
    std::uint64_t left = vexil_dialogs::BytesLeftInStream(stream);
    for (CProperty* value : values) {
        std::unique_ptr<CProperty> copy = value->Clone();
        VARIANT v;
        VariantInit(&v);
        // The chain stops at the first failure, and the variant is cleared on either outcome
        // before the method returns.
        const bool ok = copy && vexil_dialogs::ReadArchiveVariant(stream, left, &v) && copy->SetValue(v);
        VariantClear(&v);
        if (!ok) return E_FAIL;
        read.push_back(std::move(copy));
    }
    // Reached only when every value was read and accepted.
    for (std::size_t i = 0; i < values.size(); ++i) values[i]->CopyFrom(*read[i]);
    return S_OK;
}

// The size is found by encoding the present values into a scratch buffer and counting its bytes.
HRESULT CTabPreset::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    std::vector<std::uint8_t> bytes;
    for (CProperty* value : Values()) {
        VARIANT v;
        VariantInit(&v);
        value->GetValue(&v);
        const bool ok = vexil_dialogs::AppendArchiveVariant(bytes, v);
        VariantClear(&v);
        if (!ok) return E_FAIL;
    }
    size->QuadPart = bytes.size();
    return S_OK;
}

void CTabPreset::OnPresetApplied() {
    auto* layout = m_track ? dynamic_cast<CTabLayout*>(m_track->GetTabLayout()) : nullptr;
    if (!layout) return;
    // The preset counts channels from 1 and the layout from 0, so a preset channel of 10 is stored
    // as 9.
    layout->SetGenerationSettings(m_method.Get(), m_span.Get(), m_lowest.Get(), m_channel.Get() - 1, m_skip.Get(),
                                  m_highest.Get());
    // The count goes in before the pitches, because the loop below takes its bound from the
    // layout's own count.
    layout->SetStringCount(m_strings.Get());
    for (std::int32_t string = 1; string <= layout->GetStringCount(); ++string)
        layout->SetOpenPitch(string, m_pitches[string - 1].Get());
}
