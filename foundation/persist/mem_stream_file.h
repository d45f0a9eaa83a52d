// CMemStreamFile: a file held in memory, for data that never was on disk
// (clipboard and drag-and-drop contents) and for readers that are handed
// bytes. Reads, writes, positions and measures like the disk file; writing
// past the end grows it (a gap reads as zeros). One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/persist/stream_file.h"

class CMemStreamFile : public CStreamFile {
public:
    CMemStreamFile() = default;
    explicit CMemStreamFile(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    Status Read(void* pv, std::uint32_t cb, std::uint32_t* got) override;
    Status Write(const void* pv, std::uint32_t cb, std::uint32_t* put) override;
    Status Seek(std::int64_t offset, int origin, std::uint64_t* newPosition) override;
    Status GetLength(std::uint64_t* length) override;
    Status Flush() override { return Status::kOk; }

    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};
