// Test helpers for chunk persistence: a little-endian byte builder for
// hand-written golden images, memory streams, and a small persisted record
// whose bodies are lists of u32 values and nested records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "platform/com/memory_stream.h"

namespace persist_test {

using Image = std::vector<std::uint8_t>;

class Bytes {
public:
    Bytes& u8(std::uint8_t v) { return le(v, 1); }
    Bytes& u16(std::uint16_t v) { return le(v, 2); }
    Bytes& u32(std::uint32_t v) { return le(v, 4); }
    Bytes& u64(std::uint64_t v) { return le(v, 8); }
    Bytes& f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return u64(bits);
    }
    // The 16 bytes of a GUID as it is stored (fields little-endian).
    Bytes& guid(const GUID& g) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&g);
        m_data.insert(m_data.end(), p, p + sizeof g);
        return *this;
    }
    Bytes& text(std::string_view s) {
        // Byte by byte: GCC 12 takes a range insert here for an overflow (-Wstringop-overflow).
        for (const char c : s)
            m_data.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    Bytes& append(const Image& other) {
        m_data.insert(m_data.end(), other.begin(), other.end());
        return *this;
    }
    const Image& data() const { return m_data; }
    operator const Image&() const { return m_data; }

private:
    Bytes& le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            m_data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Image m_data;
};

inline platform::com::ComPtr<IStream> MemoryStream(const Image& bytes = {}) {
    platform::com::ComPtr<IStream> s;
    EXPECT_EQ(platform::com::CreateMemoryStream(bytes, s.ReleaseAndGetAddressOf()), S_OK);
    return s;
}

inline Image StreamBytes(IStream* s) {
    Image out;
    EXPECT_EQ(platform::com::GetMemoryStreamBytes(s, &out), S_OK);
    return out;
}

inline std::uint64_t Position(IStream* s) {
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &pos), S_OK);
    return pos.QuadPart;
}

inline void Rewind(IStream* s) {
    ASSERT_EQ(s->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
}

// Sets the process-wide empty-version-chunk switch for one test and puts the
// previous value back.
class KeepEmptySwitch {
public:
    explicit KeepEmptySwitch(BOOL keep) : m_saved(GetKeepEmptyVersionChunks()) {
        SetKeepEmptyVersionChunks(keep);
    }
    ~KeepEmptySwitch() { SetKeepEmptyVersionChunks(m_saved); }

private:
    BOOL m_saved;
};

// Its body for version v is the u32 values of bodies[v]; the nested records
// follow the values in the body of the current version. On load it reads as
// many values per version as bodies holds and records them in loaded.
class TestRecord : public CZrbPersistObject {
public:
    TestRecord(std::uint16_t classId, std::uint16_t version, bool inToc = false,
               std::uint16_t lowestVersion = 0)
        : CZrbPersistObject((std::uint32_t{classId} << 16) | version, lowestVersion),
          m_inToc(inToc) {}

    std::map<std::uint16_t, std::vector<std::uint32_t>> bodies;
    std::map<std::uint16_t, std::vector<std::uint32_t>> loaded;
    std::vector<TestRecord*> children;
    std::vector<std::uint16_t> persistCalls;  // versions, in call order

    BOOL IsExcludedFromTOC() override { return m_inToc ? FALSE : TRUE; }

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override {
        const auto version = static_cast<std::uint16_t>(tag & 0xFFFF);
        persistCalls.push_back(version);
        std::vector<std::uint32_t> values = bodies[version];
        for (auto& v : values) {
            const HRESULT hr = ddx->ExchangeBytes(4, &v);
            if (FAILED(hr))
                return hr;
        }
        if (!ddx->IsWriting())
            loaded[version] = values;
        if (version == GetVersion()) {
            for (TestRecord* child : children) {
                const HRESULT hr = ddx->ExchangeObject(child);
                if (FAILED(hr))
                    return hr;
            }
        }
        return S_OK;
    }

private:
    bool m_inToc;
};

}  // namespace persist_test
