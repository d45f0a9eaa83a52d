/*
 * Converts the piano roll's window state to and from its binary stream. ReadPianoRollState resets
 * the result and picks a layout reader by GUID; each reader moves the stored bytes to their places
 * in the current record and sets defaults for fields its layout lacks. WritePianoRollState
 * produces only the newest layout, so its order of writes must match the order of reads in
 * ReadLayoutA. A negative result from BytesLeftIn is taken as an unknown length, and then only a
 * short read stops the parse.
 */
#include "ui/views/midi/pr_state.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/persist/legacy_file.h"
#include "platform/system/text.h"

namespace {

constexpr std::uint32_t kLayoutVersion = 3;
// A block version above 1 tells the reader that the recent list follows the names.
constexpr std::uint32_t kBlockVersion = 2;
// In bytes, and shared by reader and writer, so that a string written here is also accepted here.
constexpr std::int64_t kMaxString = 65534;

// A short read counts as failure; zero bytes succeed without touching the file.
bool ReadBytes(CFile& file, void* out, std::uint32_t n) {
    return n == 0 || file.Read(out, n) == n;
}

// Skips n bytes, refusing to move past the end.
bool Skip(CFile& file, std::int64_t n) {
    const std::int64_t left = BytesLeftIn(file);
    if (n < 0 || (left >= 0 && n > left))
        return false;
    // Reads in pieces of at most 4096 bytes instead of seeking, so a cut stream is noticed.
    // Skipping 10000 bytes takes steps of 4096, 4096 and 1808.
    std::vector<std::uint8_t> sink(static_cast<std::size_t>(std::min<std::int64_t>(n, 4096)));
    while (n > 0) {
        const auto step = static_cast<std::uint32_t>(std::min<std::int64_t>(n, 4096));
        if (!ReadBytes(file, sink.data(), step))
            return false;
        n -= step;
    }
    return true;
}

// The form is a 32-bit byte count and then ANSI text without a terminator. The count is checked
// before the buffer is allocated.
bool ReadBlockString(CFile& file, CString& out) {
    std::int32_t n = 0;
    if (!ReadI32(file, n) || n < 0 || n > kMaxString)
        return false;
    const std::int64_t left = BytesLeftIn(file);
    if (left >= 0 && n > left)
        return false;
    std::string text(static_cast<std::size_t>(n), '\0');
    if (!ReadBytes(file, text.data(), static_cast<std::uint32_t>(n)))
        return false;
    out = CString(platform::text::fromAnsi(text).c_str());
    return true;
}

bool WriteBlockString(CFile& file, const CString& s) {
    // Converted first, because the limit and the stored count apply to ANSI bytes, not to UTF-16
    // units.
    std::string text = platform::text::toAnsi(std::u16string_view(s.GetString()));
    // A text the reader would refuse is stored empty.
    if (static_cast<std::int64_t>(text.size()) > kMaxString)
        text.clear();
    return WriteI32(file, static_cast<std::int32_t>(text.size())) &&
           (text.empty() ||
            SUCCEEDED(file.Write(text.data(), static_cast<std::uint32_t>(text.size()))));
}

// Reads count positions, refusing a count the stream cannot hold.
bool ReadPositions(CFile& file, std::int64_t count, std::vector<std::int32_t>& out) {
    const std::int64_t left = BytesLeftIn(file);
    // The product is 64-bit, so a large 32-bit count cannot wrap round and pass the test.
    if (count < 0 || (left >= 0 && count * 4 > left))
        return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        std::int32_t p = 0;
        if (!ReadI32(file, p))
            return false;
        out.push_back(p);
    }
    return true;
}

// Copies the bytes because the offset into a byte array need not be aligned for a 32-bit read. The
// caller keeps offset + 4 inside the body.
std::int32_t BodyWord(const std::uint8_t* body, int offset) {
    std::int32_t v = 0;
    std::memcpy(&v, body + offset, 4);
    return v;
}

// Used by layouts B to E. The label column scales with the font: an average width of 7 gives 112.
void OlderDefaults(CPianoRollStateRecord& r, int avg) {
    r.Set(pr_state::kDrumZoom, 12);
    r.Set(pr_state::kLabelColumnWidth, 16 * avg);
    r.Set(pr_state::kPianoRollRowHeight, 100);
}

bool ReadLayoutA(CFile& file, int avg, CPianoRollState& out) {
    std::int32_t size = 0, version = 0;
    if (!ReadI32(file, size) || !ReadI32(file, version))
        return false;
    // Read as unsigned, so a stored -1 becomes 4294967295 and is refused when the length is known.
    const auto stated = static_cast<std::int64_t>(static_cast<std::uint32_t>(size));
    const std::int64_t left = BytesLeftIn(file);
    if (left >= 0 && stated > left)
        return false;
    // Takes what fits and skips the rest: a stated 240 reads 200 bytes and skips 40. With a stated
    // 160 the last 40 bytes keep their fresh values, among them the grid of 960 ticks.
    const auto inRecord =
        static_cast<std::uint32_t>(std::min<std::int64_t>(stated, CPianoRollStateRecord::kSize));
    if (!ReadBytes(file, out.record.Data(), inRecord) || !Skip(file, stated - inRecord))
        return false;
    // The number of positions comes from the record just read; a record too short to reach that
    // field leaves it at 0.
    if (!ReadPositions(file, out.record.Get(pr_state::kTrackCount), out.positions))
        return false;
    const auto v = static_cast<std::uint32_t>(version);
    if (v >= 2) {
        std::int32_t block = 0;
        CPianoRollPatternBlock& p = out.pattern;
        if (!ReadI32(file, block) || !ReadI32(file, p.brushValue) ||
            !ReadI32(file, p.valueSource) || !ReadI32(file, p.secondOption) ||
            !ReadI32(file, p.builtIn) || !ReadBlockString(file, p.fileTitle) ||
            !ReadBlockString(file, p.patternName))
            return false;
        out.hasPatternBlock = true;
        if (static_cast<std::uint32_t>(block) > 1) {
            out.recent = std::make_unique<CRecentPatternList>(10);
            if (!out.recent->Read(file))
                return false;
        }
    }
    // Runs after the record is read, so these values replace whatever it held there. The drum zoom
    // is 2 here, not the 12 of OlderDefaults.
    if (v < 3) {
        out.record.Set(pr_state::kDrumZoom, 2);
        out.record.Set(pr_state::kDrumTopRow, 0);
        out.record.Set(pr_state::kLabelColumnWidth, 16 * avg);
        out.record.Set(pr_state::kPianoRollRowHeight, 100);
    }
    return true;
}

bool ReadLayoutB(CFile& file, std::uint32_t size, int avg, CPianoRollState& out) {
    std::uint8_t body[128];
    if (!ReadBytes(file, body, sizeof body))
        return false;
    // The count is the last word of the 128-byte body and must agree with the stored size: three
    // tracks need 128 + 12 = 140.
    const std::int32_t count = BodyWord(body, 0x7C);
    if (count < 0 || std::int64_t{size} != 128 + 4 * std::int64_t{count})
        return false;
    // Offsets match the current record up to and including the track list width at 0x70, so one
    // copy of 0x74 bytes carries them all.
    std::memcpy(out.record.Data(), body, 0x74);
    out.record.Set(pr_state::kTrackCount, count);
    OlderDefaults(out.record, avg);
    return ReadPositions(file, count, out.positions);
}

bool ReadLayoutC(CFile& file, std::uint32_t size, int avg, CPianoRollState& out) {
    std::uint8_t body[116];
    if (!ReadBytes(file, body, sizeof body))
        return false;
    const std::int32_t count = BodyWord(body, 0x70);
    if (count < 0 || std::int64_t{size} != 116 + 4 * std::int64_t{count})
        return false;
    if (!ReadPositions(file, count, out.positions))
        return false;
    std::uint8_t* r = out.record.Data();
    std::memcpy(r, body, 0x4C);
    // This layout lacks the three snap words at 0x4C to 0x57, so whatever follows them moves up by
    // 12 bytes: body 0x4C lands at 0x58 and body 0x64 at 0x70. The missing words are zeroed below.
    std::memcpy(r + 0x58, body + 0x4C, 0x24);
    out.record.Set(pr_state::kTrackCount, count);
    out.record.Set(pr_state::kSnapMode, 0);
    out.record.Set(pr_state::kSnapValue0, 0);
    out.record.Set(pr_state::kSnapValue1, 0);
    OlderDefaults(out.record, avg);
    return true;
}

// Layouts D (100 bytes) and E (96 bytes): one track position inside the body.
bool ReadLayoutDE(CFile& file, bool d, int avg, CPianoRollState& out) {
    std::uint8_t body[100];
    const std::uint32_t n = d ? 100 : 96;
    if (!ReadBytes(file, body, n))
        return false;
    std::uint8_t* r = out.record.Data();
    std::memcpy(r, body, 0x2C);
    // The body holds its single track position at 0x2C, so the fields after it sit 4 bytes later
    // than in the record: body 0x30 goes to 0x2C.
    std::memcpy(r + 0x2C, body + 0x30, 0x20);
    // These 16 bytes are the three controller words and the tool.
    std::memcpy(r + 0x58, body + 0x50, 0x10);
    // Only layout D has this word. For E just 96 bytes were read, so the end of body is unset and
    // must not be used.
    out.record.Set(pr_state::kAbsoluteSnap, d ? BodyWord(body, 0x60) : 0);
    out.record.Set(pr_state::kGridColumnWidth, 0);
    out.record.Set(pr_state::kTrackListWidth, 0);
    out.record.Set(pr_state::kSnapMode, 0);
    out.record.Set(pr_state::kSnapValue0, 0);
    out.record.Set(pr_state::kSnapValue1, 0);
    // Must match the one entry put in positions below.
    out.record.Set(pr_state::kTrackCount, 1);
    OlderDefaults(out.record, avg);
    out.positions = {BodyWord(body, 0x2C)};
    return true;
}

}  // namespace

CPianoRollStateRecord::CPianoRollStateRecord() {
    Set(pr_state::kGridTicks, 960);
}

// The last valid offset is 196; outside the record the result is 0. Building the word from bytes
// makes it independent of alignment and host byte order.
std::int32_t CPianoRollStateRecord::Get(int offset) const {
    if (offset < 0 || offset + 4 > kSize)
        return 0;
    const std::uint8_t* b = m_bytes.data() + offset;
    return static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) |
                                     (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
}

// Lowest byte first: 960 is stored as C0 03 00 00. An offset outside the record changes nothing.
void CPianoRollStateRecord::Set(int offset, std::int32_t value) {
    if (offset < 0 || offset + 4 > kSize)
        return;
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        m_bytes[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

// The caller must have set the record's track count to the size of positions. It is not checked
// here, and the reader relies on it to find where the pattern block starts.
bool WritePianoRollState(CFile& file, const CPianoRollState& state, CRecentPatternList& recent) {
    if (!WriteI32(file, CPianoRollStateRecord::kSize) ||
        !WriteI32(file, static_cast<std::int32_t>(kLayoutVersion)) ||
        FAILED(file.Write(state.record.Data(), CPianoRollStateRecord::kSize)))
        return false;
    for (std::int32_t p : state.positions) {
        if (!WriteI32(file, p))
            return false;
    }
    const CPianoRollPatternBlock& p = state.pattern;
    // The block is written whatever hasPatternBlock says, and the list comes from the recent
    // argument, not from state.recent.
    return WriteI32(file, static_cast<std::int32_t>(kBlockVersion)) &&
           WriteI32(file, p.brushValue) && WriteI32(file, p.valueSource) &&
           WriteI32(file, p.secondOption) && WriteI32(file, p.builtIn) &&
           WriteBlockString(file, p.fileTitle) && WriteBlockString(file, p.patternName) &&
           recent.Write(file);
}

bool ReadPianoRollState(CFile& file, const GUID& guid, std::uint32_t size,
                        std::int32_t currentZoom, int avgCharWidth, CPianoRollState& out) {
    // Clears a reused object, so tracks or patterns of an earlier read cannot linger.
    out = CPianoRollState{};
    // Set before the readers run: layouts B to E copy their own bytes over it, and layout A does
    // so when its record reaches this field.
    out.record.Set(pr_state::kTimeZoom, currentZoom);
    if (guid == kPianoRollStateGuidA)
        return ReadLayoutA(file, avgCharWidth, out);
    if (guid == kPianoRollStateGuidB)
        return ReadLayoutB(file, size, avgCharWidth, out);
    if (guid == kPianoRollStateGuidC)
        return ReadLayoutC(file, size, avgCharWidth, out);
    if (guid == kPianoRollStateGuidD)
        return ReadLayoutDE(file, true, avgCharWidth, out);
    if (guid == kPianoRollStateGuidE)
        return ReadLayoutDE(file, false, avgCharWidth, out);
    return false;
}
