/*
 * Reads and writes the stored body of a group. LoadGroupBody picks a reader by version: 0 and 1
 * frame their fields with a byte count, 2 holds only the offset fields, and 3 is the compact form
 * that SaveGroupBody writes. BodyReader counts down the bytes left, and a body must be used up
 * exactly. A change to the current form has to be made in LoadCurrent, SaveGroupBody and
 * GroupBodySize together.
 */
#include "Automation/group_body.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/persist/persist_io.h"

namespace {

// Reads from a body whose size is known, refusing to pass its end.
class BodyReader {
public:
    BodyReader(IStream* stream, std::uint64_t size) : m_stream(stream), m_left(size) {}

    HRESULT Read(void* p, std::uint64_t n) {
        if (n > m_left)
            return STG_E_READFAULT;
        const HRESULT hr = persist_io::ReadExact(m_stream, p, static_cast<ULONG>(n));
        if (SUCCEEDED(hr))
            m_left -= n;
        return hr;
    }
    template <class T>
    HRESULT Get(T* v) {
        return Read(v, sizeof(T));
    }
    // A field framed as [u32 byte count][bytes]; the count must be the size.
    template <class T>
    HRESULT Framed(T* v) {
        std::uint32_t n = 0;
        HRESULT hr = Get(&n);
        if (FAILED(hr))
            return hr;
        if (n != sizeof(T))
            return STG_E_INVALIDHEADER;
        return Get(v);
    }
    // [u32 byte count][UTF-16 text with its terminator]; 0 means no name.
    HRESULT Name(std::optional<std::u16string>* name) {
        std::uint32_t n = 0;
        HRESULT hr = Get(&n);
        if (FAILED(hr))
            return hr;
        name->reset();
        if (n == 0)
            return S_OK;
        // Checked before the string is allocated, so a damaged count cannot claim more memory than
        // the body has bytes.
        if (n > m_left)
            return STG_E_READFAULT;
        if (n % sizeof(WCHAR) != 0)
            return STG_E_INVALIDHEADER;
        std::u16string text(n / sizeof(WCHAR), u'\0');
        hr = Read(text.data(), n);
        if (FAILED(hr))
            return hr;
        // Cuts at the first terminator: "AB" is stored as 6 bytes, read as 3 characters and
        // shortened to 2.
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        *name = std::move(text);
        return S_OK;
    }
    // Records, each at least one byte: a count beyond the body is refused
    // before anything is read.
    HRESULT Records(IAutomationDoc* doc, int version, std::uint32_t count,
                    std::vector<CConnectionAttributes>* out) {
        if (count > m_left)
            return STG_E_READFAULT;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Load reads from the stream directly, not through Read, so its bytes are worked out
            // from the stream position: 100 before and 140 after take 40 off m_left.
            std::uint64_t before = 0, after = 0;
            HRESULT hr = persist_io::GetPosition(m_stream, &before);
            if (FAILED(hr))
                return hr;
            CConnectionAttributes record;
            hr = record.Load(doc, m_stream, version);
            if (FAILED(hr))
                return hr;
            const HRESULT kept = hr;
            hr = persist_io::GetPosition(m_stream, &after);
            if (FAILED(hr))
                return hr;
            if (after < before || after - before > m_left)
                return STG_E_READFAULT;
            m_left -= after - before;
            // A success code other than S_OK drops the record, but its bytes are already counted
            // and the loop goes on with the next one.
            if (kept == S_OK)
                out->push_back(record);
        }
        return S_OK;
    }
    std::uint64_t Left() const { return m_left; }

private:
    IStream* m_stream;
    std::uint64_t m_left;
};

// Callers spell out std::uint8_t for flags, because a plain 1 or 0 is an int and would take 4
// bytes instead of 1.
template <class T>
HRESULT Put(IStream* stream, T v) {
    return persist_io::WriteExact(stream, &v, sizeof(T));
}

// Versions 0 and 1. After a failure the remaining reads are skipped and hr keeps the first error.
// The offset fields are not touched, so they keep what the caller's body held.
HRESULT LoadOld(BodyReader& in, int version, IAutomationDoc* doc, GroupBody* b) {
    HRESULT hr = in.Framed(&b->valueState);
    if (SUCCEEDED(hr))
        hr = in.Framed(&b->value);
    if (SUCCEEDED(hr))
        hr = in.Framed(&b->valueTime);
    if (SUCCEEDED(hr))
        hr = in.Framed(&b->mappedMin);
    if (SUCCEEDED(hr))
        hr = in.Framed(&b->mappedMax);
    if (SUCCEEDED(hr))
        hr = in.Framed(&b->gang);
    // Version 0 has no such field, so the 1 stays and the group loads as enabled.
    std::uint32_t flag = 1;
    if (SUCCEEDED(hr) && version == 1)
        hr = in.Framed(&flag);
    b->enabled = flag != 0;
    std::uint32_t armed = 0;
    if (SUCCEEDED(hr))
        hr = in.Framed(&armed);
    b->recordArmed = armed != 0;
    if (SUCCEEDED(hr))
        hr = in.Name(&b->name);
    std::uint32_t count = 0;
    if (SUCCEEDED(hr))
        hr = in.Framed(&count);
    if (SUCCEEDED(hr))
        hr = in.Records(doc, version, count, &b->records);
    return hr;
}

HRESULT LoadOffsets(BodyReader& in, GroupBody* b) {
    std::uint32_t mode = 0;
    HRESULT hr = in.Framed(&mode);
    b->offsetMode = mode != 0;
    if (SUCCEEDED(hr))
        hr = in.Framed(&b->offsetValue);
    if (SUCCEEDED(hr))
        hr = in.Framed(&b->initialOffset);
    return hr;
}

// Version 3: unframed fields in the order SaveGroupBody writes them. The value is brought into 0
// to 1 at the end, so 1.5 becomes 1 and -0.2 becomes 0.
HRESULT LoadCurrent(BodyReader& in, IAutomationDoc* doc, GroupBody* b) {
    std::uint8_t hasGang = 0, enabled = 0, armed = 0, offset = 0;
    HRESULT hr = in.Get(&b->valueState);
    if (SUCCEEDED(hr))
        hr = in.Get(&b->value);
    if (SUCCEEDED(hr))
        hr = in.Get(&b->valueTime);
    if (SUCCEEDED(hr))
        hr = in.Get(&b->mappedMin);
    if (SUCCEEDED(hr))
        hr = in.Get(&b->mappedMax);
    if (SUCCEEDED(hr))
        hr = in.Get(&hasGang);
    // b started as a copy of the caller's body, so without this reset a body stored without a gang
    // would keep the old one.
    b->gang = GUID_NULL;
    if (SUCCEEDED(hr) && hasGang)
        hr = in.Get(&b->gang);
    if (SUCCEEDED(hr))
        hr = in.Get(&enabled);
    if (SUCCEEDED(hr))
        hr = in.Get(&armed);
    if (SUCCEEDED(hr))
        hr = in.Name(&b->name);
    std::uint32_t count = 0;
    if (SUCCEEDED(hr))
        hr = in.Get(&count);
    if (SUCCEEDED(hr))
        hr = in.Records(doc, 3, count, &b->records);
    if (SUCCEEDED(hr))
        hr = in.Get(&offset);
    if (SUCCEEDED(hr))
        hr = in.Get(&b->offsetValue);
    if (SUCCEEDED(hr))
        hr = in.Get(&b->initialOffset);
    b->enabled = enabled != 0;
    b->recordArmed = armed != 0;
    b->offsetMode = offset != 0;
    // NaN stays out of the range as well.
    b->value = b->value >= 0.0 ? std::min(b->value, 1.0) : 0.0;
    return hr;
}

}  // namespace

// Works on a copy that is moved into *body at the very end, so a failed load leaves *body as it
// was. Bytes left over give STG_E_UNKNOWN, since bodySize must match exactly.
HRESULT LoadGroupBody(IStream* stream, int version, std::uint64_t bodySize, IAutomationDoc* doc,
                      GroupBody* body) {
    if (!stream || !body)
        return STG_E_INVALIDPOINTER;
    if (version < 0 || version > 3)
        return STG_E_INVALIDPARAMETER;
    GroupBody read = *body;
    read.records.clear();
    BodyReader in(stream, bodySize);
    HRESULT hr;
    try {
        hr = version < 2    ? LoadOld(in, version, doc, &read)
             : version == 2 ? LoadOffsets(in, &read)
                            : LoadCurrent(in, doc, &read);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr))
        return hr;
    if (in.Left() != 0)
        return STG_E_UNKNOWN;
    // Version 2 carries no records, and the copy's list was cleared above for the readers that
    // append to it, so the caller's records are put back.
    if (version == 2)
        read.records = body->records;
    *body = std::move(read);
    return S_OK;
}

// The first error stops further writing, but what went out before it stays in the stream.
HRESULT SaveGroupBody(IStream* stream, const GroupBody& b, IAutomationDoc* doc) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    const bool hasGang = b.gang != GUID_NULL;
    HRESULT hr = Put(stream, b.valueState);
    if (SUCCEEDED(hr))
        hr = Put(stream, b.value);
    if (SUCCEEDED(hr))
        hr = Put(stream, b.valueTime);
    if (SUCCEEDED(hr))
        hr = Put(stream, b.mappedMin);
    if (SUCCEEDED(hr))
        hr = Put(stream, b.mappedMax);
    if (SUCCEEDED(hr))
        hr = Put<std::uint8_t>(stream, hasGang ? 1 : 0);
    if (SUCCEEDED(hr) && hasGang)
        hr = Put(stream, b.gang);
    if (SUCCEEDED(hr))
        hr = Put<std::uint8_t>(stream, b.enabled ? 1 : 0);
    if (SUCCEEDED(hr))
        hr = Put<std::uint8_t>(stream, b.recordArmed ? 1 : 0);
    // No name gives 0 bytes and an empty one 2, for its terminator, so loading can tell them
    // apart.
    const std::uint32_t nameBytes =
        b.name ? static_cast<std::uint32_t>((b.name->size() + 1) * sizeof(WCHAR)) : 0;
    if (SUCCEEDED(hr))
        hr = Put(stream, nameBytes);
    if (SUCCEEDED(hr) && nameBytes)
        hr = persist_io::WriteExact(stream, b.name->c_str(), nameBytes);
    if (SUCCEEDED(hr))
        hr = Put(stream, static_cast<std::uint32_t>(b.records.size()));
    for (const CConnectionAttributes& r : b.records)
        if (SUCCEEDED(hr))
            hr = r.Save(doc, stream);
    if (SUCCEEDED(hr))
        hr = Put<std::uint8_t>(stream, b.offsetMode ? 1 : 0);
    if (SUCCEEDED(hr))
        hr = Put(stream, b.offsetValue);
    if (SUCCEEDED(hr))
        hr = Put(stream, b.initialOffset);
    return hr;
}

// Must agree byte for byte with SaveGroupBody. The 64 is what gets written in any case: four
// one-byte flags and two 4-byte counts make 12, the seven value fields the other 52. With a gang
// and the name "Lead" it is 64 + 16 + 10 = 90 before the records.
std::uint64_t GroupBodySize(const GroupBody& b) {
    std::uint64_t size = 64;
    if (b.gang != GUID_NULL)
        size += sizeof(GUID);
    if (b.name)
        size += (b.name->size() + 1) * sizeof(WCHAR);
    for (const CConnectionAttributes& r : b.records)
        size += r.GetSize();
    return size;
}
