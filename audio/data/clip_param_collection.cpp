#include "audio/data/clip_param_collection.h"

#include <new>

#include "interfaces/aud_param_collection.h"

HRESULT CClipParamCollection::Create(IAudParamCollection* collection, IClipParamCollection** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!collection)
        return E_POINTER;
    auto* made = new (std::nothrow) CClipParamCollection(collection);
    if (!made)
        return E_OUTOFMEMORY;
    *out = made;
    return S_OK;
}

CClipParamCollection::CClipParamCollection(IAudParamCollection* collection)
    : m_collection(collection) {
    m_collection->AddRef();
}

CClipParamCollection::~CClipParamCollection() {
    // A clip that never shut the parameters down still leaves no connection
    // in the automation document behind.
    DisconnectParameters();
    DisconnectDocument();
    m_collection->Release();
}

ULONG CClipParamCollection::AddRef() {
    return ++m_refs;
}

ULONG CClipParamCollection::Release() {
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CClipParamCollection::AddParameter(const WCHAR* name, double defaultValue,
                                           const GUID& kind, const GUID& category,
                                           std::uint32_t flags, const GUID& container,
                                           const GUID& containerClass,
                                           const GUID& parameterType, const GUID& parameter,
                                           std::int32_t number, std::int32_t channel) {
    if (m_removed)
        return E_UNEXPECTED;
    return m_collection->AddParam(name, defaultValue, &kind, &category,
                                  static_cast<std::int32_t>(flags), &container, &containerClass,
                                  &parameterType, &parameter, static_cast<std::uint32_t>(number),
                                  static_cast<std::uint32_t>(channel));
}

void CClipParamCollection::DisconnectParameters() {
    if (m_unadvised)
        return;
    m_unadvised = true;
    m_collection->UnadviseAll();
}

void CClipParamCollection::DisconnectDocument() {
    if (m_removed)
        return;
    m_removed = true;
    m_collection->RemoveAllParams();
}
