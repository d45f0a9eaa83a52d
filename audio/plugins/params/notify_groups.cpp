/*
 * Looks up the groups matching a container and a parameter type, with every other attribute left
 * open, and sends the value to each in turn.
 */
#include "audio/plugins/params/notify_groups.h"

#include "interfaces/automation.h"
#include "platform/com/unknown.h"

HRESULT NotifyParamConnectionGroups(IParamConnectionGroups* groups, const GUID* containerId,
                                    const GUID* parameterType, double value,
                                    std::int32_t containerNum) {
    if (!groups || !containerId || !parameterType)
        return E_INVALIDARG;
    // GUID_NULL and a parameter number of -1 are the engine's wildcards.
    GUID anyType = GUID_NULL, container = *containerId, anyContainerGuid = GUID_NULL,
         anyCategory = GUID_NULL, anyClass = GUID_NULL, parameter = *parameterType;
    platform::com::ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    HRESULT hr = groups->FindByAttribute(&anyType, &container, containerNum, &anyContainerGuid,
                                         &anyCategory, &anyClass, &parameter, kAnyParameter,
                                         nullptr, found.GetAddressOf(), &count);
    if (FAILED(hr))
        return hr;
    // Success without an enumerator means that no group matched, which is not an error.
    if (!found)
        return S_OK;
    for (;;) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        std::uint32_t fetched = 0;
        // Any result but S_OK ends the walk, as does a null group, and the function then reports
        // success; only the lookup and Notify pass a failure to the caller.
        if (found->Next(1, group.GetAddressOf(), &fetched) != S_OK || !group)
            break;
        hr = group->Notify(nullptr, value, FALSE);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
