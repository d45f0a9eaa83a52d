// Small Standard MIDI Files for the pattern brush tests: a conductor chunk with markers and one
// chunk of notes, written into a scratch pattern folder that the library scans.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/text.h"
#include "ui/views/midi/pattern_library.h"

// Builds small MIDI files as bytes in memory and places them in a scratch folder for the pattern
// library. MakeSmf puts a header first, then a marker chunk and a note chunk, using SmfVarLen for
// time gaps and SmfChunk for framing; PatternFolder::Write stores the result on disk.
// PatternFolder repoints the shared library at its own folder and detaches it again at the end, so
// a test creates one first, writes its files, and then lets the library scan.
struct SmfNote {
    std::int32_t tick, key, length, velocity;
};

// Splits the value into groups of seven bits, lowest first, then emits them in reverse so the
// highest group leads. The high bit marks bytes that have a successor: 240 becomes 0x81 0x70. Five
// bytes are enough for 32 bits.
inline void SmfVarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t tmp[5];
    int n = 0;
    tmp[n++] = static_cast<std::uint8_t>(v & 0x7F);
    while ((v >>= 7) != 0)
        tmp[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0)
        out.push_back(tmp[--n]);
}

inline void SmfChunk(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& body) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    const auto n = static_cast<std::uint32_t>(body.size());
    // Chunk lengths are big-endian, so the top byte goes first.
    file.insert(file.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    file.insert(file.end(), body.begin(), body.end());
}

// Format 1 at 960 ticks per quarter: markers (tick, text) and notes on channel 0.
inline std::vector<std::uint8_t> MakeSmf(
    const std::vector<std::pair<std::int32_t, std::string>>& markers,
    const std::vector<SmfNote>& notes, std::int32_t endTick = 0) {
    // The header announces format 1, two chunks and 0x03C0 = 960 ticks per quarter. The chunk
    // count must match the SmfChunk calls below.
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0xC0};
    std::vector<std::uint8_t> conductor;
    std::int32_t at = 0;
    for (const auto& [tick, text] : markers) {
        // Times are stored as gaps from the previous event, so markers must be passed in ascending
        // tick order.
        SmfVarLen(conductor, static_cast<std::uint32_t>(tick - at));
        at = tick;
        conductor.insert(conductor.end(), {0xFF, 0x06});
        SmfVarLen(conductor, static_cast<std::uint32_t>(text.size()));
        conductor.insert(conductor.end(), text.begin(), text.end());
    }
    conductor.insert(conductor.end(), {0, 0xFF, 0x2F, 0});
    SmfChunk(file, conductor);
    // Note-ons and note-offs in time order.
    std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> events;
    for (const SmfNote& n : notes) {
        events.push_back({n.tick, {0x90, static_cast<std::uint8_t>(n.key),
                                   static_cast<std::uint8_t>(n.velocity)}});
        events.push_back({n.tick + n.length, {0x80, static_cast<std::uint8_t>(n.key), 0}});
    }
    if (endTick > 0)
        events.push_back({endTick, {}});
    // Stability matters at equal ticks: with notes {0, 60, 240} and {240, 60, 240}, the first
    // note's off was pushed before the second's on and stays there.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint8_t> body;
    at = 0;
    for (const auto& [tick, bytes] : events) {
        if (bytes.empty())
            continue;
        SmfVarLen(body, static_cast<std::uint32_t>(tick - at));
        at = tick;
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    // The closing gap stretches the chunk to endTick: a last event at 240 and endTick 960 give
    // 720. Without an endTick the chunk ends at its last event.
    SmfVarLen(body, static_cast<std::uint32_t>(std::max(0, endTick - at)));
    body.insert(body.end(), {0xFF, 0x2F, 0});
    SmfChunk(file, body);
    return file;
}

// A scratch pattern folder that the library scans for the test's life.
class PatternFolder {
public:
    PatternFolder() {
        // The process id separates parallel test runs and the counter separates folders within one
        // run.
        dir_ = std::filesystem::temp_directory_path() /
               ("vexil-patterns-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        GetPatternLibrary().SetFolder(CString(platform::text::fromUtf8(dir_.string()).c_str()));
        GetPatternLibrary().Clear();
    }
    ~PatternFolder() {
        // The library lets go of its styles and folder before the files vanish. The error_code
        // overload keeps a failed removal from throwing out of the destructor.
        GetPatternLibrary().Clear();
        GetPatternLibrary().SetFolder(CString());
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path p = dir_ / name;
        // Binary mode keeps bytes that look like line ends unchanged. The stream closes on return,
        // so the file is complete for the caller.
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    CString PathOf(const std::string& name) const {
        return CString(platform::text::fromUtf8((dir_ / name).string()).c_str());
    }
    const std::filesystem::path& Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    static inline int count_ = 0;
};

// Three stretches: Intro 0..3840, Verse 3840..7680, End from 7680.
inline std::vector<std::pair<std::int32_t, std::string>> IntroVerseEnd() {
    return {{0, "Intro"}, {3840, "Verse"}, {7680, "End"}};
}
