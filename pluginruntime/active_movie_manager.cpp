// The factory tables and the class-object side of the runtime.
#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "pluginruntime/factory_tables.h"

namespace brindlor {
namespace {

using CreateForFactory = IUnknown* (*)(IPlugInFactory*, IUnknown*, HRESULT*);

// Slot k of a table always creates the wrapper for the factory in slot k.
template <CFactorySlotTable FactoryTables::*Table, CreateForFactory Make, int Slot>
IUnknown* CreateForSlot(IUnknown* outer, HRESULT* status) {
    CFactorySlotTable& table = Tables().*Table;
    IPlugInFactory* factory = Slot < table.count ? table.factories[Slot] : nullptr;
    if (!factory) {
        *status = E_UNEXPECTED;
        return nullptr;
    }
    return Make(factory, outer, status);
}

template <CFactorySlotTable FactoryTables::*Table, CreateForFactory Make, int... Slots>
void FillCreators(CFactorySlotTable& table, std::integer_sequence<int, Slots...>) {
    ((table.create[Slots] = &CreateForSlot<Table, Make, Slots>), ...);
}

FactoryTables& MakeTables() {
    static FactoryTables tables;
    const auto slots = std::make_integer_sequence<int, kSlotsPerTable>{};
    FillCreators<&FactoryTables::inPlace, &CreateInPlaceFilter>(tables.inPlace, slots);
    FillCreators<&FactoryTables::bufToBuf, &CreateBufToBufFilter>(tables.bufToBuf, slots);
    FillCreators<&FactoryTables::async, &CreateAsyncFilter>(tables.async, slots);
    FillCreators<&FactoryTables::propPage, &CreatePropPage>(tables.propPage, slots);
    return tables;
}

void PointAtCopies(FactoryTables& t) {
    for (int i = 0; i < kMaxEntries; ++i) {
        t.templates[i].m_Name = i < t.templateCount ? t.names[i] : nullptr;
        t.templates[i].m_ClsID = i < t.templateCount ? &t.clsids[i] : nullptr;
    }
}

HRESULT AddFactoryEntry(IPlugInFactory* factory, CFactorySlotTable& table,
                        IPlugInDescription* description, std::int32_t kind) {
    if (!factory)
        return E_POINTER;
    FactoryTables& t = Tables();
    // Name first, then the class identifier; both are copied, as the module
    // that returned them may be unloaded while the entry stays.
    const WCHAR* name = factory->GetName();
    const CLSID* clsid = factory->GetClsid();
    if (!clsid)
        return E_POINTER;
    for (int i = 0; i < t.templateCount; ++i) {
        if (t.clsids[i] != *clsid)
            continue;
        // The class's module was loaded again: it takes its own entry back.
        if (t.kinds[i] != kind)
            return E_UNEXPECTED;
        for (int k = 0; k < table.count; ++k) {
            if (t.templates[i].m_lpfnNew == table.create[k]) {
                table.factories[k] = factory;
                t.factories[i] = factory;
                t.descriptions[i] = description;
                return S_OK;
            }
        }
        return E_UNEXPECTED;
    }
    if (t.templateCount >= kMaxEntries || table.count >= kSlotsPerTable)
        return E_UNEXPECTED;
    const int n = t.templateCount;
    const int k = table.count;
    t.clsids[n] = *clsid;
    std::fill(std::begin(t.names[n]), std::end(t.names[n]), WCHAR{0});
    if (name) {
        for (int c = 0; c < kNameChars - 1 && name[c]; ++c)
            t.names[n][c] = name[c];
    }
    t.templates[n].m_Name = t.names[n];
    t.templates[n].m_ClsID = &t.clsids[n];
    t.templates[n].m_lpfnNew = table.create[k];
    t.templates[n].m_lpfnInit = nullptr;
    t.templates[n].m_pAMovieSetup_Filter = nullptr;
    t.descriptions[n] = description;
    t.kinds[n] = kind;
    t.factories[n] = factory;
    table.factories[k] = factory;
    t.templateCount = n + 1;
    table.count = k + 1;
    return S_OK;
}

}  // namespace

FactoryTables& Tables() {
    static FactoryTables& tables = MakeTables();
    return tables;
}

platform::com::ServerCounts& Counts() {
    static platform::com::ServerCounts counts;
    return counts;
}

FactoryTables* SnapshotTables() { return new (std::nothrow) FactoryTables(Tables()); }

void RestoreTables(const FactoryTables& saved) {
    FactoryTables& t = Tables();
    t = saved;
    PointAtCopies(t);
}

}  // namespace brindlor

using namespace brindlor;

HRESULT CActiveMovieManager::AddFactory(IInPlaceFactory* factory) {
    return AddFactoryEntry(factory, Tables().inPlace, factory, kKindInPlace);
}

HRESULT CActiveMovieManager::AddFactory(IBufToBufFactory* factory) {
    return AddFactoryEntry(factory, Tables().bufToBuf, factory, kKindBufToBuf);
}

HRESULT CActiveMovieManager::AddFactory(IAsyncFactory* factory) {
    return AddFactoryEntry(factory, Tables().async, factory, kKindAsync);
}

HRESULT CActiveMovieManager::AddFactory(ISynthFactory* factory) {
    return AddFactoryEntry(factory, Tables().inPlace, factory, kKindSynth);
}

HRESULT CActiveMovieManager::AddFactory(IPropPageFactory* factory) {
    return AddFactoryEntry(factory, Tables().propPage, nullptr, kKindPropPage);
}

HRESULT CActiveMovieManager::GetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    FactoryTables& t = Tables();
    return platform::media::GetClassObjectFromTemplates(t.templates, t.templateCount, &Counts(),
                                                        clsid, riid, out);
}

HRESULT CActiveMovieManager::CanUnloadNow() { return Counts().CanUnloadNow(); }
