#include "ui/shell/attributes/connection_attributes.h"

#include "platform/com/task_mem.h"

HRESULT ReadConnectionAttributes(CONNECTION_ATTRIBUTES* record, IParamConnectionGroup* group,
                                 BOOL parameter, BOOL container, BOOL category, BOOL type) {
    if (!group)
        return E_INVALIDARG;
    if (!record)
        return E_POINTER;
    // A null GUID matches any value of its field.
    GUID anyType = GUID_NULL, anyContainer = GUID_NULL, anyGuid = GUID_NULL;
    GUID anyCategory = GUID_NULL, anyClass = GUID_NULL, anyParameter = GUID_NULL;
    CONNECTION_ATTRIBUTES* found = nullptr;
    std::uint32_t count = 0;
    HRESULT hr = group->FindAttributes(&anyType, &anyContainer,
                                       connection_attributes::kAnyContainerNumber, &anyGuid,
                                       &anyCategory, &anyClass, &anyParameter,
                                       connection_attributes::kAnyParameterNumber, &found, &count);
    if (SUCCEEDED(hr) && (found == nullptr || count == 0))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        const CONNECTION_ATTRIBUTES& first = found[0];
        if (parameter) {
            record->guidParameterType = first.guidParameterType;
            record->dwParameterNum = first.dwParameterNum;
        }
        if (container) {
            record->guidContainerID = first.guidContainerID;
            record->nContainerNum = first.nContainerNum;
            record->guidContainerGUID = first.guidContainerGUID;
        }
        if (category) {
            record->guidCategoryID = first.guidCategoryID;
            record->guidCategoryClsid = first.guidCategoryClsid;
        }
        if (type)
            record->guidTypeID = first.guidTypeID;
        hr = S_OK;
    }
    CoTaskMemFree(found);
    return hr;
}

HRESULT ApplyConnectionAttributes(const CONNECTION_ATTRIBUTES& record, IParamConnection* connection,
                                  BOOL parameter, BOOL container, BOOL category, BOOL type) {
    if (!connection)
        return E_INVALIDARG;
    // The setters take non-const pointers; they get copies.
    CONNECTION_ATTRIBUTES r = record;
    HRESULT hr = S_OK;
    if (parameter && FAILED(hr = connection->SetParameterAttributes(&r.guidParameterType,
                                                                    r.dwParameterNum)))
        return hr;
    if (container && FAILED(hr = connection->SetContainerAttributes(
                                 &r.guidContainerID, r.nContainerNum, &r.guidContainerGUID)))
        return hr;
    if (category &&
        FAILED(hr = connection->SetCategoryAttributes(&r.guidCategoryID, &r.guidCategoryClsid)))
        return hr;
    if (type && FAILED(hr = connection->SetConnectionType(&r.guidTypeID)))
        return hr;
    return S_OK;
}
