// The small records that open a stream's stored data: a time record (a
// revision word, then the 64-bit tagged time value) and the stream base
// record (revision, offset, start and length as time records, GUID, index
// word and a short ANSI name). Plain values over an IStream; any thread that
// owns the stream.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/stream.h"

namespace stream_records {

// The revisions this program writes and the highest it reads.
inline constexpr std::uint32_t kTimeRecordRevision = 1;
inline constexpr std::uint32_t kStreamRecordRevision = 1;
inline constexpr std::uint32_t kShapeRecordRevision = 1;
// The longest name a stream base record keeps, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

struct TimeRecord {
    // False when the stored revision was 0: no value followed.
    bool hasValue = false;
    std::uint64_t value = 0;
};

struct StreamBaseRecord {
    bool hasBody = false;  // false when the stored revision was 0
    TimeRecord offset;
    TimeRecord start;
    TimeRecord length;
    GUID guid{};
    std::uint32_t index = 0;
    std::string name;  // ANSI bytes; cut to kMaxNameBytes on writing
};

// Writes the record; the first failing write's result.
HRESULT WriteTimeRecord(IStream* stream, std::uint64_t value);
// E_FAIL for a short read or a revision above the program's; *out is
// changed only on success.
HRESULT ReadTimeRecord(IStream* stream, TimeRecord* out);

HRESULT WriteStreamBaseRecord(IStream* stream, const StreamBaseRecord& record);
HRESULT ReadStreamBaseRecord(IStream* stream, StreamBaseRecord* out);

// The most time records ReadStreamHead takes after the base record.
inline constexpr int kMaxHeadTimes = 4;
// A stream base record and the `count` time records after it, read with two
// reads of the stream instead of one for each field, as long as all of them
// are stored whole in the revisions this program writes. S_OK when read;
// S_FALSE, with the stream put back where it was and nothing written, when
// they are not (an older revision, a stream that ends early): the caller then
// reads them one record at a time and meets whatever is there. E_POINTER for
// missing pointers or a count outside 0..kMaxHeadTimes; a failing read or
// seek passes its error on.
HRESULT ReadStreamHead(IStream* stream, StreamBaseRecord* base, TimeRecord* times, int count);

// A shape as work files of later revisions keep it: two time records, two
// values (kept within 0..1: NaN and negatives give 0, above 1 gives 1), the
// curve kind and flags.
struct ShapeRecord {
    bool hasBody = false;  // false when the stored revision was 0
    TimeRecord start;
    TimeRecord duration;
    double startValue = 0.0;
    double endValue = 0.0;
    std::uint32_t curve = 0;
    std::uint32_t flags = 0;
};
// E_FAIL for a short read or a revision above the program's (before
// anything is read further); *out is changed only on success.
HRESULT ReadShapeRecord(IStream* stream, ShapeRecord* out);

}  // namespace stream_records
