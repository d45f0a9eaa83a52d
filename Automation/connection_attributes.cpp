/*
 * Holds the description of one automation connection and matches, orders, loads and saves it, with
 * GUIDs shortened to 16-bit atoms where the record allows. Comparisons run on copies of the fields
 * taken under each record's lock, while Load and Save keep the lock for their whole run. Load
 * accepts an older framed layout and the current compact one; Save writes only the compact one, so
 * its field order, SizeOf and the reading order have to stay in step. Container numbers from the
 * stream become document handles on loading and are turned back on saving or when attributes are
 * handed out.
 */
#include "Automation/connection_attributes.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "Automation/guid_atom_table.h"
#include "foundation/persist/persist_io.h"
#include "platform/com/task_mem.h"

namespace {

// Widget connections of these parameter types named one parameter each in
// old projects; such records no longer bind and are dropped when read.
constexpr std::uint16_t kObsoleteWidgetParameterTypes[] = {46, 47, 51};
// Parameter types whose records always stand for every parameter number.
constexpr std::uint16_t kAnyNumberParameterTypes[] = {60, 61, 62, 65, 66, 67};
constexpr std::uint16_t kWidgetConnectionAtom = 6;  // CONNTYPE_WIDGET
// Four 2-byte atoms (8), container and parameter number (8), two present flags (2), the name's
// byte count (4) and the flag (1) make 23.
constexpr std::uint32_t kFixedV3Bytes = 23;         // without the name and optional GUIDs

template <std::size_t N>
bool contains(const std::uint16_t (&list)[N], std::uint16_t atom) {
    for (auto a : list) {
        if (a == atom)
            return true;
    }
    return false;
}

// Reads fields and counts the bytes taken, for the framed form's length check.
class Reader {
public:
    explicit Reader(IStream* stream) : m_stream(stream) {}

    HRESULT Bytes(void* pv, ULONG cb) {
        const HRESULT hr = persist_io::ReadExact(m_stream, pv, cb);
        // Bytes count only after a full read; the length and tag at the head of a framed record
        // pass through here too.
        if (SUCCEEDED(hr))
            m_consumed += cb;
        return hr;
    }
    template <class T>
    HRESULT Value(T* v) {
        return Bytes(v, sizeof(T));
    }
    HRESULT Guid(GUID* g) {
        platform::com::GuidBytes b{};
        const HRESULT hr = Bytes(b.data(), 16);
        if (SUCCEEDED(hr))
            *g = platform::com::guidFromBytes(b);
        return hr;
    }
    // A field of the framed form: its byte count must be the field's size.
    HRESULT FrameOf(std::uint32_t size) {
        std::uint32_t count = 0;
        const HRESULT hr = Value(&count);
        if (FAILED(hr))
            return hr;
        return count == size ? S_OK : STG_E_INVALIDHEADER;
    }
    // A GUID stored whole in the framed form, or behind a present flag in
    // the current one.
    HRESULT OptionalGuid(bool framed, GUID* g) {
        HRESULT hr;
        if (framed) {
            if (FAILED(hr = FrameOf(16)))
                return hr;
            return Guid(g);
        }
        std::uint8_t present = 0;
        if (FAILED(hr = Value(&present)))
            return hr;
        *g = GUID_NULL;
        return present ? Guid(g) : S_OK;
    }
    HRESULT AtomFromGuid(bool framed, std::uint16_t* atom) {
        if (!framed)
            return Value(atom);
        GUID g{};
        HRESULT hr;
        if (FAILED(hr = FrameOf(16)) || FAILED(hr = Guid(&g)))
            return hr;
        *atom = GuidToAtom(g);
        return S_OK;
    }
    template <class T>
    HRESULT Scalar(bool framed, T* v) {
        HRESULT hr;
        // A framed scalar is its size followed by its value, so a 32-bit field takes 4 + 4 bytes;
        // the compact form has the value alone.
        if (framed && FAILED(hr = FrameOf(sizeof(T))))
            return hr;
        return Value(v);
    }
    // The name: a byte count (0: none) and UTF-16 text with its terminator.
    // The count is checked against what the stream still holds before
    // anything is allocated for it.
    HRESULT Name(const WCHAR** name) {
        std::uint32_t count = 0;
        HRESULT hr = Value(&count);
        if (FAILED(hr))
            return hr;
        *name = nullptr;
        if (count == 0)
            return S_OK;
        // UTF-16 units are two bytes each, so an odd count cannot be a name. A valid count of 6
        // gives three units: two characters and the terminator.
        if (count % 2 != 0)
            return STG_E_INVALIDHEADER;
        std::uint64_t left = 0;
        if (FAILED(hr = persist_io::BytesLeft(m_stream, &left)))
            return hr;
        if (count > left)
            return STG_E_READFAULT;
        std::u16string text;
        // Even a count that the stream can satisfy may be too large for memory, and the exception
        // must become an HRESULT before it leaves Load.
        try {
            text.assign(count / 2, u'\0');
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (FAILED(hr = Bytes(text.data(), count)))
            return hr;
        // The text ends at its first terminator; one is always there after
        // the stored characters.
        *name = InternName(text.c_str());
        // The record keeps the interned pointer, not the local text, which is gone when this
        // method returns.
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    std::uint64_t Consumed() const { return m_consumed; }

private:
    // Borrowed from the caller of Load; the reader neither adds nor releases a reference.
    IStream* m_stream;
    std::uint64_t m_consumed = 0;
};

// Gathers a record in memory so that Save can check its size before the stream is touched. Growing
// the image can throw std::bad_alloc, which Save catches.
class Writer {
public:
    void Bytes(const void* pv, std::size_t cb) {
        const auto* p = static_cast<const std::uint8_t*>(pv);
        m_image.insert(m_image.end(), p, p + cb);
    }
    template <class T>
    void Value(T v) {
        // The type T sets the width in the file, which is why callers name it where the argument's
        // own type could differ.
        Bytes(&v, sizeof(T));
    }
    void OptionalGuid(const GUID& g) {
        const bool present = g != GUID_NULL;
        Value<std::uint8_t>(present ? 1 : 0);
        if (present) {
            const auto b = platform::com::guidToBytes(g);
            Bytes(b.data(), b.size());
        }
    }
    const std::vector<std::uint8_t>& Image() const { return m_image; }

private:
    std::vector<std::uint8_t> m_image;
};

// Atom 0 stands for an open field and differs from nothing: 5 against 7 differ, 5 against 0 do
// not.
bool atomsDiffer(std::uint16_t a, std::uint16_t b) {
    return a != b && a != 0 && b != 0;
}

bool guidsDiffer(const GUID& a, const GUID& b) {
    return a != b && a != GUID_NULL && b != GUID_NULL;
}

// The outcome of one field of Less: decided either way, or on to the next field.
enum class Step { kLess, kNotLess, kNext };

// An open atom (0) is treated differently on each side. On the right it settles the comparison as
// not less; on the left, against a set atom, it leaves the decision to the next field. So (3, 5)
// is less, (5, 0) is not less, and (0, 5) and (5, 5) both go on.
Step compareAtoms(std::uint16_t a, std::uint16_t b) {
    if (b == 0)
        return Step::kNotLess;
    if (a != 0) {
        if (a < b)
            return Step::kLess;
        if (a > b)
            return Step::kNotLess;
    }
    return Step::kNext;
}

}  // namespace

CConnectionAttributes::CConnectionAttributes(const GUID& connectionType, const GUID& containerId,
                                             std::int32_t container, const GUID& containerGuid,
                                             const GUID& categoryId, const GUID& categoryClsid,
                                             const GUID& parameterType, std::uint32_t parameterNum,
                                             const WCHAR* name) {
    m_fields.connectionType = GuidToAtom(connectionType);
    m_fields.containerId = GuidToAtom(containerId);
    m_fields.container = container;
    m_fields.containerGuid = containerGuid;
    m_fields.categoryId = GuidToAtom(categoryId);
    m_fields.categoryClsid = categoryClsid;
    m_fields.parameterType = GuidToAtom(parameterType);
    m_fields.parameterNum = parameterNum;
    m_fields.name = InternName(name);
}

CConnectionAttributes::CConnectionAttributes(const CConnectionAttributes& other)
    : m_fields(other.GetFields()) {}

// The source is copied out under its own lock before this record's lock is taken. The two are
// never held together, so assigning a to b and b to a on two threads cannot deadlock.
CConnectionAttributes& CConnectionAttributes::operator=(const CConnectionAttributes& other) {
    if (this != &other)
        SetFields(other.GetFields());
    return *this;
}

CConnectionAttributes::Fields CConnectionAttributes::GetFields() const {
    std::lock_guard guard(m_lock);
    return m_fields;
}

void CConnectionAttributes::SetFields(const Fields& fields) {
    std::lock_guard guard(m_lock);
    m_fields = fields;
}

std::uint8_t CConnectionAttributes::GetFlag() const {
    std::lock_guard guard(m_lock);
    return m_fields.flag;
}

void CConnectionAttributes::SetFlag(std::uint8_t flag) {
    std::lock_guard guard(m_lock);
    m_fields.flag = flag;
}

bool CConnectionAttributes::Matches(const CConnectionAttributes& record,
                                    const CConnectionAttributes& filter) {
    // Each side is read under its own lock, one after the other, so that two
    // threads matching the same pair in opposite roles cannot deadlock.
    return Matches(record.GetFields(), filter.GetFields());
}

// A record matches when every compared field is equal or left open on either side. Name and flag
// take no part. A record for container 3 thus matches a filter with kNoContainer but not one for
// container 4, whatever the remaining fields say.
bool CConnectionAttributes::Matches(const Fields& r, const Fields& f) {
    if (atomsDiffer(r.connectionType, f.connectionType) ||
        atomsDiffer(r.containerId, f.containerId))
        return false;
    if (r.container != f.container && r.container != kNoContainer && f.container != kNoContainer)
        return false;
    if (guidsDiffer(r.containerGuid, f.containerGuid) || atomsDiffer(r.categoryId, f.categoryId) ||
        guidsDiffer(r.categoryClsid, f.categoryClsid) ||
        atomsDiffer(r.parameterType, f.parameterType)) {
        return false;
    }
    return r.parameterNum == f.parameterNum || r.parameterNum == kAnyParameter ||
           f.parameterNum == kAnyParameter;
}

bool CConnectionAttributes::Less(const CConnectionAttributes& left,
                                 const CConnectionAttributes& right) {
    return Less(left.GetFields(), right.GetFields());
}

// Fields decide in the order container ID, container, category, parameter type, parameter number
// and container GUID. Connection type, category class, name and flag are not looked at, so records
// differing only in those are not less than each other either way round.
bool CConnectionAttributes::Less(const Fields& a, const Fields& b) {
    Step s = compareAtoms(a.containerId, b.containerId);
    if (s != Step::kNext)
        return s == Step::kLess;
    if (b.container == kNoContainer)
        return false;
    // Reached with a set container on the right; an open one on the left, or an equal one, passes
    // the decision on to the category.
    if (a.container != kNoContainer && a.container != b.container)
        return a.container < b.container;
    if ((s = compareAtoms(a.categoryId, b.categoryId)) != Step::kNext)
        return s == Step::kLess;
    if ((s = compareAtoms(a.parameterType, b.parameterType)) != Step::kNext)
        return s == Step::kLess;
    if (b.parameterNum == kAnyParameter)
        return false;
    if (a.parameterNum != kAnyParameter && a.parameterNum != b.parameterNum)
        return a.parameterNum < b.parameterNum;
    // The last field has no further one to pass to, so an open GUID on either side means not less.
    return a.containerGuid != GUID_NULL && b.containerGuid != GUID_NULL &&
           a.containerGuid < b.containerGuid;
}

// Reads into local fields and stores them only at the end, so a failure or S_FALSE leaves the
// record as it was. S_FALSE means the record was read in full but dropped; the stream then stands
// behind it, ready for the next one.
HRESULT CConnectionAttributes::Load(IAutomationDoc* doc, IStream* stream, int version) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    if (!doc)
        return E_POINTER;
    if (version < 0 || version > kCurrentVersion)
        return STG_E_INVALIDPARAMETER;

    std::lock_guard guard(m_lock);
    const bool framed = version < kCurrentVersion;
    Reader in(stream);
    Fields f;
    std::uint64_t length = 0;
    HRESULT hr = S_OK;
    if (framed) {
        std::uint32_t tag = 0;
        if (FAILED(hr = in.Value(&length)) || FAILED(hr = in.Value(&tag)))
            return hr;
        if (tag != kFramedTag)
            return STG_E_INVALIDHEADER;
    }
    // The order of these reads is the file layout and, for the compact form, must equal the order
    // of writes in Save. The chain stops at the first failure, leaving its code in hr.
    if (FAILED(hr = in.AtomFromGuid(framed, &f.connectionType)) ||
        FAILED(hr = in.AtomFromGuid(framed, &f.containerId)) ||
        FAILED(hr = in.Scalar(framed, &f.container)) ||
        FAILED(hr = in.OptionalGuid(framed, &f.containerGuid)) ||
        FAILED(hr = in.AtomFromGuid(framed, &f.categoryId)) ||
        FAILED(hr = in.OptionalGuid(framed, &f.categoryClsid)) ||
        FAILED(hr = in.AtomFromGuid(framed, &f.parameterType)) ||
        FAILED(hr = in.Scalar(framed, &f.parameterNum)) || FAILED(hr = in.Name(&f.name)) ||
        FAILED(hr = in.Scalar(framed, &f.flag))) {
        return hr;
    }
    // The stored length covers the whole record, including its own 8 bytes and the 4 of the tag.
    if (framed && in.Consumed() != length)
        return STG_E_UNKNOWN;

    // The file holds container numbers; records in memory hold handles.
    GUID containerId = AtomToGuid(f.containerId);
    INT handle = f.container;
    hr = doc->GetContainerHandle(&containerId, f.container, &handle);
    // S_FALSE is a success code, so it needs its own test; a handle is then created for the
    // number, and the check below covers both calls.
    if (hr == S_FALSE)
        hr = doc->CreateContainerHandle(&containerId, f.container, &handle);
    if (FAILED(hr))
        return hr;
    f.container = handle;

    // For example, a widget record of type 47 with parameter number 3 is dropped, while the same
    // record with kAnyParameter is kept. The container handle has been obtained by then, even for
    // a dropped record.
    if (f.connectionType == kWidgetConnectionAtom &&
        contains(kObsoleteWidgetParameterTypes, f.parameterType) &&
        f.parameterNum != kAnyParameter) {
        return S_FALSE;
    }
    // A record of type 62 stored with number 5 becomes kAnyParameter here, so Matches accepts it
    // for any number.
    if (contains(kAnyNumberParameterTypes, f.parameterType))
        f.parameterNum = kAnyParameter;
    m_fields = f;
    return S_OK;
}

// Must add up exactly what Save writes. A four-character name adds 2 * 4 + 2 = 10 bytes and a
// container GUID 16, giving 23 + 10 + 16 = 49. The sum is kept in 64 bits, and 0 reports one
// beyond 32 bits; a real record cannot be 0 because the fixed part alone is 23.
std::uint32_t CConnectionAttributes::SizeOf(const Fields& f) {
    std::uint64_t size = kFixedV3Bytes;
    if (f.name)
        size += 2 * std::u16string_view(f.name).size() + 2;
    if (f.containerGuid != GUID_NULL)
        size += 16;
    if (f.categoryClsid != GUID_NULL)
        size += 16;
    return size > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(size);
}

std::uint32_t CConnectionAttributes::GetSize() const {
    std::lock_guard guard(m_lock);
    return SizeOf(m_fields);
}

// Builds the whole record in memory and writes it with one call, so every failure before that call
// leaves the stream untouched. The lock stays held because f refers to the live fields.
HRESULT CConnectionAttributes::Save(IAutomationDoc* doc, IStream* stream) const {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    if (!doc)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    const Fields& f = m_fields;
    const std::uint32_t size = SizeOf(f);
    if (size == 0)
        return STG_E_CANTSAVE;  // a name too long for its 32-bit count

    GUID containerId = AtomToGuid(f.containerId);
    INT number = kNoContainer;
    HRESULT hr = doc->GetContainerNumber(&containerId, f.container, &number);
    if (FAILED(hr))
        return hr;

    Writer out;
    try {
        out.Value(f.connectionType);
        out.Value(f.containerId);
        out.Value<std::int32_t>(number);
        out.OptionalGuid(f.containerGuid);
        out.Value(f.categoryId);
        out.OptionalGuid(f.categoryClsid);
        out.Value(f.parameterType);
        out.Value(f.parameterNum);
        // An empty name is stored as count 2 with just a terminator and a null name as count 0, so
        // Load can tell them apart.
        if (f.name) {
            const std::u16string_view name(f.name);
            out.Value(static_cast<std::uint32_t>(2 * name.size() + 2));
            out.Bytes(name.data(), 2 * name.size());
            out.Value<std::uint16_t>(0);
        } else {
            out.Value<std::uint32_t>(0);
        }
        out.Value(f.flag);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Catches a field written here but not counted in SizeOf, or the reverse, before a record of
    // another length than GetSize reports gets into the stream.
    if (out.Image().size() != size)
        return STG_E_CANTSAVE;
    return persist_io::WriteExact(stream, out.Image().data(), size);
}

// Works on a copy, so the record's lock is not held during the document call. The out pointer must
// not be null; the name and flag are not handed over.
void CConnectionAttributes::ToConnectionAttributes(IAutomationDoc* doc,
                                                   CONNECTION_ATTRIBUTES* out) const {
    const Fields f = GetFields();
    out->guidTypeID = AtomToGuid(f.connectionType);
    out->guidContainerID = AtomToGuid(f.containerId);
    out->guidContainerGUID = f.containerGuid;
    out->guidCategoryID = AtomToGuid(f.categoryId);
    out->guidCategoryClsid = f.categoryClsid;
    out->guidParameterType = AtomToGuid(f.parameterType);
    out->dwParameterNum = f.parameterNum;
    INT number = kNoContainer;
    GUID containerId = out->guidContainerID;
    // Without a document, or when it cannot translate the handle, the container is reported as
    // kNoContainer; number is set again in case the failed call changed it.
    if (!doc || FAILED(doc->GetContainerNumber(&containerId, f.container, &number)))
        number = kNoContainer;
    out->nContainerNum = number;
}

// Collects the records that match the given values. Either output may be null, so a caller can ask
// for the count alone, but not both. Outputs are cleared first and filled only on S_OK; S_FALSE
// means that nothing matched.
HRESULT FindMatchingAttributes(std::span<const CConnectionAttributes* const> records,
                               IAutomationDoc* doc, GUID* pConnectionType, GUID* pContainerID,
                               INT nContainerNum, GUID* pContainerGUID, GUID* pCategoryID,
                               GUID* pCategoryClsid, GUID* pParameterType,
                               std::uint32_t dwParameterNum, CONNECTION_ATTRIBUTES** ppAttributes,
                               std::uint32_t* pulCount) {
    if (ppAttributes)
        *ppAttributes = nullptr;
    if (pulCount)
        *pulCount = 0;
    if (!ppAttributes && !pulCount)
        return E_POINTER;
    if (!pConnectionType || !pContainerID || !pContainerGUID || !pCategoryID || !pCategoryClsid ||
        !pParameterType) {
        return E_POINTER;
    }
    if (records.empty())
        return S_FALSE;
    if (!doc)
        return E_POINTER;
    // Records hold handles, so the number asked for is translated before comparing. Unlike Load, a
    // search creates no handle: after S_FALSE it goes on with whatever value handle then has.
    INT handle = nContainerNum;
    HRESULT hr = doc->GetContainerHandle(pContainerID, nContainerNum, &handle);
    if (FAILED(hr))
        return hr;
    // The name can be null because Matches does not compare names.
    const CConnectionAttributes filter(*pConnectionType, *pContainerID, handle, *pContainerGUID,
                                       *pCategoryID, *pCategoryClsid, *pParameterType,
                                       dwParameterNum, nullptr);
    // Matches are gathered here first, so the block for the caller can be allocated once at its
    // exact size, and no earlier failure has a block to free.
    std::vector<CONNECTION_ATTRIBUTES> found;
    try {
        for (const CConnectionAttributes* record : records) {
            if (record && CConnectionAttributes::Matches(*record, filter)) {
                CONNECTION_ATTRIBUTES a{};
                record->ToConnectionAttributes(doc, &a);
                found.push_back(a);
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (found.empty())
        return S_FALSE;
    if (found.size() > std::numeric_limits<std::uint32_t>::max())
        return E_OUTOFMEMORY;
    if (ppAttributes) {
        // The block passes to the caller, who frees it with CoTaskMemFree.
        auto* block = static_cast<CONNECTION_ATTRIBUTES*>(
            CoTaskMemAlloc(found.size() * sizeof(CONNECTION_ATTRIBUTES)));
        if (!block)
            return E_OUTOFMEMORY;
        std::copy(found.begin(), found.end(), block);
        *ppAttributes = block;
    }
    if (pulCount)
        *pulCount = static_cast<std::uint32_t>(found.size());
    return S_OK;
}
