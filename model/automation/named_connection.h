// Named track parameter connections: a passive connection that gives the
// automation engine a project parameter (its container, category, type and
// number, neutral value) where nothing applies the parameter's value through
// the connection itself; and the readable name of a GUID from the engine's
// named-GUID table. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/automation.h"
#include "model/automation/param_connection.h"
#include "model/automation/passive_notifications.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/cstring.h"

// A connection that accepts every notice of the engine and does nothing with
// it: the parameter's value lives in the group, where the project reads it
// back. A derived class overrides the notices it wants to hear.
template <class T>
class CPassiveParamConnection : public CPassiveNotifications<CParamConnection<T>> {
public:
    HRESULT Initialize() override { return S_OK; }
};

// Names a connection that joined its document and gives it the attributes
// of a track parameter: name (at most 255 characters kept) and neutral value,
// then, locked, type CONNTYPE_STRIP, container (track, containerNumber),
// category mixer and the parameter type and number. The first failure.
HRESULT SetUpNamedConnection(IParamConnection* conn, const WCHAR* name, double neutral,
                             std::int32_t containerNumber, const GUID& parameterType,
                             std::uint32_t parameterNumber);

// A new passive track parameter connection (made by the registered
// connection factory) in `document`, the automation document, with a fresh
// id, the name (at most 255 characters kept) and neutral value, type
// CONNTYPE_STRIP, container (track, containerNumber), category mixer and the
// parameter type and number. `parameterName` is not used. E_INVALIDARG
// without out, E_FAIL without a factory; otherwise the first failure, with
// the connection released.
HRESULT CreateNamedConnection(const WCHAR* name, double neutral, std::int32_t containerNumber,
                              const GUID& parameterType, const WCHAR* parameterName,
                              std::uint32_t parameterNumber, IUnknown* document,
                              IParamConnection** out);

// The display name of a GUID from the engine's named-GUID table.
HRESULT GetGuidNameInto(const GUID& type, CString* out);

// Gives every connection of the group the chosen parts of `record`: each is
// unadvised (the group stays), the group's stored attribute records are
// deleted, the parts are applied to each connection and each is advised
// again. E_INVALIDARG without a group; otherwise the first failure (the
// connections already moved stay moved, and one whose parts could not be
// applied is advised again as it was).
HRESULT ReattributeConnectionGroup(IParamConnectionGroup* group,
                                   const CONNECTION_ATTRIBUTES& record, BOOL parameter,
                                   BOOL container, BOOL category);

// Every item an enumeration of the automation engine hands out, each held
// with its reference, for walks that change what the enumeration covers;
// none for a null enumeration.
template <class Item, class Enum>
std::vector<platform::com::ComPtr<Item>> TakeAllFrom(Enum* items) {
    std::vector<platform::com::ComPtr<Item>> all;
    for (Item* item = nullptr; items != nullptr;) {
        std::uint32_t fetched = 0;
        if (items->Next(1, &item, &fetched) != S_OK || fetched != 1 || item == nullptr)
            break;
        all.emplace_back();
        all.back().Attach(item);
        item = nullptr;
    }
    return all;
}
