// CIMfxNameListSet and CIMfxNameList: the instrument definitions' name lists
// handed to MIDI-effect plug-ins. A set stands for one of the global arrays
// of lists (patch, note or controller names) and reads it afresh at every
// call, so it sees lists added or dropped after it was made; a list keeps
// its name list alive while a plug-in holds it. No lock: plug-ins read while
// the user-interface thread may edit the definitions, as the views do.
#pragma once

#include <cstdint>

#include "foundation/containers/wcom_ptr.h"
#include "interfaces/mfx_name_lists.h"
#include "midi/instruments/name_list.h"
#include "platform/com/unknown.h"

class CIMfxNameList final : public platform::com::ComObject<CIMfxNameList, IMfxNameList> {
public:
    static constexpr bool kAggregatable = false;

    // Null when memory runs out.
    static platform::com::ComPtr<CIMfxNameList> Create(CNameList* list);

    HRESULT GetTitle(char* buffer, std::int32_t size) override;
    HRESULT GetNameCount(std::int32_t* count) override;
    HRESULT GetName(std::int32_t index, char* buffer, std::int32_t size) override;

    explicit CIMfxNameList(CNameList* list) : m_list(list) {}

private:
    friend class platform::com::ComObject<CIMfxNameList, IMfxNameList>;
    ~CIMfxNameList() override = default;

    CWComPtr<CNameList> m_list;
};

class CIMfxNameListSet final : public platform::com::ComObject<CIMfxNameListSet, IMfxNameListSet> {
public:
    static constexpr bool kAggregatable = false;

    // Which global array a set reads (GetPatchNameLists and its siblings);
    // the array may be null before the instrument definitions start.
    using ArrayGetter = CNameListSet* (*)();

    // Null when memory runs out.
    static platform::com::ComPtr<CIMfxNameListSet> Create(ArrayGetter array);

    HRESULT GetNameListCount(std::int32_t* count) override;
    HRESULT GetNameList(std::int32_t index, IMfxNameList** list) override;

    explicit CIMfxNameListSet(ArrayGetter array) : m_array(array) {}

private:
    friend class platform::com::ComObject<CIMfxNameListSet, IMfxNameListSet>;
    ~CIMfxNameListSet() override = default;

    std::int32_t Count() const;

    ArrayGetter m_array;
};
