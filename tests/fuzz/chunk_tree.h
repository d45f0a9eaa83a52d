// The stand-ins of the chunk-stream fuzz target and its seed corpus: a file
// in memory with the positioning rules of a real file, and a small tree of
// records that enter themselves in the table of contents. Each node stores a
// value in version 0 and its children, as nested chunks, in version 1.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/persist/file_stream.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_object.h"
#include "foundation/persist/stream_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

constexpr std::uint16_t kNodeClass = 0x0F00;
// Bounds of the stand-in records themselves, so that a hostile file cannot
// make the test build an unbounded tree.
constexpr std::uint32_t kMaxChildren = 8;
constexpr int kMaxNodes = 200;

// The file in memory, with the positioning rules of a real file.
class MemoryFile final : public CStreamFile {
public:
    explicit MemoryFile(fuzz::Image bytes = {}) : m_bytes(std::move(bytes)) {}
    const fuzz::Image& bytes() const { return m_bytes; }

    Status Read(void* pv, std::uint32_t cb, std::uint32_t* got) override {
        const std::uint64_t n =
            m_pos < m_bytes.size() ? std::min<std::uint64_t>(cb, m_bytes.size() - m_pos) : 0;
        if (n)
            std::memcpy(pv, m_bytes.data() + m_pos, n);
        m_pos += n;
        *got = static_cast<std::uint32_t>(n);
        return Status::kOk;
    }
    Status Write(const void* pv, std::uint32_t cb, std::uint32_t* put) override {
        if (m_pos + cb > m_bytes.size())
            m_bytes.resize(m_pos + cb);
        if (cb)
            std::memcpy(m_bytes.data() + m_pos, pv, cb);
        m_pos += cb;
        *put = cb;
        return Status::kOk;
    }
    Status Seek(std::int64_t offset, int origin, std::uint64_t* newPosition) override {
        std::int64_t base = origin == SEEK_SET   ? 0
                            : origin == SEEK_CUR ? static_cast<std::int64_t>(m_pos)
                                                 : static_cast<std::int64_t>(m_bytes.size());
        if (offset < 0 && -offset > base)
            return Status::kError;
        m_pos = static_cast<std::uint64_t>(base + offset);
        if (newPosition)
            *newPosition = m_pos;
        return Status::kOk;
    }
    Status GetLength(std::uint64_t* length) override {
        *length = m_bytes.size();
        return Status::kOk;
    }
    Status Flush() override { return Status::kOk; }

private:
    fuzz::Image m_bytes;
    std::uint64_t m_pos = 0;
};

class Node final : public CZrbPersistObject {
public:
    explicit Node(int* budget)
        : CZrbPersistObject(persist_ids::MakeTag(kNodeClass, 1), 0), m_budget(budget) {}
    BOOL IsExcludedFromTOC() override { return FALSE; }

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override {
        if (persist_ids::TagVersion(tag) == 0)
            return ddx->ExchangeBytes(4, &m_value);
        std::uint32_t count = static_cast<std::uint32_t>(m_children.size());
        HRESULT hr = ddx->ExchangeBytes(4, &count);
        if (FAILED(hr))
            return hr;
        if (!ddx->IsWriting()) {
            if (count > kMaxChildren || (*m_budget -= static_cast<int>(count)) < 0)
                return E_FAIL;
            m_children.clear();
            for (std::uint32_t i = 0; i < count; ++i)
                m_children.push_back(std::make_unique<Node>(m_budget));
        }
        for (auto& child : m_children)
            if (FAILED(hr = ddx->ExchangeObject(child.get())))
                return hr;
        return S_OK;
    }

    void SetValue(std::uint32_t value) { m_value = value; }
    Node& AddChild() { return *m_children.emplace_back(std::make_unique<Node>(m_budget)); }

private:
    int* m_budget;
    std::uint32_t m_value = 0;
    std::vector<std::unique_ptr<Node>> m_children;
};

// Opens the file and reads the root node; false when either is refused.
inline bool Read(MemoryFile* file, Node* root) {
    HRESULT opened = E_FAIL;
    CFileStreamTOC stream(file, FALSE, kNodeClass, &opened);
    if (FAILED(opened))
        return false;
    return SUCCEEDED(root->Load(&stream));
}

inline Image Written(Node* root) {
    MemoryFile file;
    {
        CFileStreamTOC stream(&file, TRUE, kNodeClass, nullptr);
        FUZZ_CHECK(root->Save(&stream, TRUE) == S_OK);
        FUZZ_CHECK(stream.Finish() == S_OK);
    }
    return file.bytes();
}

}  // namespace fuzz
