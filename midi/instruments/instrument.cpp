#include "midi/instruments/instrument.h"

#include <algorithm>
#include <new>

#include "midi/instruments/instrument_assignments.h"
#include "platform/com/task_mem.h"

namespace {

// Plain pointers, so that lists released during the process's exit find
// the registry already gone instead of half destroyed.
CInstrumentArray* g_instruments = nullptr;
CInstrument* g_defaultInstrument = nullptr;

constexpr std::uint32_t kAnyPatchOfBankMask = 0xFFFF0000u;
constexpr std::uint32_t kAnyBankAnyPatch = 0xFFFFFFFFu;

template <class Map>
bool LookupFirst(const Map& map, std::initializer_list<std::uint32_t> keys,
                 typename Map::mapped_type* value) {
    for (const std::uint32_t key : keys) {
        if (auto it = map.find(key); it != map.end()) {
            *value = it->second;
            return true;
        }
    }
    return false;
}

}  // namespace

CInstrument::CInstrument(std::u16string name)
    : m_name(std::move(name)),
      m_controllerNames(GetDefaultControllerNames()),
      m_rpnNames(GetDefaultRpnNames()),
      m_nrpnNames(GetDefaultNrpnNames()) {}

CInstrument::~CInstrument() {
    RemoveInstrument(this);
    RevertAssignmentsOf(this);
}

std::vector<std::int32_t> NamedBanksOf(IInstrument* instrument) {
    std::vector<std::int32_t> out;
    std::int32_t* banks = nullptr;
    int count = 0;
    if (instrument)
        instrument->GetBanks(&banks, &count);
    for (int i = 0; banks && i < count; ++i)
        if (banks[i] != -1)
            out.push_back(banks[i]);
    CoTaskMemFree(banks);
    std::sort(out.begin(), out.end());
    return out;
}

int CInstrument::GetBanks(std::int32_t** banks, int* count) {
    const int n = static_cast<int>(m_patchNames.size());
    auto* out = static_cast<std::int32_t*>(
        CoTaskMemAlloc(static_cast<std::size_t>(std::max(n, 1)) * sizeof(std::int32_t)));
    *banks = out;
    *count = out != nullptr ? n : 0;
    if (out == nullptr)
        return 1;
    int i = 0;
    for (const auto& entry : m_patchNames)
        out[i++] = KeyBank(entry.first);
    std::sort(out, out + n);
    return 1;
}

CWComPtr<CNameList> CInstrument::GetPatchNames(std::int32_t bank) {
    CWComPtr<CNameList> list;
    if (LookupFirst(m_patchNames, {MapKey(bank, -1), kAnyBankAnyPatch}, &list))
        return list;
    return GetDefaultPatchNames();
}

CWComPtr<CNameList> CInstrument::GetNoteNames(std::int32_t bank, std::int32_t patch) {
    CWComPtr<CNameList> list;
    if (LookupFirst(m_noteNames, {MapKey(bank, patch), MapKey(bank, -1), kAnyBankAnyPatch}, &list))
        return list;
    return GetDefaultNoteNames();
}

bool CInstrument::HasNoteNames(std::int32_t bank, std::int32_t patch) {
    const CWComPtr<CNameList> list = GetNoteNames(bank, patch);
    return list && !list->IsGenerated() && list->HasAnyName(true);
}

bool CInstrument::GetNoteName(std::int32_t bank, std::int32_t patch, std::int32_t note,
                              std::u16string* name) {
    const CWComPtr<CNameList> list = GetNoteNames(bank, patch);
    if (!name || !list || list->IsGenerated() || !list->HasName(note, true))
        return false;
    *name = list->GetName(note);
    return true;
}

int CInstrument::IsDrum(std::int32_t bank, std::int32_t patch) {
    int flag = 0;
    LookupFirst(m_drums, {MapKey(bank, patch), MapKey(bank, -1), kAnyBankAnyPatch}, &flag);
    return flag;
}

void CInstrument::SetPatchNames(std::int32_t bank, CNameList* list) {
    const std::uint32_t key = kAnyPatchOfBankMask | MapKey(bank, 0);
    if (list == nullptr)
        m_patchNames.erase(key);
    else
        m_patchNames[key] = list;
}

void CInstrument::SetNoteNames(std::int32_t bank, std::int32_t patch, CNameList* list) {
    const std::uint32_t key = MapKey(bank, patch);
    if (list == nullptr)
        m_noteNames.erase(key);
    else
        m_noteNames[key] = list;
}

void CInstrument::SetDrum(std::int32_t bank, std::int32_t patch, int flag) {
    m_drums[MapKey(bank, patch)] = flag;
}

bool CInstrument::UsesNameList(const CNameList* list) const {
    if (m_controllerNames.Get() == list || m_rpnNames.Get() == list || m_nrpnNames.Get() == list)
        return true;
    auto holds = [list](const auto& entry) { return entry.second.Get() == list; };
    return std::any_of(m_patchNames.begin(), m_patchNames.end(), holds) ||
           std::any_of(m_noteNames.begin(), m_noteNames.end(), holds);
}

void CInstrument::ForgetNameList(const CNameList* list) {
    if (m_controllerNames.Get() == list)
        m_controllerNames = GetDefaultControllerNames();
    if (m_rpnNames.Get() == list)
        m_rpnNames = GetDefaultRpnNames();
    if (m_nrpnNames.Get() == list)
        m_nrpnNames = GetDefaultNrpnNames();
    auto holds = [list](const auto& entry) { return entry.second.Get() == list; };
    std::erase_if(m_patchNames, holds);
    std::erase_if(m_noteNames, holds);
}

// ---------------------------------------------------------------------------
// Registry

CInstrumentArray* GetInstruments() { return g_instruments; }

CInstrument* GetDefaultInstrument() { return g_defaultInstrument; }

bool FindInstrument(std::u16string_view name, CInstrument** instrument) {
    if (g_instruments == nullptr)
        return false;
    for (int i = 0; i < g_instruments->GetCount(); ++i) {
        CInstrument* candidate = (*g_instruments)[i];
        if (candidate->Name() == name) {
            *instrument = candidate;
            return true;
        }
    }
    return false;
}

bool AddInstrument(CInstrument* instrument) {
    CInstrument* present = nullptr;
    if (g_instruments == nullptr || FindInstrument(instrument->Name(), &present))
        return false;
    return g_instruments->Add(instrument);
}

bool RemoveInstrument(CInstrument* instrument) {
    return g_instruments != nullptr && g_instruments->Remove(instrument);
}

bool IsNameListUsed(const CNameList* list) {
    if (g_instruments == nullptr)
        return false;
    for (int i = 0; i < g_instruments->GetCount(); ++i) {
        if ((*g_instruments)[i]->UsesNameList(list))
            return true;
    }
    return false;
}

void ForgetNameListEverywhere(const CNameList* list) {
    if (g_instruments == nullptr)
        return;
    for (int i = 0; i < g_instruments->GetCount(); ++i)
        (*g_instruments)[i]->ForgetNameList(list);
}

// ---------------------------------------------------------------------------
// Start-up and shut-down

int InitNameLists() {
    ShutdownNameLists();
    instrument_assignment_detail::CreateDictionaries();
    name_list_detail::CreateSetsAndDefaults();
    g_instruments = new (std::nothrow) CInstrumentArray;
    g_defaultInstrument = new (std::nothrow) CInstrument(kDefaultInstrumentName);
    if (g_defaultInstrument != nullptr)
        AddInstrument(g_defaultInstrument);
    return 1;
}

int ShutdownNameLists() {
    // Every instrument goes, not only the default one: nothing else owns
    // them once the registry is gone.
    if (g_instruments != nullptr) {
        while (g_instruments->GetCount() > 0) {
            CInstrument* last = (*g_instruments)[g_instruments->GetCount() - 1];
            if (last == g_defaultInstrument)
                g_defaultInstrument = nullptr;
            delete last;  // removes itself from the registry
        }
    }
    delete g_defaultInstrument;
    g_defaultInstrument = nullptr;
    delete g_instruments;
    g_instruments = nullptr;
    instrument_assignment_detail::DestroyDictionaries();
    return 1;
}
