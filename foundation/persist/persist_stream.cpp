/*
 * Frames an object's data as chunks that start with a length and a tag. Save opens an outer chunk,
 * lets SaveVersion write the body straight into it or into one nested chunk per version, and adds
 * up the lengths. Load walks the same layout and checks the lengths before LoadVersion reads a
 * body. m_lowestVersion picks the layout on both sides. For a class that takes part, a table of
 * contents in the stream records where chunks start and lets Load jump to them by index.
 */
#include "foundation/persist/persist_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/chunk_writer.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/ipersist_toc.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"

using persist_ids::MakeTag;
using persist_ids::TagClassId;
using persist_ids::TagVersion;
using platform::com::ComPtr;

namespace {

std::atomic<BOOL> g_keepEmptyVersionChunks{TRUE};

// Eight bytes of length and four of tag. The stored length counts them too, so a 20-byte body
// makes a chunk of length 32.
constexpr std::uint64_t kHeaderBytes = 12;

// Holds the owner's lock, when there is one, for the guard's scope.
class OptionalLock {
public:
    // The guard keeps its own copy of the pointer, so a SetPersistLock call during the scope
    // cannot make it leave a different lock.
    explicit OptionalLock(platform::RecursiveLock* lock) : m_lock(lock) {
        if (m_lock)
            m_lock->Enter();
    }
    ~OptionalLock() {
        if (m_lock)
            m_lock->Leave();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    platform::RecursiveLock* m_lock;
};

ComPtr<IPersistTOC> QueryToc(IStream* stream) {
    ComPtr<IPersistTOC> toc;
    if (FAILED(stream->QueryInterface(platform::com::uuidof<IPersistTOC>(),
                                      platform::com::ppvArg(toc.ReleaseAndGetAddressOf())))) {
        toc.Reset();
    }
    return toc;
}

// Moves to the chunk the table records under (class, index); with no such
// entry the stream stays where it is.
HRESULT SeekToEntry(IStream* stream, IPersistTOC* toc, std::uint16_t classId, std::uint32_t index) {
    std::uint64_t position = 0;
    if (FAILED(toc->FindEntry(classId, index, &position)))
        return S_OK;
    return persist_io::SeekTo(stream, position);
}

// Filled field by field, not read as a whole, because alignment may pad the struct beyond the 12
// stored bytes.
struct ChunkHeader {
    std::uint64_t length = 0;
    std::uint32_t tag = 0;
};

// The u64 length and the u32 tag, taken in one read: a load reads a header
// for every chunk and nested version. `held` is the stream's plain buffered
// file, whose held bytes are copied without the stream's virtual Read.
inline HRESULT ReadHeader(IStream* stream, CBufferedStreamFile* held, ChunkHeader* header) {
    std::uint8_t copied[kHeaderBytes];
    const std::uint8_t* bytes = held ? held->TakeHeld(kHeaderBytes) : nullptr;
    if (!bytes) {
        const HRESULT hr = persist_io::ReadExact(stream, copied, sizeof copied);
        if (FAILED(hr))
            return hr;
        bytes = copied;
    }
    std::memcpy(&header->length, bytes, sizeof header->length);
    std::memcpy(&header->tag, bytes + sizeof header->length, sizeof header->tag);
    return S_OK;
}

}  // namespace

void SetKeepEmptyVersionChunks(BOOL keep) {
    g_keepEmptyVersionChunks = keep;
}
BOOL GetKeepEmptyVersionChunks() {
    return g_keepEmptyVersionChunks;
}

CZrbPersistStream::CZrbPersistStream(std::uint32_t tag, platform::RecursiveLock* lock,
                                     std::uint16_t lowestVersion)
    : m_tag(tag),
      m_classId(TagClassId(tag)),
      // A lowest version above the current one would write no body at all.
      m_lowestVersion(std::min(lowestVersion, TagVersion(tag))),
      m_lock(lock) {}

CZrbPersistStream::CZrbPersistStream(const CZrbPersistStream& other)
    : IPersistStream(),
      IPersistStreamInit(),
      m_tag(other.m_tag),
      m_dirty(other.m_dirty),
      m_classId(other.m_classId),
      m_lowestVersion(other.m_lowestVersion),
      m_lock(other.m_lock) {}

CZrbPersistStream::~CZrbPersistStream() = default;

HRESULT CZrbPersistStream::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = GUID_NULL;
    return S_FALSE;
}

HRESULT CZrbPersistStream::IsDirty() {
    OptionalLock lock(m_lock);
    return m_dirty ? S_OK : S_FALSE;
}

HRESULT CZrbPersistStream::InitNew() {
    return S_OK;
}

BOOL CZrbPersistStream::IsExcludedFromTOC() {
    return TRUE;
}

std::uint16_t CZrbPersistStream::GetVersion() {
    return TagVersion(m_tag);
}

bool CZrbPersistStream::IsTagAcceptable(std::uint32_t tag) {
    return TagClassId(tag) == m_classId && TagVersion(tag) <= GetVersion();
}

HRESULT CZrbPersistStream::Save(IStream* stream, BOOL clearDirty) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    OptionalLock lock(m_lock);

    const std::uint16_t current = GetVersion();
    CChunkWriter outer(stream);
    HRESULT hr = outer.Begin(current, m_classId);
    if (FAILED(hr))
        return hr;

    // The entry is made before the body is written because Load also takes its index before
    // reading the body. When an object holds another of its class, the outer one gets the lower
    // index on both sides.
    if (!IsExcludedFromTOC()) {
        if (ComPtr<IPersistTOC> toc = QueryToc(stream)) {
            hr = toc->AddEntry(m_classId, outer.GetStart(), nullptr);
            if (FAILED(hr))
                return hr;
        }
    }

    if (current == m_lowestVersion) {
        ULARGE_INTEGER n{};
        hr = SaveVersion(outer.GetTag(), stream, &n, clearDirty);
        if (FAILED(hr))
            return hr;
        // An empty single-version body leaves nothing behind, whatever the switch says.
        if (n.QuadPart == 0) {
            outer.SetDrop(TRUE);
        } else {
            outer.AddLength(n.QuadPart);
        }
    } else if (m_lowestVersion < current) {
        // The loop variable is wider than a version: a 16-bit one would wrap after 65535 and never
        // pass current.
        for (std::uint32_t v = m_lowestVersion; v <= current; ++v) {
            CChunkWriter nested(stream);
            hr = nested.Begin(static_cast<std::uint16_t>(v), m_classId);
            if (FAILED(hr))
                return hr;
            ULARGE_INTEGER n{};
            hr = SaveVersion(nested.GetTag(), stream, &n, clearDirty);
            if (FAILED(hr))
                return hr;
            // Read after the body ran: the project root's body turns the switch off.
            if (n.QuadPart == 0 && !GetKeepEmptyVersionChunks()) {
                nested.SetDrop(TRUE);
            } else {
                nested.AddLength(n.QuadPart);
                // The outer chunk must count the nested header as well: bodies of 20 and 8 bytes
                // add 32 and 20, and a kept empty one adds 12.
                outer.AddLength(n.QuadPart + kHeaderBytes);
            }
            hr = nested.End();
            if (FAILED(hr))
                return hr;
        }
    }

    hr = outer.End();
    if (FAILED(hr))
        return hr;
    // Reached only after the outer chunk is closed, so a save that fails returns before this
    // point. The test is for exactly 1; another nonzero value does not clear the flag.
    if (clearDirty == 1)
        m_dirty = 0;
    return S_OK;
}

HRESULT CZrbPersistStream::Load(IStream* stream) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    // Most nested objects stay out of the table: they are not worth asking
    // the stream for it.
    if (ComPtr<IPersistTOC> toc = IsExcludedFromTOC() ? nullptr : QueryToc(stream)) {
        std::uint32_t mode = 0;
        // Load follows the table only in mode 1; otherwise it reads where the stream stands. Each
        // such load takes the class's next number, so objects of a class must be loaded in the
        // order they were saved.
        if (SUCCEEDED(toc->GetMode(&mode)) && mode == 1) {
            std::uint32_t index = 0;
            HRESULT hr = toc->NextIndex(m_classId, &index);
            if (FAILED(hr))
                return hr;
            // LoadFromTOC's work without asking the stream for its table again.
            hr = SeekToEntry(stream, toc.Get(), m_classId, index);
            if (FAILED(hr))
                return hr;
            return LoadChunk(stream);
        }
    }
    return LoadChunk(stream);
}

HRESULT CZrbPersistStream::LoadFromTOC(IStream* stream, std::uint32_t index, BOOL restorePosition) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    ComPtr<IPersistTOC> toc = QueryToc(stream);
    if (!toc)
        return S_OK;
    if (IsExcludedFromTOC())
        return LoadChunk(stream);

    std::uint64_t remembered = 0;
    HRESULT hr = S_OK;
    if (restorePosition) {
        hr = persist_io::GetPosition(stream, &remembered);
        if (FAILED(hr))
            return hr;
    }
    hr = SeekToEntry(stream, toc.Get(), m_classId, index);
    if (FAILED(hr))
        return hr;
    const HRESULT loaded = LoadChunk(stream);
    // The old position comes back only after a successful load; a failed one leaves the stream
    // where it stopped. Returning loaded keeps a success code other than S_OK.
    if (SUCCEEDED(loaded) && restorePosition) {
        hr = persist_io::SeekTo(stream, remembered);
        if (FAILED(hr))
            return hr;
    }
    return loaded;
}

HRESULT CZrbPersistStream::LoadChunk(IStream* stream) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    OptionalLock lock(m_lock);

    CFileStream* file = CFileStream::ExactlyOf(stream);
    CBufferedStreamFile* held = file ? file->GetHeldFile() : nullptr;
    ChunkHeader outer;
    HRESULT hr = ReadHeader(stream, held, &outer);
    if (FAILED(hr))
        return hr;
    if (TagClassId(outer.tag) != m_classId)
        return STG_E_INVALIDHEADER;
    // A length that cannot even hold its own header is corrupt, and one that
    // reaches past the end of the stream belongs to a truncated file.
    if (outer.length < kHeaderBytes)
        return STG_E_INVALIDHEADER;
    std::uint64_t remaining = outer.length - kHeaderBytes;
    std::uint64_t left = 0;
    // A chunk of length 112 needs 100 more bytes; with 60 left it is refused here, before any body
    // is read. A stream that cannot tell its size skips the test and relies on short reads
    // failing.
    if (SUCCEEDED(file ? file->BytesLeft(&left) : persist_io::BytesLeft(stream, &left)) &&
        remaining > left) {
        return STG_E_READFAULT;
    }

    const std::uint16_t outerVersion = TagVersion(outer.tag);
    // At or below the lowest version no nested chunks are expected: the rest is one body. This
    // path does not clear m_dirty itself.
    if (m_lowestVersion >= outerVersion) {
        return LoadVersion(outer.tag, stream, remaining);
    }

    while (remaining != 0) {
        if (remaining < kHeaderBytes)
            return STG_E_INVALIDHEADER;
        ChunkHeader nested;
        hr = ReadHeader(stream, held, &nested);
        if (FAILED(hr))
            return hr;
        // A nested chunk must fit its header and stay inside its outer chunk.
        if (nested.length < kHeaderBytes || nested.length > remaining) {
            return STG_E_INVALIDHEADER;
        }
        // The check above keeps this from wrapping. An outer length of 64 leaves 52; nested chunks
        // of 32 and 20 bring it to 0.
        remaining -= nested.length;
        const std::uint64_t nestedRemaining = nested.length - kHeaderBytes;
        const std::uint16_t nestedVersion = TagVersion(nested.tag);
        if (TagClassId(nested.tag) != m_classId || nestedVersion > outerVersion) {
            return STG_E_INVALIDHEADER;
        }
        // A version newer than this class knows is stepped over, so older code can load newer
        // data: at version 1, a chunk holding versions 0 to 2 has 0 and 1 loaded and 2 skipped.
        if (nestedVersion > GetVersion()) {
            hr = persist_io::SeekBy(stream, static_cast<std::int64_t>(nestedRemaining));
        } else {
            // The body must read exactly its own bytes, since the next header is taken from
            // wherever it stops.
            hr = LoadVersion(nested.tag, stream, nestedRemaining);
        }
        if (FAILED(hr))
            return hr;
        // The outer version comes last, so bytes remaining after it are an error. If that
        // version's empty chunk was dropped on save, the loop ends by remaining reaching 0
        // instead.
        if (nestedVersion == outerVersion)
            break;
    }
    if (remaining != 0)
        return STG_E_UNKNOWN;
    m_dirty = 0;
    return S_OK;
}

HRESULT CZrbPersistStream::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    OptionalLock lock(m_lock);
    const std::uint16_t current = GetVersion();
    if (current == m_lowestVersion) {
        ULARGE_INTEGER body{};
        const HRESULT hr = GetVersionSize(MakeTag(m_classId, current), &body);
        if (FAILED(hr))
            return hr;
        size->QuadPart = body.QuadPart + kHeaderBytes;
        return S_OK;
    }
    std::uint64_t total = 0;
    // Signed, so that the count can fall to -1 and end the loop when the lowest version is 0.
    for (std::int32_t v = current; v >= static_cast<std::int32_t>(m_lowestVersion); --v) {
        ULARGE_INTEGER body{};
        const HRESULT hr = GetVersionSize(MakeTag(m_classId, static_cast<std::uint16_t>(v)), &body);
        if (FAILED(hr))
            return hr;
        total += body.QuadPart;
        if (v == current && total == 0)
            break;
        total += kHeaderBytes;
    }
    // Adds the outer header: bodies of 8 and 20 give 8 + 12 + 20 + 12 = 52, and 64 with it.
    if (total != 0)
        total += kHeaderBytes;
    size->QuadPart = total;
    return S_OK;
}
