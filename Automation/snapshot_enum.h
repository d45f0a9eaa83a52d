// CSnapshotEnum: an enumerator over a copy of counted interface pointers
// taken when it is made, so that later changes of the source never reach a
// caller that is still walking. Any thread (the cursor has its own lock).
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "Automation/component_object.h"

template <class IEnum, class IElem>
class CSnapshotEnum final : public CComponentObject<CSnapshotEnum<IEnum, IElem>, IEnum> {
public:
    using Items = std::vector<platform::com::ComPtr<IElem>>;

    explicit CSnapshotEnum(Items items, std::size_t position = 0)
        : m_items(std::move(items)), m_position(position) {}

    // Makes an enumerator over `items`; E_OUTOFMEMORY when it cannot.
    static HRESULT Create(Items items, IEnum** ppEnum) {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        return platform::com::CreateComObject<CSnapshotEnum>(
            nullptr, platform::com::uuidof<IEnum>(), reinterpret_cast<void**>(ppEnum),
            std::move(items));
    }

    HRESULT Next(std::uint32_t cElt, IElem** ppElt, std::uint32_t* pcEltFetched) override {
        if (pcEltFetched)
            *pcEltFetched = 0;
        if (!ppElt || (cElt > 1 && !pcEltFetched))
            return E_POINTER;
        std::lock_guard lock(m_cursor);
        std::uint32_t fetched = 0;
        while (fetched < cElt && m_position < m_items.size()) {
            ppElt[fetched] = m_items[m_position++].Get();
            ppElt[fetched]->AddRef();
            ++fetched;
        }
        if (pcEltFetched)
            *pcEltFetched = fetched;
        return fetched == cElt ? S_OK : S_FALSE;
    }
    HRESULT Skip(std::uint32_t cElt) override {
        std::lock_guard lock(m_cursor);
        const std::size_t left = m_items.size() - m_position;
        m_position += std::min<std::size_t>(cElt, left);
        return cElt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        std::lock_guard lock(m_cursor);
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnum** ppEnum) override {
        if (!ppEnum)
            return E_POINTER;
        std::size_t position;
        {
            std::lock_guard lock(m_cursor);
            position = m_position;
        }
        *ppEnum = nullptr;
        try {
            return platform::com::CreateComObject<CSnapshotEnum>(
                nullptr, platform::com::uuidof<IEnum>(), reinterpret_cast<void**>(ppEnum),
                Items(m_items), position);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    const Items m_items;
    std::mutex m_cursor;
    std::size_t m_position;
};
