// The project document's automation gangs: the 24 default gangs a new project gets, the gangs
// beyond them that a loaded project brings, and one more for each low-frequency bus of the
// project's topology past the first (the gangs the document makes, it holds); detaching the
// gangs' connection groups.
#include <cstring>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "platform/com/unknown.h"
#include "ui/shell/quorvane_doc.h"

namespace {

using platform::com::ComPtr;

// The colour of default gang 1..24, a palette-relative value.
constexpr std::uint32_t kDefaultGangColours[CQuorvaneMFCDoc::kDefaultGangCount] = {
    0x020000FF, 0x0200FF00, 0x02FF0000, 0x02FFFF00, 0x02000000, 0x0200FFFF, 0x02FF00FF, 0x020080FF,
    0x028000FF, 0x02004080, 0x02FF0080, 0x02008080, 0x02000080, 0x02008000, 0x02800000, 0x02808000,
    0x02808080, 0x02006464, 0x02800080, 0x02004080, 0x02400080, 0x02004040, 0x02800040, 0x02404040};
constexpr std::uint32_t kExtraGangColour = 0x023E3F3F;
// The topology's low-frequency buses.
constexpr std::int32_t kLowFrequencyBusKind = 2;

GUID DefaultGangId(std::uint32_t number) {
    GUID id{};
    std::memcpy(&id, &number, sizeof number);  // the first word, little-endian
    return id;
}

}  // namespace

std::int32_t CQuorvaneMFCDoc::GetDefaultGangCount() { return kDefaultGangCount; }

BOOL CQuorvaneMFCDoc::IsExtraGang(const GUID& id) { return m_extraGangIds.count(id) != 0 ? TRUE : FALSE; }

HRESULT CQuorvaneMFCDoc::EnsureParamGangs(IUnknown* automation) {
    if (!automation)
        return E_POINTER;
    ComPtr<IParamGangs> gangs;
    HRESULT hr = automation->QueryInterface(platform::com::uuidof<IParamGangs>(),
                                            reinterpret_cast<void**>(gangs.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumParamGangs> walk;
    HRESULT result = gangs->Enum(walk.GetAddressOf());
    std::int32_t position = 0;
    std::int32_t extra = 0;
    if (SUCCEEDED(result) && walk) {
        ComPtr<IParamGang> gang;
        std::uint32_t fetched = 0;
        while (walk->Next(1, gang.ReleaseAndGetAddressOf(), &fetched) == S_OK && fetched == 1 && gang) {
            if (position++ >= GetDefaultGangCount()) {
                GUID id{};
                result = gang->GetID(&id);
                m_extraGangIds.insert(id);
                ++extra;
            }
        }
    }
    if (FAILED(result) || position == 0) {
        // A new project: the default gangs "A" to "X", each with its colour.
        for (std::uint32_t i = 1; i <= kDefaultGangCount; ++i) {
            GUID id = DefaultGangId(i);
            WCHAR name[2] = {static_cast<WCHAR>(u'A' + i - 1), 0};
            ComPtr<IParamGang> gang;
            if (FAILED(gangs->Create(&id, name, gang.GetAddressOf())) || !gang)
                break;
            m_madeGangs.emplace_back(gang.Get());
            std::uint32_t colour = kDefaultGangColours[i - 1];
            if (FAILED(gang->SetData(&colour, sizeof colour)))
                break;
        }
    }
    ITopologyManager* topology = m_pSeq ? m_pSeq->GetTopology() : nullptr;
    std::uint32_t lowFrequency = 0;
    if (!topology)
        return E_POINTER;
    if (HRESULT counted = topology->GetBusCount(&lowFrequency, kLowFrequencyBusKind); FAILED(counted))
        return counted;
    // One gang for each low-frequency bus past the first that has none yet.
    for (std::int32_t u = extra + 1; u < static_cast<std::int32_t>(lowFrequency); ++u) {
        CString name;
        name.Format(u"LF %d", u);
        ComPtr<IParamGang> gang;
        HRESULT made = gangs->Create(nullptr, const_cast<LPWSTR>(name.GetString()), gang.GetAddressOf());
        if (FAILED(made) || !gang)
            return FAILED(made) ? made : E_FAIL;
        m_madeGangs.emplace_back(gang.Get());
        GUID id{};
        if (FAILED(made = gang->GetID(&id)))
            return made;
        m_extraGangIds.insert(id);
        std::uint32_t colour = kExtraGangColour;
        if (FAILED(made = gang->SetData(&colour, sizeof colour)))
            return made;
    }
    return result;
}

HRESULT CQuorvaneMFCDoc::ReleaseParamGangs(IUnknown* automation) {
    if (!automation)
        return E_POINTER;
    ComPtr<IParamGangs> gangs;
    HRESULT result = automation->QueryInterface(platform::com::uuidof<IParamGangs>(),
                                                reinterpret_cast<void**>(gangs.GetAddressOf()));
    if (FAILED(result))
        return result;
    ComPtr<IEnumParamGangs> walk;
    if (FAILED(gangs->Enum(walk.GetAddressOf())) || !walk) {
        m_madeGangs.clear();
        return result;
    }
    ComPtr<IParamGang> gang;
    std::uint32_t fetched = 0;
    while (walk->Next(1, gang.ReleaseAndGetAddressOf(), &fetched) == S_OK && fetched == 1 && gang) {
        ComPtr<IEnumParamConnectionGroups> groups;
        result = gang->EnumParamConnectionGroups(groups.GetAddressOf());
        if (FAILED(result) || !groups)
            continue;
        // Taken first, then detached: detaching while walking would move the enumerator's list.
        std::vector<ComPtr<IParamConnectionGroup>> attached;
        ComPtr<IParamConnectionGroup> group;
        while (groups->Next(1, group.ReleaseAndGetAddressOf(), &fetched) == S_OK && fetched == 1 && group)
            attached.push_back(group);
        for (const ComPtr<IParamConnectionGroup>& each : attached)
            gang->Unadvise(each.Get());
    }
    // The document lets go of the gangs it made.
    m_madeGangs.clear();
    return result;
}
