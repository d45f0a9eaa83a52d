/*
 * Fills a zeroed parameter record with a fixed 0..1 range and the neutral value and name that the
 * connection reports.
 */
#include "midi/connections/param_info.h"

#include <cstring>

#include "platform/com/task_mem.h"

HRESULT FillConnectionParamInfo(IParamConnection* connection, _MP_PARAMINFO* info, _MP_Type type,
                                WCHAR unit) {
    if (!info)
        return E_INVALIDARG;
    std::memset(info, 0, sizeof *info);
    info->mpType = type;
    info->szUnitText[0] = unit;
    info->mopCaps = 0;
    info->mpdMinValue = 0.0f;
    info->mpdMaxValue = 1.0f;
    double neutral = 0.0;
    connection->GetNeutralValue(&neutral);
    info->mpdNeutralValue = static_cast<float>(neutral);
    LPWSTR name = nullptr;
    const HRESULT hr = connection->GetName(&name);
    if (SUCCEEDED(hr) && name) {
        // The last element is left unwritten, so the zero from the memset ends even a name that
        // was cut.
        constexpr std::size_t room = sizeof info->szLabel / sizeof info->szLabel[0] - 1;
        for (std::size_t i = 0; i < room && name[i]; ++i)
            info->szLabel[i] = name[i];
    }
    // CoTaskMemFree accepts null, so a failed name read needs no branch.
    CoTaskMemFree(name);
    return hr;
}
