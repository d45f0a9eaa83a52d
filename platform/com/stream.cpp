/*
 * Does the position arithmetic, copying and Stat filling that stream classes need, keeping no
 * state between calls. The copy moves data through one heap buffer, using only the source's Read
 * and the destination's Write, so each stream advances its own position. A refused seek leaves the
 * caller's output untouched.
 */
#include "platform/com/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/com/stream_support.h"
#include "platform/com/task_mem.h"

namespace platform::com::stream_support {
namespace {

constexpr std::uint64_t kCopyChunk = 64 * 1024;

}  // namespace

bool seekTarget(std::uint64_t pos, std::uint64_t size, std::int64_t move, DWORD origin,
                std::uint64_t* out) {
    std::uint64_t base;
    switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = pos;
            break;
        case STREAM_SEEK_END:
            base = size;
            break;
        default:
            return false;
    }
    if (move < 0) {
        // Unsigned subtraction gives the distance even for the smallest int64, whose signed
        // negation would overflow. From base 10, a move of -3 gives 7 and -11 is refused.
        const std::uint64_t back = std::uint64_t(0) - static_cast<std::uint64_t>(move);
        if (back > base)
            return false;
        *out = base - back;
    } else {
        const auto fwd = static_cast<std::uint64_t>(move);
        // Compares with the room left, since the sum itself could wrap round to a small position.
        if (fwd > std::numeric_limits<std::uint64_t>::max() - base)
            return false;
        *out = base + fwd;
    }
    return true;
}

HRESULT copyStream(IStream* from, IStream* to, std::uint64_t cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) {
    std::uint64_t totalRead = 0, totalWritten = 0;
    HRESULT hr = S_OK;
    std::vector<std::uint8_t> buf;
    try {
        buf.resize(static_cast<std::size_t>(std::min(cb, kCopyChunk)));
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    while (totalRead < cb) {
        // For cb 150000 the requests are 65536, 65536 and 18928 bytes.
        const auto want = static_cast<ULONG>(std::min<std::uint64_t>(cb - totalRead, buf.size()));
        ULONG got = 0;
        hr = from->Read(buf.data(), want, &got);
        if (FAILED(hr))
            break;
        totalRead += got;
        if (got == 0)
            break;
        ULONG put = 0;
        hr = to->Write(buf.data(), got, &put);
        // Added before the status is tested, so bytes stored by a failing Write still reach the
        // caller's count.
        totalWritten += put;
        if (FAILED(hr))
            break;
        if (put < got) {
            hr = STG_E_MEDIUMFULL;
            break;
        }
        // A short read counts as the end of the source, but only after its bytes have been
        // written.
        if (got < want)
            break;
    }
    if (pcbRead)
        pcbRead->QuadPart = totalRead;
    if (pcbWritten)
        pcbWritten->QuadPart = totalWritten;
    return FAILED(hr) ? hr : S_OK;
}

HRESULT fillStat(STATSTG* st, DWORD flags, std::uint64_t size, DWORD mode,
                 const std::u16string* name) {
    *st = STATSTG{};
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = size;
    st->grfMode = mode;
    if (name && !(flags & STATFLAG_NONAME)) {
        auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((name->size() + 1) * sizeof(OLECHAR)));
        // The record is already filled here except for the name, which is still null.
        if (!copy)
            return STG_E_INSUFFICIENTMEMORY;
        std::memcpy(copy, name->data(), name->size() * sizeof(OLECHAR));
        copy[name->size()] = 0;
        st->pwcsName = copy;
    }
    return S_OK;
}

}  // namespace platform::com::stream_support
