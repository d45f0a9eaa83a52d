/*
 * Converts single variants to a tagged run of bytes and back. AppendArchiveVariant picks the
 * layout by type and writes it through put; ReadArchiveVariant reads the type first and then the
 * value through readExact, directly or by way of get. The byte count in left ties a series of
 * reads together: BytesLeftInStream can supply its first value, and it must be passed on unchanged
 * from one value to the next.
 */
#include "ui/framework/dialogs/variant_archive.h"

#include <cstring>
#include <string>

namespace vexil_dialogs {
namespace {

template <class T>
void put(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // the build is little-endian x86-64
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Succeeds just when the full size was read, and only then lowers left. After a failed or short
// read the stream may already have moved, so left no longer matches it and reading cannot go on
// from there.
bool readExact(IStream* stream, std::uint64_t& left, void* into, std::uint64_t size) {
    if (size > left) return false;
    if (size == 0) return true;
    ULONG got = 0;
    if (FAILED(stream->Read(into, static_cast<ULONG>(size), &got)) || got != size) return false;
    left -= size;
    return true;
}

template <class T>
bool get(IStream* stream, std::uint64_t& left, T& value) {
    return readExact(stream, left, &value, sizeof(T));
}

}  // namespace

bool AppendArchiveVariant(std::vector<std::uint8_t>& out, const VARIANT& value) {
    switch (value.vt) {
    case VT_EMPTY:
        put<std::uint16_t>(out, VT_EMPTY);
        return true;
    case VT_BOOL:
        put<std::uint16_t>(out, VT_BOOL);
        put<std::int16_t>(out, value.boolVal);
        return true;
    case VT_I4:
        put<std::uint16_t>(out, VT_I4);
        put<std::int32_t>(out, value.lVal);
        return true;
    case VT_R4:
        put<std::uint16_t>(out, VT_R4);
        put<float>(out, value.fltVal);
        return true;
    case VT_R8:
        put<std::uint16_t>(out, VT_R8);
        put<double>(out, value.dblVal);
        return true;
    // A null string has length 0 and is saved as an empty one. A text of two units takes 2 + 4 + 4
    // = 10 bytes.
    case VT_BSTR: {
        const std::uint32_t n = SysStringLen(value.bstrVal);
        put<std::uint16_t>(out, VT_BSTR);
        put<std::uint32_t>(out, n);
        for (std::uint32_t i = 0; i < n; ++i) put<std::uint16_t>(out, static_cast<std::uint16_t>(value.bstrVal[i]));
        return true;
    }
    default:
        return false;
    }
}

bool ReadArchiveVariant(IStream* stream, std::uint64_t& left, VARIANT* out) {
    // Frees what out held, so the caller must pass an initialised variant; the cases below set its
    // type only after a complete read.
    VariantClear(out);
    if (!stream) return false;
    std::uint16_t type = 0;
    if (!get(stream, left, type)) return false;
    switch (type) {
    case VT_EMPTY:
        return true;
    case VT_BOOL: {
        std::int16_t v = 0;
        if (!get(stream, left, v)) return false;
        out->vt = VT_BOOL;
        out->boolVal = v;
        return true;
    }
    case VT_I4: {
        std::int32_t v = 0;
        if (!get(stream, left, v)) return false;
        out->vt = VT_I4;
        out->lVal = v;
        return true;
    }
    case VT_R4: {
        float v = 0;
        if (!get(stream, left, v)) return false;
        out->vt = VT_R4;
        out->fltVal = v;
        return true;
    }
    case VT_R8: {
        double v = 0;
        if (!get(stream, left, v)) return false;
        out->vt = VT_R8;
        out->dblVal = v;
        return true;
    }
    case VT_BSTR: {
        std::uint32_t n = 0;
        if (!get(stream, left, n)) return false;
        // The count is checked against what is left before anything is allocated.
        if (std::uint64_t(n) * 2 > left) return false;
        std::u16string units(n, u'\0');
        if (!readExact(stream, left, units.data(), std::uint64_t(n) * 2)) return false;
        // Copies the units into a string that out then owns; the caller releases it with
        // VariantClear.
        BSTR text = SysAllocStringLen(units.data(), n);
        if (!text && n) return false;
        out->vt = VT_BSTR;
        out->bstrVal = text;
        return true;
    }
    default:
        return false;
    }
}

std::uint64_t BytesLeftInStream(IStream* stream) {
    if (!stream) return 0;
    LARGE_INTEGER zero{};
    ULARGE_INTEGER pos{};
    // A move by zero from the current place reports the position and leaves it as it was.
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &pos))) return 0;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return 0;
    // A position past the end gives 0 instead of wrapping round: size 10 and position 12 leave
    // nothing.
    return stat.cbSize.QuadPart > pos.QuadPart ? stat.cbSize.QuadPart - pos.QuadPart : 0;
}

}  // namespace vexil_dialogs
