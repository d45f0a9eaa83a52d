// What the Import MIDI dialog shows of a chosen file before it is imported: the Standard MIDI
// File's format, the number of tracks it shows and the loop information a two-track file may
// carry in its first tracks. The reader trusts nothing in the file: every read stays inside its
// chunk and the file, and a variable-length number longer than four bytes ends the scan. Any
// thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MidiFileInfo {
    std::int32_t format = -1;
    std::int32_t trackCount = 0;  // as shown: number of tracks - 1 for formats 1 and 2, 1 for 0
    bool loopPresent = false;
    std::int32_t loopValue = 0;  // 14 bits
    bool rootPresent = false;
    std::int32_t rootIndex = 0;  // 0..11, see MidiLoopRootName
};

// Random access to the file's bytes; false when fewer than `count` bytes are there.
class IMidiInfoBytes {
public:
    virtual std::uint64_t Size() const = 0;
    virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t count) const = 0;

protected:
    ~IMidiInfoBytes() = default;
};

// TRUE when the header read completely and the format is 0, 1 or 2.
bool ReadMidiFileInfo(const IMidiInfoBytes& bytes, MidiFileInfo* info);
// The same over a file on disk; false when it cannot be opened.
bool ReadMidiFileInfo(const std::u16string& path, MidiFileInfo* info);
// "A", "A#", "B", "C", ... for root indexes 0..11; empty for any other.
const char16_t* MidiLoopRootName(std::int32_t index);
