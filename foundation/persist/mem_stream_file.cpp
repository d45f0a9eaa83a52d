/*
 * Keeps the file as one byte vector plus a position that all calls share. Seek may leave the
 * position past the end without growing the vector; a later Read there yields no bytes, and a
 * later non-empty Write fills the gap.
 */
#include "foundation/persist/mem_stream_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

CStreamFile::Status CMemStreamFile::Read(void* pv, std::uint32_t cb, std::uint32_t* got) {
    *got = 0;
    // A position past the end must stop here, or the unsigned subtraction below would wrap to a
    // huge count.
    if (m_position >= m_bytes.size())
        return Status::kOk;
    const std::uint64_t left = m_bytes.size() - m_position;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(cb, left));
    if (n)
        std::memcpy(pv, m_bytes.data() + m_position, n);
    m_position += n;
    *got = n;
    return Status::kOk;
}

CStreamFile::Status CMemStreamFile::Write(const void* pv, std::uint32_t cb, std::uint32_t* put) {
    *put = 0;
    if (cb == 0)
        return Status::kOk;
    const std::uint64_t end = m_position + cb;
    // Keeps resize below the length at which it throws std::length_error, which the handler below
    // does not catch.
    if (end > std::numeric_limits<std::size_t>::max() / 2)
        return Status::kDiskFull;
    try {
        if (end > m_bytes.size())
            m_bytes.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
        return Status::kDiskFull;
    }
    std::memcpy(m_bytes.data() + m_position, pv, cb);
    m_position = end;
    *put = cb;
    return Status::kOk;
}

CStreamFile::Status CMemStreamFile::Seek(std::int64_t offset, int origin, std::uint64_t* newPosition) {
    std::int64_t base = 0;
    if (origin == SEEK_CUR)
        base = static_cast<std::int64_t>(m_position);
    else if (origin == SEEK_END)
        base = static_cast<std::int64_t>(m_bytes.size());
    else if (origin != SEEK_SET)
        return Status::kError;
    // The base is never negative, so only a positive offset can overflow; a refused move leaves
    // the position alone.
    if ((offset < 0 && base + offset < 0) ||
        (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset))
        return Status::kError;
    m_position = static_cast<std::uint64_t>(base + offset);
    *newPosition = m_position;
    return Status::kOk;
}

CStreamFile::Status CMemStreamFile::GetLength(std::uint64_t* length) {
    *length = m_bytes.size();
    return Status::kOk;
}
