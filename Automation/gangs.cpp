#include "Automation/gangs.h"

#include <mutex>

#include "Automation/snapshot_enum.h"
#include "foundation/persist_ids.h"
#include "foundation/persist_io.h"

CGangs::CGangs(AutomationLockRef lock)
    : CZrbPersistStream(persist_ids::MakeTag(kPersistClassId, kPersistVersion)),
      m_lock(std::move(lock)) {}

// Making a gang needs the gang object, which this collection does not have yet.
HRESULT CGangs::Create(GUID*, LPWSTR, IParamGang** ppObject) {
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    return E_NOTIMPL;
}

HRESULT CGangs::Delete(IParamGang* pObject) {
    if (!pObject)
        return E_POINTER;
    GUID id = GUID_NULL;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr))
        return hr;
    return E_FAIL;  // no gang of this collection has that GUID
}

HRESULT CGangs::Enum(IEnumParamGangs** ppEnum) {
    return CSnapshotEnum<IEnumParamGangs, IParamGang>::Create({}, ppEnum);
}

HRESULT CGangs::Find(GUID* pID, IParamGang** ppObject) {
    if (!pID || !ppObject)
        return E_POINTER;
    return S_FALSE;
}

HRESULT CGangs::GetClassID(CLSID*) {
    return E_NOTIMPL;
}

// Version 1: [u32 count] then the gangs; version 0 (read only, written empty):
// [u32 4][u32 count] then the gangs. Only empty collections are handled: a
// stored gang is refused rather than dropped.
HRESULT CGangs::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    const std::uint16_t version = persist_ids::TagVersion(tag);
    if (version > kPersistVersion)
        return STG_E_INVALIDPARAMETER;
    std::lock_guard lock(*m_lock);
    if (version == 0 && remaining == 0)
        return S_OK;  // the empty body that saving writes for version 0
    std::uint64_t read = 0;
    if (version == 0) {
        std::uint32_t length = 0;
        const HRESULT hr = persist_io::ReadExact(stream, &length, sizeof length);
        if (FAILED(hr))
            return hr;
        if (length != sizeof(std::uint32_t))
            return STG_E_INVALIDHEADER;
        read += sizeof length;
    }
    std::uint32_t count = 0;
    const HRESULT hr = persist_io::ReadExact(stream, &count, sizeof count);
    if (FAILED(hr))
        return hr;
    read += sizeof count;
    if (count != 0)
        return E_NOTIMPL;
    if (remaining != read)
        return STG_E_UNKNOWN;
    SetDirty(FALSE);
    return S_OK;
}

HRESULT CGangs::SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                            BOOL clearDirty) {
    if (!stream || !written)
        return STG_E_INVALIDPOINTER;
    written->QuadPart = 0;
    if (persist_ids::TagVersion(tag) == 0)
        return S_OK;
    const std::uint32_t count = 0;
    const HRESULT hr = persist_io::WriteExact(stream, &count, sizeof count);
    if (FAILED(hr))
        return hr;
    written->QuadPart = sizeof count;
    return S_OK;
}

HRESULT CGangs::GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = persist_ids::TagVersion(tag) == 0 ? 0 : sizeof(std::uint32_t);
    return S_OK;
}
