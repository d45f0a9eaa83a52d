/*
 * Stores named blocks of bytes and saves them together as one chunk. A bag owns a copy of its
 * data; the set owns its bags, keeps their names distinct and frees them with itself. Loading runs
 * from LoadVersion, which notes where the chunk ends, through the set's Persist, which makes the
 * bags, to each bag's Persist, which refuses a data size beyond that end. The limit applies only
 * when Persist is reached through LoadVersion.
 */
#include "model/project/seq_bag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "foundation/persist/legacy_file.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "platform/system/text.h"

namespace {

constexpr int kNameBytes = 32;

}  // namespace

// --- CSeqBag ---

CSeqBag* CSeqBag::Create() {
    return new (std::nothrow) CSeqBag();
}

void CSeqBag::Delete(CSeqBag* bag) {
    delete bag;
}

CSeqBag::~CSeqBag() {
    Clear();
}

// The name stays; only the data goes. The block comes from malloc, so it has to go back through
// free.
void CSeqBag::Clear() {
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
}

// Cuts the name at kNameUnits - 1 and fills the rest with zeros, so a terminator is always there;
// null gives an empty name.
void CSeqBag::SetName(const WCHAR* name) {
    int i = 0;
    for (; name && i < kNameUnits - 1 && name[i] != 0; ++i)
        m_name[i] = name[i];
    for (; i < kNameUnits; ++i)
        m_name[i] = 0;
}

// The old data goes first, so a failure leaves the bag empty, and `bytes` must not point into the
// bag's own block. Zero bytes succeed, even with a null pointer.
bool CSeqBag::SetData(const void* bytes, std::uint32_t n) {
    Clear();
    if (n == 0)
        return true;
    if (!bytes)
        return false;
    auto* block = static_cast<std::uint8_t*>(std::malloc(n));
    if (!block)
        return false;
    std::memcpy(block, bytes, n);
    m_data = block;
    m_size = n;
    return true;
}

bool CSeqBag::ReadData(CFile* file, std::int64_t n) {
    Clear();
    if (!file || n <= 0 || n > std::int64_t{0xFFFFFFFF})
        return false;
    const auto count = static_cast<std::uint32_t>(n);
    auto* block = static_cast<std::uint8_t*>(std::malloc(count));
    if (!block)
        return false;
    if (file->Read(block, count) != count) {
        std::free(block);
        return false;
    }
    // The bag takes the block only after a complete read; a short one leaves it empty.
    m_data = block;
    m_size = count;
    return true;
}

CSeqBag* CSeqBag::Clone() const {
    CSeqBag* copy = Create();
    if (!copy)
        return nullptr;
    std::memcpy(copy->m_name, m_name, sizeof m_name);
    if (!copy->SetData(m_data, m_size)) {
        Delete(copy);
        return nullptr;
    }
    return copy;
}

HRESULT CSeqBag::Persist(std::uint32_t version, CPersistDDX* ddx, std::uint64_t maxData) {
    if (!ddx)
        return E_POINTER;
    if (version != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    char name[kNameBytes] = {};
    if (ddx->IsWriting()) {
        std::string ansi;
        try {
            ansi = platform::text::toAnsi(std::u16string_view(m_name));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The field is zero-padded, and a name of 32 bytes or more fills it without a terminator,
        // which is why the reading side bounds its search with strnlen.
        std::memcpy(name, ansi.data(), std::min<std::size_t>(ansi.size(), kNameBytes));
        std::uint32_t size = m_size;
        if (FAILED(hr = ddx->ExchangeBytes(kNameBytes, name)) ||
            FAILED(hr = ddx->ExchangeBytes(4, &size)))
            return hr;
        if (size == 0)
            return S_OK;
        return ddx->ExchangeBytes(size, m_data);
    }

    if (FAILED(hr = ddx->ExchangeBytes(kNameBytes, name)))
        return hr;
    std::u16string wide;
    try {
        wide = platform::text::fromAnsi(std::string_view(name, ::strnlen(name, kNameBytes)));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    SetName(wide.c_str());
    std::uint32_t size = 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &size)))
        return hr;
    Clear();
    if (size == 0)
        return S_OK;
    // A size beyond what is left is a damaged chunk; it is never allocated.
    if (size > maxData)
        return STG_E_READFAULT;
    CFile file(ddx->GetStream());
    // ReadData does not say why it failed: an error held by the file is passed on, otherwise
    // E_OUTOFMEMORY is returned.
    if (!ReadData(&file, size))
        return FAILED(file.GetLastError()) ? file.GetLastError() : E_OUTOFMEMORY;
    return S_OK;
}

// --- CSeqBagSet ---

CSeqBagSet::CSeqBagSet() : CZrbPersistObject(persist_ids::kSeqBagSet.tag()) {}

CSeqBagSet::~CSeqBagSet() {
    RemoveAll(TRUE);
}

int CSeqBagSet::IndexOf(const WCHAR* name) const {
    if (!name)
        return -1;
    const std::u16string_view wanted(name);
    for (int i = 0; i < m_bags.GetCount(); ++i) {
        if (wanted == std::u16string_view(m_bags[i]->GetName()))
            return i;
    }
    return -1;
}

// On 1 the set owns the bag; on 0, after a null, a name already taken or a failed insertion, the
// caller still does.
int CSeqBagSet::AddBag(CSeqBag* bag) {
    if (!bag || IndexOf(bag->GetName()) >= 0)
        return 0;
    return m_bags.InsertAt(0, bag) ? 1 : 0;
}

int CSeqBagSet::FindBag(const WCHAR* name, CSeqBag** out) const {
    const int i = IndexOf(name);
    if (i < 0)
        return 0;
    if (out)
        *out = m_bags[i];
    return 1;
}

// With `deleteIt` off the bag becomes the caller's, who needs its pointer from an earlier FindBag,
// as it is not returned here.
int CSeqBagSet::RemoveBag(const WCHAR* name, BOOL deleteIt) {
    const int i = IndexOf(name);
    if (i < 0)
        return 0;
    CSeqBag* bag = m_bags[i];
    m_bags.RemoveAt(i);
    if (deleteIt)
        CSeqBag::Delete(bag);
    return 1;
}

void CSeqBagSet::RemoveAll(BOOL deleteThem) {
    while (m_bags.GetCount() > 0) {
        CSeqBag* bag = m_bags[0];
        m_bags.RemoveAt(0);
        if (deleteThem)
            CSeqBag::Delete(bag);
    }
}

// Inserting at the front turns the order round: A, B, C arrive in an empty set as C, B, A. A name
// already present stops the copy, and the bags copied before that stay.
int CSeqBagSet::CopyFrom(const CSeqBagSet& other) {
    for (int i = 0; i < other.GetCount(); ++i) {
        CSeqBag* copy = other.GetAt(i)->Clone();
        if (!copy)
            return 0;
        if (!AddBag(copy)) {
            CSeqBag::Delete(copy);
            return 0;
        }
    }
    return 1;
}

HRESULT CSeqBagSet::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    std::uint64_t start = 0;
    // With a position of 100 and 60 bytes remaining the end is 160. The largest value means no
    // limit; it is put back after the load so that a later Persist does not use an old end.
    m_loadEnd = stream && SUCCEEDED(persist_io::GetPosition(stream, &start))
                    ? start + remaining
                    : std::numeric_limits<std::uint64_t>::max();
    const HRESULT hr = CZrbPersistObject::LoadVersion(tag, stream, remaining);
    m_loadEnd = std::numeric_limits<std::uint64_t>::max();
    return hr;
}

HRESULT CSeqBagSet::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (ddx->IsWriting()) {
        std::uint32_t count = static_cast<std::uint32_t>(m_bags.GetCount());
        if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
            return hr;
        for (int i = 0; i < m_bags.GetCount(); ++i) {
            if (FAILED(hr = m_bags[i]->Persist(0, ddx)))
                return hr;
        }
        return S_OK;
    }

    std::uint32_t count = 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    // Bags join what the set already holds, each at the front, so a loaded set has the written
    // order reversed.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t left = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t position = 0;
        if (m_loadEnd != left && SUCCEEDED(persist_io::GetPosition(ddx->GetStream(), &position)))
            left = position < m_loadEnd ? m_loadEnd - position : 0;
        CSeqBag* bag = CSeqBag::Create();
        if (!bag)
            return E_OUTOFMEMORY;
        // The bag's data must fit in what the chunk still holds after its
        // 32 name bytes and its size word.
        const std::uint64_t header = kNameBytes + 4;
        // With the end at 160 and the position at 110, 50 bytes are left; 36 go to the header and
        // the data may take 14. With fewer than 36 left the limit is 0, as the unsigned
        // subtraction would wrap round.
        hr = bag->Persist(0, ddx, left >= header ? left - header : 0);
        if (FAILED(hr)) {
            CSeqBag::Delete(bag);
            return hr;
        }
        if (!AddBag(bag)) {
            // The set refused it (a duplicate name): it is still ours to free.
            CSeqBag::Delete(bag);
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}
