// The runtime's process-wide tables: the factory template array that the
// class-object lookup walks, its side arrays (description, kind, the copies
// of class identifier and name that the entries point at) and one slot table
// per wrapper. Entries are only added (a class added again takes its own
// entry back); RegisterAX puts back what the tables held before it ran.
// No lock: adding, registering and class-object requests must not overlap.
#pragma once

#include <cstdint>

#include "platform/com/server_factory.h"
#include "platform/media/factory_template.h"
#include "pluginruntime/plugin_interfaces.h"

namespace brindlor {

inline constexpr int kMaxEntries = 160;
inline constexpr int kSlotsPerTable = 32;
inline constexpr int kNameChars = 128;

enum EntryKind : std::int32_t {
    kKindInPlace = 0,
    kKindBufToBuf = 1,
    kKindAsync = 2,
    kKindSynth = 3,
    kKindPropPage = 4,
};

struct CFactorySlotTable {
    int count = 0;
    LPFNNewCOMObject create[kSlotsPerTable] = {};
    IPlugInFactory* factories[kSlotsPerTable] = {};
};

struct FactoryTables {
    CFactoryTemplate templates[kMaxEntries];
    int templateCount = 0;
    IPlugInDescription* descriptions[kMaxEntries] = {};
    std::int32_t kinds[kMaxEntries] = {};
    IPlugInFactory* factories[kMaxEntries] = {};
    CLSID clsids[kMaxEntries] = {};
    WCHAR names[kMaxEntries][kNameChars] = {};
    CFactorySlotTable inPlace;
    CFactorySlotTable bufToBuf;
    CFactorySlotTable async;
    CFactorySlotTable propPage;
};

FactoryTables& Tables();
// The runtime's live objects and class-factory locks.
platform::com::ServerCounts& Counts();

// A copy of the tables, and putting one back (the template entries are made
// to point at the live copies of class identifier and name again).
FactoryTables* SnapshotTables();
void RestoreTables(const FactoryTables& saved);

// The wrappers' constructors, for the creation functions of the slots.
IUnknown* CreateInPlaceFilter(IPlugInFactory* factory, IUnknown* outer, HRESULT* status);
IUnknown* CreateBufToBufFilter(IPlugInFactory* factory, IUnknown* outer, HRESULT* status);
IUnknown* CreateAsyncFilter(IPlugInFactory* factory, IUnknown* outer, HRESULT* status);
IUnknown* CreatePropPage(IPlugInFactory* factory, IUnknown* outer, HRESULT* status);

}  // namespace brindlor
