#include "audio/graph/topology_manager.h"

#include <algorithm>
#include <new>

#include "model/seq/seq_services.h"

namespace {

// Graph rebuild modes of an outermost project close.
constexpr std::uint32_t kRebuildModeMask = 0x1F;

HRESULT Fail(HRESULT hr) {
    SetSeqLastError(hr);
    return hr;
}

}  // namespace

std::vector<std::int32_t>* CTopologyManager::List(std::int32_t kind) {
    if (kind < 0 || kind >= kListCount)
        return nullptr;
    return &m_lists[static_cast<std::size_t>(kind)];
}

HRESULT CTopologyManager::GetBusCount(std::uint32_t* count, std::int32_t kind) {
    if (!count || kind < 0 || kind > kListAll)
        return Fail(E_INVALIDARG);
    *count = kind == kListAll ? static_cast<std::uint32_t>(m_buses.size())
                              : static_cast<std::uint32_t>(List(kind)->size());
    return S_OK;
}

HRESULT CTopologyManager::CreateBus(std::int32_t kind, std::int32_t id, std::uint32_t /*flags*/,
                                    IAudioBus** bus) {
    std::vector<std::int32_t>* list = List(kind);
    if (!bus || !list)
        return Fail(E_INVALIDARG);
    if (m_buses.count(id))
        return Fail(E_UNEXPECTED);
    try {
        auto made = std::make_unique<CAudioBus>(static_cast<std::uint32_t>(kind), id);
        IAudioBus* result = made.get();
        m_buses.emplace(id, std::move(made));
        try {
            list->push_back(id);
        } catch (const std::bad_alloc&) {
            m_buses.erase(id);
            throw;
        }
        *bus = result;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CTopologyManager::GetBusByIndex(std::uint32_t index, std::int32_t kind, IAudioBus** bus) {
    if (!bus || kind < 0 || kind > kListAll)
        return Fail(E_INVALIDARG);
    std::int32_t id = -1;
    if (kind == kListAll) {
        std::size_t rest = index;
        bool found = false;
        for (const auto& list : m_lists) {
            if (rest < list.size()) {
                id = list[rest];
                found = true;
                break;
            }
            rest -= list.size();
        }
        if (!found || id == -1)
            return Fail(E_INVALIDARG);
    } else {
        const std::vector<std::int32_t>* list = List(kind);
        if (index >= list->size())
            return Fail(E_INVALIDARG);
        id = (*list)[index];
    }
    return GetBus(id, bus);
}

HRESULT CTopologyManager::GetBusIndex(std::int32_t kind, std::int32_t id, std::int32_t* position) {
    if (!position)
        return Fail(E_POINTER);
    const std::vector<std::int32_t>* list = List(kind);
    if (!list)
        return E_INVALIDARG;
    const auto it = std::find(list->begin(), list->end(), id);
    if (it == list->end())
        return E_INVALIDARG;
    *position = static_cast<std::int32_t>(it - list->begin());
    return S_OK;
}

HRESULT CTopologyManager::MoveBus(std::int32_t kind, std::uint32_t from, std::uint32_t to) {
    std::vector<std::int32_t>* list = List(kind);
    if (!list || from >= list->size() || to >= list->size())
        return E_INVALIDARG;
    const auto first = list->begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    return S_OK;
}

HRESULT CTopologyManager::GetBus(std::int32_t id, IAudioBus** bus) {
    if (!bus)
        return E_INVALIDARG;
    const auto it = m_buses.find(id);
    if (it == m_buses.end())
        return E_INVALIDARG;
    *bus = it->second.get();
    return S_OK;
}

HRESULT CTopologyManager::DeleteBus(std::int32_t id) {
    const auto it = m_buses.find(id);
    if (it == m_buses.end())
        return Fail(E_INVALIDARG);
    std::vector<std::int32_t>* list = List(static_cast<std::int32_t>(it->second->GetKind()));
    if (list) {
        const auto at = std::find(list->begin(), list->end(), id);
        if (at != list->end())
            list->erase(at);
    }
    m_buses.erase(it);
    return S_OK;
}

HRESULT CTopologyManager::GetBusOrder(std::int32_t kind, std::vector<std::uint32_t>* order,
                                      std::uint32_t count) {
    const std::vector<std::int32_t>* list = List(kind);
    if (!order || !list || count > list->size())
        return Fail(E_INVALIDARG);
    try {
        order->clear();
        order->reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            order->push_back(static_cast<std::uint32_t>((*list)[i]));
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CTopologyManager::SetBusOrder(std::int32_t kind, const std::vector<std::uint32_t>& order) {
    std::vector<std::int32_t>* list = List(kind);
    if (!list || order.size() != list->size())
        return Fail(E_INVALIDARG);
    // A new order of the same ids: anything else would lose or invent buses.
    std::vector<std::int32_t> sortedOld(*list);
    std::vector<std::int32_t> sortedNew(order.begin(), order.end());
    std::sort(sortedOld.begin(), sortedOld.end());
    std::sort(sortedNew.begin(), sortedNew.end());
    if (sortedOld != sortedNew)
        return Fail(E_INVALIDARG);
    for (std::size_t i = 0; i < order.size(); ++i)
        (*list)[i] = static_cast<std::int32_t>(order[i]);
    return S_OK;
}

HRESULT CTopologyManager::SetSampleRate(std::uint32_t rate) {
    if (rate == 0)
        return Fail(E_INVALIDARG);
    m_sampleRate = rate;
    return S_OK;
}

void CTopologyManager::BeginEdit(std::uint32_t /*reason*/) {
    m_editDepth.fetch_add(1);
}

void CTopologyManager::EndEdit() {
    m_editDepth.fetch_sub(1);
}

HRESULT CTopologyManager::GetSurroundConfig(CSurroundConfig* config) {
    if (!config)
        return Fail(E_POINTER);
    *config = m_surround;
    return S_OK;
}

HRESULT CTopologyManager::GetNextTrackId(std::int32_t* id, BOOL reserve) {
    if (!id)
        return Fail(E_INVALIDARG);
    constexpr std::int32_t kSpecialTrackId = 2047;
    if (m_nextTrackId == kSpecialTrackId) {
        // The special track's id is never handed out.
        if (!reserve) {
            *id = kSpecialTrackId + 1;
            return S_OK;
        }
        ++m_nextTrackId;
    }
    *id = m_nextTrackId;
    if (reserve)
        ++m_nextTrackId;
    return S_OK;
}

void CTopologyManager::CloseProjectEdit(std::uint32_t mode, BOOL resync,
                                        std::int64_t samplePosition) {
    if (m_editDepth.load() == 1) {
        m_lastRebuild.mode = mode & kRebuildModeMask;
        m_lastRebuild.resync = resync ? 1 : 0;
        m_lastRebuild.samplePosition = resync ? samplePosition : 0;
        ++m_rebuilds;
    }
    EndEdit();
}

BOOL CTopologyManager::NeedsNoHold(std::int32_t /*trackIndex*/, std::int32_t /*side*/) {
    return 1;
}

HRESULT CTopologyManager::HoldSource(std::int32_t /*trackIndex*/, std::int32_t /*side*/,
                                     IUnknown** hold) {
    if (!hold)
        return Fail(E_INVALIDARG);
    *hold = nullptr;
    return S_OK;
}
