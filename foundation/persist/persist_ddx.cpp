#include "foundation/persist/persist_ddx.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/null_write_stream.h"
#include "foundation/persist/persist_io.h"
#include "foundation/persist/persist_object.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"

#include <link.h>

using persist_io::ReadExact;
using persist_io::WriteExact;

namespace {

// Refuses a stored count that asks for more bytes than the stream still
// holds, before anything is allocated for it. A stream that cannot tell its
// size is not checked here; its short read is caught afterwards.
HRESULT CheckAvailable(IStream* stream, std::uint64_t count) {
    std::uint64_t left = 0;
    if (FAILED(persist_io::BytesLeft(stream, &left)))
        return S_OK;
    return count <= left ? S_OK : STG_E_READFAULT;
}

constexpr std::size_t kStackTextBytes = 1024;

// The address range of the loaded image that holds this code. A virtual
// table inside it stays where it is for as long as this code can run; one in
// a library loaded later can be unloaded, and another table can then take
// its address.
struct ImageRange {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
    bool Holds(const void* p) const {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return a >= low && a < high;
    }
};

int FindOwnImage(dl_phdr_info* info, std::size_t, void* data) {
    auto* range = static_cast<ImageRange*>(data);
    const auto anchor = reinterpret_cast<std::uintptr_t>(&FindOwnImage);
    ImageRange found{UINTPTR_MAX, 0};
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        found.low = std::min(found.low, start);
        found.high = std::max(found.high, start + segment.p_memsz);
    }
    if (found.low <= anchor && anchor < found.high) {
        *range = found;
        return 1;
    }
    return 0;
}

const ImageRange& OwnImage() {
    static const ImageRange range = [] {
        ImageRange r;
        dl_iterate_phdr(&FindOwnImage, &r);
        return r;
    }();
    return range;
}

// Finding the body-routine side of a nested object with dynamic_cast walks
// the class hierarchy by name every time, and a project holds thousands of
// nested objects of a handful of classes. Where that side sits follows from
// the object's virtual table alone, so the answer is kept per table, for
// tables of this image only; any other object is cast every time.
// The tables are kept in a small open-addressed set: tables sit at addresses
// that any change to the program moves, so a slot chosen from a few address
// bits alone would let two classes of one load evict each other by chance.
// A table that finds no free slot within a few steps is simply cast.
IZrbPersist* BodyRoutinesOf(IPersistStream* o) {
    struct Entry {
        const void* table = nullptr;
        std::ptrdiff_t offset = 0;
        bool has = false;
    };
    constexpr std::size_t kEntries = 64;
    constexpr std::size_t kProbes = 8;
    static_assert((kEntries & (kEntries - 1)) == 0);
    thread_local std::array<Entry, kEntries> cache{};

    const void* table = nullptr;
    std::memcpy(&table, static_cast<const void*>(o), sizeof table);
    Entry* free = nullptr;
    if (table) {
        // Fibonacci hashing: the top bits of the product depend on every
        // bit of the address.
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table));
        std::size_t slot = static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> 58);
        for (std::size_t probe = 0; probe < kProbes; ++probe, slot = (slot + 1) & (kEntries - 1)) {
            Entry& entry = cache[slot];
            if (entry.table == table) {
                if (!entry.has)
                    return nullptr;
                return reinterpret_cast<IZrbPersist*>(reinterpret_cast<char*>(o) + entry.offset);
            }
            if (!entry.table) {
                free = &entry;
                break;
            }
        }
    }
    IZrbPersist* body = dynamic_cast<IZrbPersist*>(o);
    if (free && OwnImage().Holds(table)) {
        free->table = table;
        free->has = body != nullptr;
        free->offset = body ? reinterpret_cast<char*>(body) - reinterpret_cast<char*>(o) : 0;
    }
    return body;
}

}  // namespace

CPersistDDX::CPersistDDX(IStream* stream, BOOL writing, BOOL clearDirty)
    : m_stream(stream), m_sizeStream(nullptr), m_writing(writing), m_clearDirty(clearDirty) {
    // A nested chunk's exchange is made for every object of a load: the
    // exact file stream needs neither the count's two virtual calls nor a
    // second look at its class for the held file.
    if (CFileStream* file = CFileStream::ExactlyOf(m_stream)) {
        if (!m_writing)
            m_held = file->GetHeldFile();
    } else if (m_stream) {
        m_stream->AddRef();
        m_counted = true;
    }
}

CPersistDDX::CPersistDDX(CNullWriteStream* sizeStream, BOOL writing, BOOL clearDirty)
    : m_stream(sizeStream), m_sizeStream(sizeStream), m_writing(writing), m_clearDirty(clearDirty) {
    if (m_stream) {
        m_stream->AddRef();
        m_counted = true;
    }
}

CPersistDDX::~CPersistDDX() {
    if (m_counted)
        m_stream->Release();
}

// The same copy the stream's Read makes of bytes its file holds; anything
// else goes through the stream, out of line so that the common path stays
// a few instructions.
inline HRESULT CPersistDDX::ReadField(void* p, ULONG cb) {
    if (m_held && m_held->ReadHeld(p, cb))
        return S_OK;
    return ReadThroughStream(p, cb);
}

HRESULT CPersistDDX::ReadThroughStream(void* p, ULONG cb) {
    return ReadExact(m_stream, p, cb);
}

HRESULT CPersistDDX::ExchangeBytes(std::uint32_t n, void* p) {
    // A held file is only noted for a load over a stream: the checks below
    // would all pass.
    if (m_held && p && m_held->ReadHeld(p, n))
        return S_OK;
    if (!m_stream)
        return E_FAIL;
    if (!p)
        return E_POINTER;
    return m_writing ? WriteExact(m_stream, p, n) : ReadField(p, n);
}

HRESULT CPersistDDX::ExchangeString(CString* s) {
    if (!m_stream)
        return E_FAIL;
    if (m_writing) {
        std::uint32_t count = 0;
        if (!s)
            return WriteExact(m_stream, &count, sizeof count);
        // The text ends at its first NUL, as the stored form cannot carry one.
        std::u16string_view text(s->GetString());
        std::string ansi;
        try {
            ansi = platform::text::toAnsi(text);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (ansi.size() >= 0x7FFFFFFFu)
            return E_INVALIDARG;
        count = static_cast<std::uint32_t>(ansi.size() + 1);
        HRESULT hr = WriteExact(m_stream, &count, sizeof count);
        if (FAILED(hr))
            return hr;
        return WriteExact(m_stream, ansi.c_str(), count);  // the NUL included
    }

    if (!s)
        return E_POINTER;
    std::int32_t count = 0;
    HRESULT hr = ReadField(&count, sizeof count);
    if (FAILED(hr))
        return hr;
    if (count <= 0) {
        s->Empty();
        return S_OK;
    }
    // A text that fits the stack buffer needs no size check first: a short
    // read fails the same way. Only a longer count, which would allocate,
    // is held against the bytes the stream has left.
    if (static_cast<std::size_t>(count) > kStackTextBytes) {
        hr = CheckAvailable(m_stream, static_cast<std::uint64_t>(count));
        if (FAILED(hr))
            return hr;
    }

    std::array<char, kStackTextBytes> small;
    std::string large;
    char* buffer = small.data();
    if (static_cast<std::size_t>(count) > small.size()) {
        try {
            large.resize(static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        buffer = large.data();
    }
    hr = ReadField(buffer, static_cast<ULONG>(count));
    if (FAILED(hr))
        return hr;
    const std::size_t used = ::strnlen(buffer, static_cast<std::size_t>(count));
    try {
        *s = CString(platform::text::fromAnsi(std::string_view(buffer, used)));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CPersistDDX::ExchangeWideString(WCHAR** p) {
    if (!m_stream)
        return E_FAIL;
    if (!p)
        return E_POINTER;
    if (m_writing) {
        const std::size_t units = *p ? std::char_traits<char16_t>::length(*p) : 0;
        if (units > 0x7FFFFFFFu)
            return E_INVALIDARG;
        const std::uint32_t n = static_cast<std::uint32_t>(units * 2);
        HRESULT hr = WriteExact(m_stream, &n, sizeof n);
        if (FAILED(hr) || n == 0)
            return hr;
        return WriteExact(m_stream, *p, n);
    }

    std::uint32_t n = 0;
    HRESULT hr = ReadExact(m_stream, &n, sizeof n);
    if (FAILED(hr))
        return hr;
    if (n % 2 != 0)
        return STG_E_INVALIDHEADER;
    hr = CheckAvailable(m_stream, n);
    if (FAILED(hr))
        return hr;
    auto* text = static_cast<WCHAR*>(CoTaskMemAlloc(std::size_t{n} + sizeof(WCHAR)));
    if (!text)
        return E_OUTOFMEMORY;
    hr = ReadExact(m_stream, text, n);
    if (FAILED(hr)) {
        CoTaskMemFree(text);
        return hr;
    }
    text[n / 2] = 0;
    *p = text;
    return S_OK;
}

HRESULT CPersistDDX::ExchangeBool(BOOL* p) {
    if (m_held && p) {
        if (const std::uint8_t* b = m_held->TakeHeld(1)) {
            *p = *b;
            return S_OK;
        }
    }
    if (!m_stream)
        return E_FAIL;
    if (!p)
        return E_POINTER;
    std::uint8_t b = *p ? 1 : 0;
    if (m_writing)
        return WriteExact(m_stream, &b, 1);
    const HRESULT hr = ReadField(&b, 1);
    if (FAILED(hr))
        return hr;
    *p = b;
    return S_OK;
}

HRESULT CPersistDDX::ExchangeObject(IPersistStream* o) {
    if (!m_stream)
        return E_FAIL;
    if (!o)
        return E_POINTER;
    IZrbPersist* body = BodyRoutinesOf(o);
    if (body) {
        const HRESULT hr = body->BeforeExchange(this);
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = m_writing ? o->Save(m_stream, m_clearDirty) : o->Load(m_stream);
    if (SUCCEEDED(hr) && body) {
        const HRESULT after = body->AfterExchange(this);
        if (FAILED(after))
            return after;
    }
    return hr;
}
