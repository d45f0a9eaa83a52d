/*
 * Moves parameter-connection attributes between automation objects and plain records, and orders
 * the menu entries built from those records. The two free functions copy chosen parts: one from a
 * group's first stored record, the other onto a connection. ConnectionAttributesEx fills its
 * record from a live connection and keeps that connection, which its plug-in test and name lookup
 * then query. Sorting also uses the Name field, which FromConnection does not fill, so it must be
 * set before records are compared.
 */
#include "ui/shell/attributes/connection_attributes.h"
#include "ui/shell/attributes/connection_attributes_ex.h"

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
    // The array returned in found is task memory that this function must free. That is why no path
    // returns between this call and CoTaskMemFree.
    HRESULT hr = group->FindAttributes(&anyType, &anyContainer,
                                       connection_attributes::kAnyContainerNumber, &anyGuid,
                                       &anyCategory, &anyClass, &anyParameter,
                                       connection_attributes::kAnyParameterNumber, &found, &count);
    // A query that succeeds but yields no record becomes a failure, so found[0] is read only when
    // it exists.
    if (SUCCEEDED(hr) && (found == nullptr || count == 0))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        // Only the first match counts, however many there are. This is a reference into the array,
        // so all copying has to be finished before the array is freed.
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
        // Turns any other success code, such as S_FALSE, into plain S_OK.
        hr = S_OK;
    }
    // Runs after failures too; CoTaskMemFree accepts null.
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
    // The && keeps the setter from being called for a part that was not chosen. Nothing is rolled
    // back on failure: if the container is refused, the parameter attributes set here stay on the
    // connection.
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

// ---- the envelope menus' record

HRESULT ConnectionAttributesEx::FromConnection(IParamConnection* connection) {
    if (!connection)
        return E_POINTER;
    // Kept before the queries, so after a failure the record still holds the connection along with
    // whatever fields were filled up to then.
    Connection = connection;
    CONNECTION_ATTRIBUTES& a = attributes;
    HRESULT hr = connection->GetConnectionType(&a.guidTypeID);
    if (SUCCEEDED(hr))
        hr = connection->GetContainerAttributes(&a.guidContainerID, &a.nContainerNum, &a.guidContainerGUID);
    if (SUCCEEDED(hr))
        hr = connection->GetCategoryAttributes(&a.guidCategoryID, &a.guidCategoryClsid);
    if (SUCCEEDED(hr))
        hr = connection->GetParameterAttributes(&a.guidParameterType, &a.dwParameterNum);
    return hr;
}

// With a connection, its current category decides and a failed query means false; the stored
// category is used only when there is no connection.
bool ConnectionAttributesEx::IsPlugInParameter() const {
    if (!Connection)
        return attributes.guidCategoryID == connection_attributes::kPlugInCategory;
    GUID category = GUID_NULL, clsid = GUID_NULL;
    return SUCCEEDED(Connection->GetCategoryAttributes(&category, &clsid)) &&
           category == connection_attributes::kPlugInCategory;
}

bool ConnectionAttributesEx::IsStandardMidiParameter() const {
    const GUID& type = attributes.guidParameterType;
    if (type == connection_attributes::kMidiTrackMuteParameter)
        return true;
    if (type != connection_attributes::kMidiControllerParameter)
        return false;
    // The top byte is masked off before the comparison: 0x02000007 gives 7 and is accepted, while
    // 0x0000000B gives 11 and is not.
    const std::uint32_t n = attributes.dwParameterNum & 0xFFFFFFu;
    return n == 7 || n == 10 || n == 91 || n == 93;
}

CString ConnectionAttributesEx::GetConnectionName() const {
    // A hosted plug-in names its parameter's connection itself and leaves the parameter name
    // empty; a connection without a name of its own may carry a parameter name.
    CString name;
    // The order of the two getters sets the priority: the connection's own name is read first, and
    // the parameter name only if that one was empty.
    for (auto read : {&IParamConnection::GetName, &IParamConnection::GetParameterName}) {
        LPWSTR text = nullptr;
        if (Connection && SUCCEEDED((Connection.Get()->*read)(&text)) && text)
            name = text;
        // The text has already been copied into name, so it can be freed in each pass. It is
        // tested apart from the result, so text that came with a failure code is freed as well.
        if (text)
            CoTaskMemFree(text);
        if (!name.IsEmpty())
            break;
    }
    return name;
}

// May query the connection on each comparison through IsPlugInParameter, so the connections must
// stay usable while a list is being sorted.
bool ConnectionAttributesEx::operator<(const ConnectionAttributesEx& other) const {
    using namespace connection_attributes;
    // Level and pan count alike as sends, so the two kinds are ordered together by number.
    const auto isSend = [](const GUID& g) { return g == kSendLevelParameter || g == kSendPanParameter; };
    if (IsPlugInParameter() ||
        (isSend(attributes.guidParameterType) && isSend(other.attributes.guidParameterType))) {
        // Two sends numbered 3 and 5 are ordered by number whatever their names; two that are both
        // numbered 3 go on to the name comparison.
        if (attributes.dwParameterNum != other.attributes.dwParameterNum)
            return attributes.dwParameterNum < other.attributes.dwParameterNum;
    }
    return Name.CompareNoCase(other.Name) < 0;
}
