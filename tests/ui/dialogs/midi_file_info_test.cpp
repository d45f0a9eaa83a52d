// What the Import MIDI dialog reads of a file: format and track count, a header after a 128-byte
// prefix, the loop information of a two-track file (found after a system-exclusive event, not
// after a note), and files cut short or carrying oversized lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"
#include "ui/dialogs/files/midi_file_info.h"

namespace midi_file_info_test {

using Bytes = std::vector<std::uint8_t>;

class MemoryBytes final : public IMidiInfoBytes {
public:
    explicit MemoryBytes(const Bytes& b) : m_bytes(b) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t count) const override {
        if (offset > m_bytes.size() || count > m_bytes.size() - offset) return false;
        if (count) std::memcpy(out, m_bytes.data() + offset, count);
        return true;
    }

private:
    const Bytes& m_bytes;
};

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
Bytes be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
Bytes header(std::uint16_t format, std::uint16_t tracks) {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, std::uint8_t(format >> 8), std::uint8_t(format), std::uint8_t(tracks >> 8), std::uint8_t(tracks), 0x01, 0xE0};
}
Bytes track(const Bytes& events) {
    Bytes out{'M', 'T', 'r', 'k'};
    append(out, be32(static_cast<std::uint32_t>(events.size())));
    append(out, events);
    return out;
}
// The loop event: meta 0x7F of 9 bytes: id 1, 21 10 03, value 300 as two 7-bit bytes, root flag
// and root 4 ("C#").
const Bytes kLoop{0x00, 0xFF, 0x7F, 0x09, 0x00, 0x01, 0x21, 0x10, 0x03, 0x02, 0x2C, 0x01, 0x04};
const Bytes kSysex{0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7};
const Bytes kNote{0x00, 0x90, 0x3C, 0x64};
const Bytes kEnd{0x00, 0xFF, 0x2F, 0x00};

Bytes twoTracks(const Bytes& first, const Bytes& second) {
    Bytes file = header(1, 2);
    append(file, track(first));
    append(file, track(second));
    return file;
}
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) append(out, p);
    return out;
}

struct Read {
    bool ok;
    MidiFileInfo info;
};
Read read(const Bytes& file) {
    Read r{};
    r.ok = ReadMidiFileInfo(MemoryBytes(file), &r.info);
    return r;
}

TEST(MidiFileInfo, HeaderCases) {
    Bytes prefixed(128, 0x55);
    append(prefixed, header(1, 10));
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        std::int32_t format, tracks;
        bool loop;
    };
    const Case cases[] = {
        {"format 0 shows one track", concat({header(0, 1), track(concat({kNote, kEnd}))}), true, 0, 1, false},
        {"format 1 with 10 tracks shows 9", header(1, 10), true, 1, 9, false},
        {"format 2", header(2, 4), true, 2, 3, false},
        {"a 128-byte prefix", prefixed, true, 1, 9, false},
        {"loop after a sysex", twoTracks(concat({kSysex, kLoop, kEnd}), kEnd), true, 1, 1, true},
        {"loop in the second track", twoTracks(kEnd, concat({kSysex, kLoop, kEnd})), true, 1, 1, true},
        {"loop after a note of the first track", twoTracks(concat({kNote, kLoop, kEnd}), concat({kLoop, kEnd})), true, 1, 1, false},
        {"loop after notes of both tracks", twoTracks(concat({kNote, kLoop}), concat({kNote, kLoop})), true, 1, 1, false},
        {"loop only in a third track", concat({twoTracks(kEnd, kEnd), track(kLoop)}), true, 1, 1, false},
        {"not a MIDI file", Bytes(300, 'x'), false, -1, 0, false},
        {"format 3", header(3, 2), false, 3, 1, false},
        {"header shorter than 6", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 1, 0, 2}, false, -1, 0, false},
    };
    for (const Case& c : cases) {
        const Read r = read(c.file);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.info.format, c.format) << c.what;
        EXPECT_EQ(r.info.trackCount, c.tracks) << c.what;
        EXPECT_EQ(r.info.loopPresent, c.loop) << c.what;
    }
    const Read loop = read(twoTracks(concat({kSysex, kLoop, kEnd}), kEnd));
    EXPECT_EQ(loop.info.loopValue, 2 * 128 + 0x2C);
    EXPECT_TRUE(loop.info.rootPresent);
    EXPECT_EQ(loop.info.rootIndex, 4);
    EXPECT_EQ(std::u16string(MidiLoopRootName(4)), u"C#");
    EXPECT_EQ(std::u16string(MidiLoopRootName(12)), u"");
}

TEST(MidiFileInfo, RunningStatusCarriesToTheNoteThatEndsTheScan) {
    // A controller, then its running status with a note-on status before the loop event: the
    // note ends the scan, so the loop is not found.
    const Bytes first{0x00, 0xB0, 0x07, 0x64, 0x00, 0x0A, 0x50, 0x00, 0x91, 0x3C, 0x64};
    EXPECT_FALSE(read(twoTracks(concat({first, kLoop}), kEnd)).info.loopPresent);
    // Patch changes take one data byte, running or not.
    const Bytes patches{0x00, 0xC0, 0x05, 0x00, 0x06};
    EXPECT_TRUE(read(twoTracks(concat({patches, kLoop}), kEnd)).info.loopPresent);
}

TEST(MidiFileInfo, CutFilesAndOversizedLengthsStayInsideTheFile) {
    const Bytes whole = twoTracks(concat({kSysex, kLoop, kEnd}), kEnd);
    // Cut at every offset: never a read past the data (ASan watches), and a header cut short is
    // no MIDI file.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const Read r = read(part);
        if (cut < 14) EXPECT_FALSE(r.ok) << cut;
    }
    // A track that says it is longer than the file: a read error of the file.
    Bytes longTrack = header(1, 2);
    append(longTrack, Bytes{'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF});
    append(longTrack, kSysex);
    EXPECT_FALSE(read(longTrack).ok);
    // A sysex or meta length past its chunk ends that track's scan; the next track is still read.
    const Bytes bigSysex{0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F};
    const Read past = read(twoTracks(concat({bigSysex, kLoop}), concat({kLoop, kEnd})));
    EXPECT_TRUE(past.ok);
    EXPECT_TRUE(past.info.loopPresent) << "found in the second track";
    // A variable-length number of five bytes ends the scan: the loop event it times is not read.
    Bytes lateLoop{0x81, 0x81, 0x81, 0x81};
    append(lateLoop, kLoop);
    const Read longNumber = read(twoTracks(concat({lateLoop, kEnd}), kEnd));
    EXPECT_TRUE(longNumber.ok);
    EXPECT_FALSE(longNumber.info.loopPresent);
    // A header chunk length that would skip past the end of a huge offset.
    Bytes hugeHeader = header(1, 2);
    hugeHeader[4] = 0xFF;
    hugeHeader[5] = 0xFF;
    hugeHeader[6] = 0xFF;
    hugeHeader[7] = 0xFF;
    append(hugeHeader, track(kLoop));
    const Read huge = read(hugeHeader);
    EXPECT_TRUE(huge.ok);
    EXPECT_FALSE(huge.info.loopPresent);
}

TEST(MidiFileInfo, ReadsAFileOnDiskAndRefusesAMissingOne) {
    vexil_test::ScopedConfigFolder home;
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "vexil_midi_info_test.mid";
    const Bytes file = twoTracks(concat({kSysex, kLoop, kEnd}), kEnd);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    MidiFileInfo info;
    EXPECT_TRUE(ReadMidiFileInfo(platform::text::fromUtf8(path.string()), &info));
    EXPECT_TRUE(info.loopPresent);
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadMidiFileInfo(platform::text::fromUtf8(path.string()), &info));
    EXPECT_EQ(info.format, -1);
}

}  // namespace midi_file_info_test
