#include "midi/host/mfx_name_lists.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/system/text.h"

namespace {

// The text in the ANSI code page, cut to the buffer and terminated; the
// buffer's last byte is always 0.
void CopyAnsi(std::u16string_view text, char* buffer, std::int32_t size) {
    const std::string ansi = platform::text::toAnsi(text);
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    const std::size_t n = std::min(ansi.size(), room);
    std::memcpy(buffer, ansi.data(), n);
    buffer[n] = '\0';
    buffer[room] = '\0';
}

// A caller's text buffer: E_POINTER for null, E_INVALIDARG for a size that
// leaves no room for the terminator.
HRESULT CheckBuffer(const char* buffer, std::int32_t size) {
    if (!buffer)
        return E_POINTER;
    return size < 1 ? E_INVALIDARG : S_OK;
}

}  // namespace

// --- CIMfxNameList ------------------------------------------------------------------------

platform::com::ComPtr<CIMfxNameList> CIMfxNameList::Create(CNameList* list) {
    return platform::com::MakeComObject<CIMfxNameList>(list);
}

HRESULT CIMfxNameList::GetTitle(char* buffer, std::int32_t size) {
    const HRESULT hr = CheckBuffer(buffer, size);
    if (FAILED(hr))
        return hr;
    CopyAnsi(m_list ? std::u16string_view(m_list->GetListName()) : std::u16string_view(), buffer,
             size);
    return S_OK;
}

HRESULT CIMfxNameList::GetNameCount(std::int32_t* count) {
    if (!count)
        return E_POINTER;
    *count = m_list ? m_list->GetRange() : 0;
    return S_OK;
}

HRESULT CIMfxNameList::GetName(std::int32_t index, char* buffer, std::int32_t size) {
    const HRESULT hr = CheckBuffer(buffer, size);
    if (FAILED(hr))
        return hr;
    if (!m_list || index < 0 || index >= m_list->GetRange())
        return E_INVALIDARG;
    const WCHAR* name = m_list->GetName(index);
    CopyAnsi(name ? std::u16string_view(name) : std::u16string_view(), buffer, size);
    return S_OK;
}

// --- CIMfxNameListSet ---------------------------------------------------------------------

platform::com::ComPtr<CIMfxNameListSet> CIMfxNameListSet::Create(ArrayGetter array) {
    return platform::com::MakeComObject<CIMfxNameListSet>(array);
}

std::int32_t CIMfxNameListSet::Count() const {
    const CNameListSet* lists = m_array ? m_array() : nullptr;
    return lists ? lists->GetCount() : 0;
}

HRESULT CIMfxNameListSet::GetNameListCount(std::int32_t* count) {
    if (!count)
        return E_POINTER;
    *count = Count();
    return S_OK;
}

HRESULT CIMfxNameListSet::GetNameList(std::int32_t index, IMfxNameList** list) {
    if (index < 0 || index >= Count())
        return E_INVALIDARG;
    if (!list)
        return E_POINTER;
    platform::com::ComPtr<CIMfxNameList> made = CIMfxNameList::Create(m_array()->GetAt(index));
    *list = made.Detach();
    return *list ? S_OK : E_OUTOFMEMORY;
}
