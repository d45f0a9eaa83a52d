/*
 * Walks the connection groups of an automation document and hands each the scrub state through its
 * scrub interface. A group that fails does not stop the walk; its status is remembered for the
 * caller.
 */
#include "model/automation/automation_scrub.h"

#include "interfaces/automation.h"
#include "platform/com/unknown.h"

using platform::com::ComPtr;

HRESULT SetScrubState(IAutomationDoc* document, std::int32_t state) {
    if (state != 0 && state != 1)
        return E_INVALIDARG;
    if (!document)
        return E_POINTER;
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = document->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                          platform::com::ppvArg(groups.GetAddressOf()));
    // A call that succeeds but yields no pointer counts as a failure, so the null pointer is never
    // used.
    if (FAILED(hr) || !groups)
        return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IEnumParamConnectionGroups> list;
    if (FAILED(hr = groups->Enum(list.GetAddressOf())) || !list)
        return FAILED(hr) ? hr : E_FAIL;
    HRESULT result = S_OK;
    for (;;) {
        ComPtr<IParamConnectionGroup> group;
        std::uint32_t fetched = 0;
        if (list->Next(1, group.GetAddressOf(), &fetched) != S_OK || fetched != 1 || !group)
            break;
        ComPtr<IParamConnectionGroupScrub> scrub;
        hr = group->QueryInterface(platform::com::uuidof<IParamConnectionGroupScrub>(),
                                   platform::com::ppvArg(scrub.GetAddressOf()));
        if (SUCCEEDED(hr) && scrub)
            hr = scrub->SetScrubState(state);
        else if (SUCCEEDED(hr))
            hr = E_NOINTERFACE;
        // With answers S_OK, E_NOINTERFACE, E_FAIL the caller gets E_NOINTERFACE, though the third
        // group was still told.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}
