/*
 * Reads and writes small revision-stamped binary records on an IStream, with integers stored low
 * byte first whatever the machine's order. A record opens with a 32-bit revision: the readers
 * refuse a newer one than they know, and take revision 0 as a record with no body. Stream base and
 * shape records nest time records, so their fields must be read in the order they were written.
 * ReadStreamHead is a faster route over the same bytes: it takes a base record and the time
 * records after it in two reads, and puts the stream back when the data is not in the exact form
 * it handles, so that the record-by-record readers can start again from the same place.
 */
#include "files/records/stream_records.h"

#include <bit>
#include <cstring>

namespace stream_records {
namespace {

// A stream may report success after taking only part of the data, so the count is compared too and
// a short write becomes STG_E_WRITEFAULT.
HRESULT WriteAll(IStream* stream, const void* data, ULONG size) {
    ULONG written = 0;
    const HRESULT hr = stream->Write(data, size, &written);
    if (FAILED(hr))
        return hr;
    return written == size ? S_OK : STG_E_WRITEFAULT;
}

// Any failure, a short read at the end of the stream included, comes back as E_FAIL; the stream's
// own error code is not passed on.
HRESULT ReadAll(IStream* stream, void* data, ULONG size) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(data, size, &read);
    return SUCCEEDED(hr) && read == size ? S_OK : E_FAIL;
}

// Shifting out bytes keeps the stored order fixed: 0x01020304 goes out as 04 03 02 01.
HRESULT WriteU32(IStream* stream, std::uint32_t v) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return WriteAll(stream, b, 4);
}

HRESULT ReadU32(IStream* stream, std::uint32_t* v) {
    std::uint8_t b[4];
    const HRESULT hr = ReadAll(stream, b, 4);
    if (FAILED(hr))
        return hr;
    *v = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
    return S_OK;
}

}  // namespace

// Takes 12 bytes in the stream, 4 of revision and 8 of value; ReadStreamHead relies on that size.
HRESULT WriteTimeRecord(IStream* stream, std::uint64_t value) {
    if (!stream)
        return E_POINTER;
    HRESULT hr = WriteU32(stream, kTimeRecordRevision);
    if (FAILED(hr))
        return hr;
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return WriteAll(stream, b, 8);
}

HRESULT ReadTimeRecord(IStream* stream, TimeRecord* out) {
    if (!stream || !out)
        return E_POINTER;
    std::uint32_t revision = 0;
    HRESULT hr = ReadU32(stream, &revision);
    if (FAILED(hr))
        return hr;
    // The length of a newer record's body is unknown, so reading on would lose the place in the
    // stream.
    if (revision > kTimeRecordRevision)
        return E_FAIL;
    // Filled locally and copied out at the end, so a failed read leaves `*out` as it was. Revision
    // 0 succeeds with `hasValue` not set here.
    TimeRecord record;
    if (revision >= 1) {
        std::uint8_t b[8];
        if (FAILED(hr = ReadAll(stream, b, 8)))
            return hr;
        for (int i = 0; i < 8; ++i)
            record.value |= std::uint64_t{b[i]} << (8 * i);
        record.hasValue = true;
    }
    *out = record;
    return S_OK;
}

// Only the `value` of the three times is written, not `hasValue`, so a time that had no value is
// stored like one that did.
HRESULT WriteStreamBaseRecord(IStream* stream, const StreamBaseRecord& record) {
    if (!stream)
        return E_POINTER;
    HRESULT hr;
    // A longer name is cut at kMaxNameBytes bytes, not characters. The length is stored in one
    // byte, so that limit must not exceed 255.
    const std::size_t nameBytes = record.name.size() < kMaxNameBytes ? record.name.size()
                                                                    : kMaxNameBytes;
    const std::uint8_t nameLength = static_cast<std::uint8_t>(nameBytes);
    // The order here is the stored layout: a change must be matched in ReadStreamBaseRecord and in
    // the offsets of ReadStreamHead. The GUID goes out as it lies in memory, unlike the integers.
    if (FAILED(hr = WriteU32(stream, kStreamRecordRevision)) ||
        FAILED(hr = WriteTimeRecord(stream, record.offset.value)) ||
        FAILED(hr = WriteTimeRecord(stream, record.start.value)) ||
        FAILED(hr = WriteTimeRecord(stream, record.length.value)) ||
        FAILED(hr = WriteAll(stream, &record.guid, sizeof record.guid)) ||
        FAILED(hr = WriteU32(stream, record.index)) ||
        FAILED(hr = WriteAll(stream, &nameLength, 1)))
        return hr;
    if (nameBytes == 0)
        return S_OK;
    return WriteAll(stream, record.name.data(), static_cast<ULONG>(nameBytes));
}

HRESULT ReadStreamBaseRecord(IStream* stream, StreamBaseRecord* out) {
    if (!stream || !out)
        return E_POINTER;
    std::uint32_t revision = 0;
    HRESULT hr = ReadU32(stream, &revision);
    if (FAILED(hr))
        return hr;
    if (revision > kStreamRecordRevision)
        return E_FAIL;
    StreamBaseRecord record;
    if (revision >= 1) {
        std::uint8_t nameLength = 0;
        if (FAILED(hr = ReadTimeRecord(stream, &record.offset)) ||
            FAILED(hr = ReadTimeRecord(stream, &record.start)) ||
            FAILED(hr = ReadTimeRecord(stream, &record.length)) ||
            FAILED(hr = ReadAll(stream, &record.guid, sizeof record.guid)) ||
            FAILED(hr = ReadU32(stream, &record.index)) ||
            FAILED(hr = ReadAll(stream, &nameLength, 1)))
            return hr;
        // The length comes from a single byte, so a damaged file can ask for 255 bytes at most.
        record.name.resize(nameLength);
        if (nameLength != 0 && FAILED(hr = ReadAll(stream, record.name.data(), nameLength)))
            return hr;
        record.hasBody = true;
    }
    *out = std::move(record);
    return S_OK;
}

namespace {

// Little-endian words from memory, in one load where the machine's own order
// is the stored one.
template <typename Word>
inline Word LoadLittle(const std::uint8_t* b) {
    // memcpy is used because `b` may sit at any offset in a buffer, where a direct word access
    // could be misaligned.
    Word word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, b, sizeof word);
    } else {
        for (std::size_t i = 0; i < sizeof word; ++i)
            word |= static_cast<Word>(Word{b[i]} << (8 * i));
    }
    return word;
}

inline std::uint32_t LoadU32(const std::uint8_t* b) {
    return LoadLittle<std::uint32_t>(b);
}

// A time record of this program's revision at b (12 bytes); false for any
// other revision.
inline bool LoadTimeRecord(const std::uint8_t* b, TimeRecord* out) {
    if (LoadU32(b) != kTimeRecordRevision)
        return false;
    out->value = LoadLittle<std::uint64_t>(b + 4);
    out->hasValue = true;
    return true;
}

// Puts the stream back by `count` bytes it read; S_FALSE when it went back.
HRESULT Unread(IStream* stream, ULONG count) {
    if (count == 0)
        return S_FALSE;
    LARGE_INTEGER move;
    // The count is unsigned, so it is widened to a signed 64-bit value before it is negated;
    // otherwise 61 would become a huge forward move.
    move.QuadPart = -static_cast<std::int64_t>(count);
    const HRESULT hr = stream->Seek(move, STREAM_SEEK_CUR, nullptr);
    return FAILED(hr) ? hr : S_FALSE;
}

}  // namespace

// S_OK means everything was read and the stream stands after the last time record. S_FALSE means
// the stream is back where it began and the outputs are untouched. S_FALSE passes SUCCEEDED, so a
// caller has to compare with S_OK. A failure code means bad arguments or a seek back that failed,
// after which the position can't be relied on.
HRESULT ReadStreamHead(IStream* stream, StreamBaseRecord* base, TimeRecord* times, int count) {
    if (!stream || !base || (!times && count != 0) || count < 0 || count > kMaxHeadTimes)
        return E_POINTER;
    constexpr ULONG kTimeBytes = 12;
    // Revision, three time records, GUID, index and the name's length.
    constexpr ULONG kFixedBytes = 4 + 3 * kTimeBytes + 16 + 4 + 1;
    // A read that fails goes back too: the record-by-record reader then
    // meets the failure and answers for it as it always has.
    std::uint8_t fixed[kFixedBytes];
    ULONG got = 0;
    if (FAILED(stream->Read(fixed, kFixedBytes, &got)))
        return Unread(stream, got);
    StreamBaseRecord record;
    const std::uint8_t* p = fixed + 4;
    // The count is tested first so that bytes a short read never filled are not examined. Older
    // revisions also go back, since their layout may differ from the fixed one.
    if (got != kFixedBytes || LoadU32(fixed) != kStreamRecordRevision ||
        !LoadTimeRecord(p, &record.offset) || !LoadTimeRecord(p + kTimeBytes, &record.start) ||
        !LoadTimeRecord(p + 2 * kTimeBytes, &record.length))
        return Unread(stream, got);
    // `p` is now at byte 40 of the 61: the GUID takes 16 bytes, the index 4, and the name's length
    // is the last byte, `p[20]`.
    p += 3 * kTimeBytes;
    std::memcpy(&record.guid, p, sizeof record.guid);
    record.index = LoadU32(p + 16);
    const std::uint8_t nameLength = p[20];

    // Sized for the longest name plus the most time records; the check of `count` on entry keeps
    // the second part within bounds.
    std::uint8_t rest[kMaxNameBytes + kMaxHeadTimes * kTimeBytes];
    // With a 5-byte name and two times this is 5 + 24 = 29 bytes.
    const ULONG restBytes = nameLength + static_cast<ULONG>(count) * kTimeBytes;
    ULONG restGot = 0;
    bool whole = SUCCEEDED(stream->Read(rest, restBytes, &restGot)) && restGot == restBytes;
    // Times are decoded here first, so a bad second record does not leave the caller with the
    // first one already replaced.
    TimeRecord loaded[kMaxHeadTimes];
    for (int i = 0; whole && i < count; ++i)
        whole = LoadTimeRecord(rest + nameLength + i * kTimeBytes, &loaded[i]);
    // Both reads are undone together: 61 + 29 = 90 bytes in the example above.
    if (!whole)
        return Unread(stream, got + restGot);
    record.name.assign(reinterpret_cast<const char*>(rest), nameLength);
    record.hasBody = true;
    *base = std::move(record);
    for (int i = 0; i < count; ++i)
        times[i] = loaded[i];
    return S_OK;
}

namespace {

// Decodes a stored double and clamps it to 0..1, so 1.5 gives 1.0 and -0.25 gives 0.0.
double UnitValue(const std::uint8_t* b) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t{b[i]} << (8 * i);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    // Written as a negated comparison because every comparison with NaN is false; `value <= 0.0`
    // would let NaN through.
    if (!(value > 0.0))
        return 0.0;  // negative, zero or NaN
    return value > 1.0 ? 1.0 : value;
}

}  // namespace

HRESULT ReadShapeRecord(IStream* stream, ShapeRecord* out) {
    if (!stream || !out)
        return E_POINTER;
    std::uint32_t revision = 0;
    HRESULT hr = ReadU32(stream, &revision);
    if (FAILED(hr))
        return hr;
    if (revision > kShapeRecordRevision)
        return E_FAIL;
    ShapeRecord record;
    if (revision >= 1) {
        // Two 8-byte doubles, the start value and then the end value, read in one call.
        std::uint8_t values[16];
        if (FAILED(hr = ReadTimeRecord(stream, &record.start)) ||
            FAILED(hr = ReadTimeRecord(stream, &record.duration)) ||
            FAILED(hr = ReadAll(stream, values, sizeof values)) ||
            FAILED(hr = ReadU32(stream, &record.curve)) || FAILED(hr = ReadU32(stream, &record.flags)))
            return hr;
        // Out-of-range values are clamped rather than refused, while `curve` and `flags` are
        // passed on as stored.
        record.startValue = UnitValue(values);
        record.endValue = UnitValue(values + 8);
        record.hasBody = true;
    }
    *out = record;
    return S_OK;
}

}  // namespace stream_records
