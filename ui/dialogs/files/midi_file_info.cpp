/*
 * Parses the header of a MIDI file and, for a format 1 file with two tracks, searches those tracks
 * for a loop event that comes before any note. Bytes come from an IMidiInfoBytes through Reader,
 * which keeps the file position and the error status, and through ChunkReader, which borrows a
 * Reader and adds the limit of one chunk. scanTrack reports why it stopped, and that decides
 * whether the next track is looked at. The path overload wraps a stream in FileBytes and runs the
 * same parser. Results are stored as parsing goes on, so fields may be filled even when the return
 * value is false.
 */
#include "ui/dialogs/files/midi_file_info.h"

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/system/text.h"

namespace {

enum class Status { kGood, kReadError, kNotMidi };
// How a track's scan ended.
enum class TrackEnd { kEnd, kNote, kLoop, kBroken };

// The position moves only when a read succeeds. An error stays in `status` through later good
// reads until the caller resets it, which lets ReadMidiFileInfo check once at the end.
class Reader {
public:
    explicit Reader(const IMidiInfoBytes& bytes) : m_bytes(bytes), m_size(bytes.Size()) {}

    // A read that finds fewer bytes in the file than asked is a read error.
    bool Read(void* out, std::size_t count) {
        // Seek accepts any position, so the position is compared with the size first; otherwise
        // the subtraction could wrap. With 20 bytes and position 18, a read of 4 fails because
        // only 2 are left.
        if (m_pos > m_size || count > m_size - m_pos || !m_bytes.ReadAt(m_pos, out, count)) {
            status = Status::kReadError;
            return false;
        }
        m_pos += count;
        return true;
    }
    bool U8(std::uint32_t* v) {
        std::uint8_t b = 0;
        if (!Read(&b, 1)) return false;
        *v = b;
        return true;
    }
    // Numbers are stored high byte first: 01 E0 gives 0x01E0, which is 480.
    bool U16(std::uint32_t* v) {
        std::uint8_t b[2] = {};
        if (!Read(b, 2)) return false;
        *v = static_cast<std::uint32_t>(b[0]) << 8 | b[1];
        return true;
    }
    bool ChunkHeader(char tag[4], std::uint32_t* length) {
        std::uint8_t b[8] = {};
        if (!Read(b, 8)) return false;
        std::memcpy(tag, b, 4);
        *length = static_cast<std::uint32_t>(b[4]) << 24 | static_cast<std::uint32_t>(b[5]) << 16 |
                  static_cast<std::uint32_t>(b[6]) << 8 | b[7];
        return true;
    }
    std::uint64_t Pos() const { return m_pos; }
    void Seek(std::uint64_t pos) { m_pos = pos; }

    Status status = Status::kGood;

private:
    const IMidiInfoBytes& m_bytes;
    std::uint64_t m_size;
    std::uint64_t m_pos = 0;
};

// Reads inside a chunk whose data end at `end`: a read past it ends the scan without being a
// read error of the file.
class ChunkReader {
public:
    ChunkReader(Reader& file, std::uint64_t end) : m_file(file), m_end(end) {}
    // Testing the position before subtracting keeps the unsigned difference from wrapping. A count
    // that ends exactly at the chunk's end still fits.
    bool Fits(std::uint64_t count) const { return m_file.Pos() <= m_end && count <= m_end - m_file.Pos(); }
    bool U8(std::uint32_t* v) { return Fits(1) && m_file.U8(v); }
    bool U16(std::uint32_t* v) { return Fits(2) && m_file.U16(v); }
    bool Skip(std::uint64_t count) {
        if (!Fits(count)) return false;
        m_file.Seek(m_file.Pos() + count);
        return true;
    }
    // 7 bits a byte, high bit for more; more than four bytes is not a number of this format.
    bool VarLen(std::uint32_t* v) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t b = 0;
            if (!U8(&b)) return false;
            // Each byte pushes the earlier ones up by 7 bits: 81 48 gives 1, then 1 * 128 + 72 =
            // 200.
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) {
                *v = value;
                return true;
            }
        }
        return false;
    }
    bool AtEnd() const { return m_file.Pos() >= m_end; }

private:
    Reader& m_file;
    std::uint64_t m_end;
};

inline bool tagIs(const char tag[4], const char* name) { return std::memcmp(tag, name, 4) == 0; }

// Steps through pairs of delta time and event, decoding just enough of each to find the next one.
// Fields of `info` are written only when the loop event is met.
TrackEnd scanTrack(ChunkReader& in, MidiFileInfo* info) {
    std::uint32_t running = 0;
    while (!in.AtEnd()) {
        std::uint32_t delta = 0, status = 0;
        // `status` may turn out to be a data byte that relies on the previous status; that is
        // sorted out further down.
        if (!in.VarLen(&delta) || !in.U8(&status)) return TrackEnd::kBroken;
        if (status == 0xFF) {
            std::uint32_t type = 0, length = 0;
            if (!in.U8(&type)) return TrackEnd::kBroken;
            if (type == 0x2F) {
                std::uint32_t ignored = 0;
                // The length byte is read without checking the result, as the track is over either
                // way. If the file itself stops here, the Reader still records a read error.
                in.U8(&ignored);
                return TrackEnd::kEnd;
            }
            if (!in.VarLen(&length)) return TrackEnd::kBroken;
            // The 9 bytes are the two of `id` and the seven of `b`, so a block that does not match
            // has been consumed exactly and the scan can go on at the next event.
            if (type == 0x7F && length == 9) {
                std::uint32_t id = 0, b[7] = {};
                if (!in.U16(&id)) return TrackEnd::kBroken;
                for (std::uint32_t& v : b)
                    if (!in.U8(&v)) return TrackEnd::kBroken;
                if (id == 1 && b[0] == 0x21 && b[1] == 0x10 && b[2] == 0x03) {
                    info->loopPresent = true;
                    // Two 7-bit halves, high one first: b[3] = 2 and b[4] = 5 give 2 * 128 + 5 =
                    // 261.
                    info->loopValue = static_cast<std::int32_t>((b[3] & 0x7F) * 128 + (b[4] & 0x7F));
                    info->rootPresent = b[5] != 0;
                    // Stored as read, so it can be above 11; MidiLoopRootName answers such an
                    // index with an empty text.
                    info->rootIndex = static_cast<std::int32_t>(b[6]);
                    return TrackEnd::kLoop;
                }
                continue;
            }
            if (!in.Skip(length)) return TrackEnd::kBroken;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            std::uint32_t length = 0;
            if (!in.VarLen(&length) || !in.Skip(length)) return TrackEnd::kBroken;
            continue;
        }
        if (status > 0xF0) return TrackEnd::kBroken;  // no other system message belongs in a track
        std::uint32_t first = 0;
        if (status >= 0x80) {
            running = status;
            if (!in.U8(&first)) return TrackEnd::kBroken;
        } else {
            // Channel statuses start at 0x80, so 0 can stand for "none seen yet".
            if (running == 0) return TrackEnd::kBroken;  // data without a status to run on
            first = status;
        }
        std::uint32_t second = 0;
        switch (running & 0xF0) {
        case 0x80:
        case 0x90:
            // The first note ends the search, whether it is a note-on or a note-off. The second
            // data byte is still read so that a file cut off inside the note is noticed through
            // the Reader's status.
            in.U8(&second);
            return TrackEnd::kNote;
        case 0xA0:
        case 0xB0:
        case 0xE0:
            if (!in.U8(&second)) return TrackEnd::kBroken;
            break;
        // 0xC0 and 0xD0 have a single data byte, and `first` already holds it.
        default:
            break;
        }
    }
    return TrackEnd::kEnd;
}

}  // namespace

bool ReadMidiFileInfo(const IMidiInfoBytes& bytes, MidiFileInfo* info) {
    if (!info) return false;
    *info = MidiFileInfo{};
    Reader in(bytes);
    char tag[4] = {};
    std::uint32_t length = 0;
    std::uint64_t headerStart = 0;
    // A file shorter than 8 bytes fails here with a read error, which is why the status is reset
    // before the second attempt. A header needs at least 6 bytes of data for the three numbers
    // read below.
    if (!in.ChunkHeader(tag, &length) || !tagIs(tag, "MThd") || length < 6) {
        // A file with a 128-byte prefix before its header.
        in.status = Status::kGood;
        headerStart = 128;
        in.Seek(headerStart);
        if (!in.ChunkHeader(tag, &length) || !tagIs(tag, "MThd") || length < 6) in.status = Status::kNotMidi;
    }
    if (in.status != Status::kGood) return false;
    std::uint32_t format = 0, tracks = 0, division = 0;
    if (!in.U16(&format) || !in.U16(&tracks) || !in.U16(&division)) return false;
    info->format = static_cast<std::int32_t>(format);
    // A format 1 file with 17 tracks shows 16.
    info->trackCount = format == 0 ? 1 : static_cast<std::int32_t>(tracks) - 1;
    // A track cut short by the end of the file is a read error, as the header's would be; a
    // length that reaches past its chunk only ends that track's scan.
    Reader walk(bytes);
    if (format == 1 && tracks == 2) {
        // The first tracks of a two-track file may carry the loop information.
        std::uint64_t next = headerStart + 8 + length;
        int scanned = 0;
        // `scanned` counts track chunks alone; chunks with other tags are passed over. A length
        // that points beyond the file ends the loop without an error.
        while (scanned < 2 && next < bytes.Size()) {
            walk.Seek(next);
            if (!walk.ChunkHeader(tag, &length)) break;
            // The sum is made in 64 bits, so a huge chunk length cannot wrap round to an earlier
            // place and repeat the loop.
            next = walk.Pos() + length;
            if (!tagIs(tag, "MTrk")) continue;
            ++scanned;
            ChunkReader chunk(walk, next);
            const TrackEnd end = scanTrack(chunk, info);
            // A track that ended or broke without a note lets the second one be tried. A note in
            // the first track therefore hides a loop event in the second.
            if (end == TrackEnd::kNote || end == TrackEnd::kLoop) break;
        }
    }
    // A chunk header cut off by the end of the file counts as a failure too, through the status of
    // `walk`.
    return in.status == Status::kGood && walk.status == Status::kGood && format <= 2;
}

namespace {

// Borrows the stream, which must outlive this object. The size is taken once, at construction.
class FileBytes final : public IMidiInfoBytes {
public:
    explicit FileBytes(std::ifstream& file) : m_file(file) {
        m_file.seekg(0, std::ios::end);
        // tellg gives -1 on failure, which becomes size 0, so later reads of one byte or more are
        // refused.
        const auto end = m_file.tellg();
        m_size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t count) const override {
        if (offset > m_size || count > m_size - offset) return false;
        // An earlier short read leaves the stream's fail bit set, and with it the next seek and
        // read would do nothing.
        m_file.clear();
        m_file.seekg(static_cast<std::streamoff>(offset));
        m_file.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
        return static_cast<std::size_t>(m_file.gcount()) == count;
    }

private:
    std::ifstream& m_file;
    std::uint64_t m_size = 0;
};

}  // namespace

bool ReadMidiFileInfo(const std::u16string& path, MidiFileInfo* info) {
    // Reset before the file is opened, so a file that cannot be opened leaves default values and
    // not those of an earlier one.
    if (info) *info = MidiFileInfo{};
    std::ifstream file(platform::text::toUtf8(path), std::ios::binary);
    if (!file) return false;
    const FileBytes bytes(file);
    return ReadMidiFileInfo(bytes, info);
}

const char16_t* MidiLoopRootName(std::int32_t index) {
    // Static storage keeps the returned pointers valid for the whole run; the caller frees
    // nothing.
    static constexpr std::array<const char16_t*, 12> kNames{u"A", u"A#", u"B", u"C", u"C#", u"D",
                                                           u"D#", u"E", u"F", u"F#", u"G", u"G#"};
    return index >= 0 && index < 12 ? kNames[static_cast<std::size_t>(index)] : u"";
}
