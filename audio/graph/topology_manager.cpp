#include "audio/graph/topology_manager.h"

#include <algorithm>
#include <new>
#include <set>

#include "model/seq/seq_services.h"

namespace {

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

HRESULT CTopologyManager::GetItemIdAt(std::int32_t kind, std::int32_t position, std::int32_t* id) {
    if (!id)
        return Fail(E_POINTER);
    if (position < 0)
        return Fail(E_INVALIDARG);
    if (kind == kListAll) {
        std::size_t rest = static_cast<std::size_t>(position);
        for (const auto& list : m_lists) {
            if (rest < list.size()) {
                *id = list[rest];
                return S_OK;
            }
            rest -= list.size();
        }
        return Fail(E_INVALIDARG);
    }
    const std::vector<std::int32_t>* list = List(kind);
    if (!list || static_cast<std::size_t>(position) >= list->size())
        return Fail(E_INVALIDARG);
    *id = (*list)[static_cast<std::size_t>(position)];
    return S_OK;
}

HRESULT CTopologyManager::FindPosition(std::int32_t kind, std::int32_t id, std::int32_t* position) {
    if (!position)
        return Fail(E_POINTER);
    const std::vector<std::int32_t>* list = List(kind);
    if (!list)
        return Fail(E_INVALIDARG);
    const auto it = std::find(list->begin(), list->end(), id);
    if (it == list->end())
        return Fail(E_INVALIDARG);
    *position = static_cast<std::int32_t>(it - list->begin());
    return S_OK;
}

HRESULT CTopologyManager::MoveEntry(std::int32_t kind, std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t>* list = List(kind);
    if (!list)
        return Fail(E_INVALIDARG);
    const auto n = static_cast<std::int32_t>(list->size());
    if (from < 0 || from >= n || to < 0 || to >= n)
        return Fail(E_INVALIDARG);
    const auto first = list->begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    return S_OK;
}

HRESULT CTopologyManager::GetIds(std::int32_t kind, std::vector<std::int32_t>* ids) {
    if (!ids)
        return Fail(E_POINTER);
    const std::vector<std::int32_t>* list = List(kind);
    if (!list)
        return Fail(E_INVALIDARG);
    try {
        *ids = *list;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CTopologyManager::SetOrder(std::int32_t kind, const std::vector<std::int32_t>& ids) {
    std::vector<std::int32_t>* list = List(kind);
    if (!list)
        return Fail(E_INVALIDARG);
    try {
        if (std::set<std::int32_t>(ids.begin(), ids.end()).size() != ids.size())
            return Fail(E_INVALIDARG);
        *list = ids;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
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
