// Little-endian field writer and reader for the MIDI connections' stored
// records. The reader keeps going after a short read, leaving the missing
// bytes zero and marking the caller's file result, so that a damaged record
// is read as far as it goes; it can also tell whether a length read from the
// file fits in what is left before anything that size is allocated.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/com/guid.h"
#include "platform/com/stream.h"
#include "platform/com/types.h"

namespace midi_record {

// The file result a short or damaged record leaves for the loader.
constexpr std::int32_t kShortRead = 4;

// Record bytes, little-endian.
class RecordWriter {
public:
    void U16(std::uint16_t v) { Put(v, 2); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void I32(std::int32_t v) { Put(static_cast<std::uint32_t>(v), 4); }
    void F64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Put(bits, 8);
    }
    void Guid(const GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        m_bytes.insert(m_bytes.end(), g.Data4, g.Data4 + 8);
    }
    void Bytes(const std::uint8_t* p, std::uint32_t n) {
        U32(n);
        if (n)
            m_bytes.insert(m_bytes.end(), p, p + n);
    }
    void Text(const WCHAR* text) {
        std::uint32_t n = 0;
        while (text && text[n])
            ++n;
        U32(n);
        for (std::uint32_t i = 0; i < n; ++i)
            U16(static_cast<std::uint16_t>(text[i]));
    }
    const std::vector<std::uint8_t>& Data() const { return m_bytes; }

private:
    void Put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> m_bytes;
};

// Reads record fields; a short read marks the caller's file result and
// leaves the missing bytes zero, so that reading can go on.
class RecordReader {
public:
    RecordReader(CFile* file, std::int32_t* result) : m_file(file), m_result(result) {}

    void Raw(void* out, std::uint32_t n) {
        std::memset(out, 0, n);
        if (m_file->Read(out, n) != n)
            Short();
    }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Le(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Le(4)); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    double F64() {
        const std::uint64_t bits = Le(8);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    GUID Guid() {
        GUID g{};
        g.Data1 = U32();
        g.Data2 = U16();
        g.Data3 = U16();
        Raw(g.Data4, 8);
        return g;
    }
    // Whether `bytes` more can be in the file: checked before a length read
    // from it is allocated. A stream that cannot tell its size offers nothing.
    bool Fits(std::uint64_t bytes) {
        IStream* stream = m_file->GetStream();
        STATSTG stat{};
        const std::int64_t at = m_file->Seek(0);
        if (!stream || at < 0 || FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
            return bytes == 0;
        const std::uint64_t size = stat.cbSize.QuadPart;
        return static_cast<std::uint64_t>(at) <= size && bytes <= size - at;
    }
    void Short() {
        if (m_result)
            *m_result = kShortRead;
    }

private:
    std::uint64_t Le(int n) {
        std::uint8_t b[8];
        Raw(b, static_cast<std::uint32_t>(n));
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | b[i];
        return v;
    }
    CFile* m_file;
    std::int32_t* m_result;
};

}  // namespace midi_record
