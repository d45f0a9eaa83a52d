// Fuzz target of the play list reader: any bytes give entries whose paths are trimmed, hold a
// dot and stay within one line's length, whose pause agrees with its mode, and which read back
// alike when written out again one a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "ui/shell/play_list_reader.h"

namespace {

std::string Suffix(const play_list::ParsedSong& s) {
    switch (s.mode) {
        case play_list::kConfirm: return " -1";
        case play_list::kSeconds: return " " + std::to_string(s.delay);
        // Always a number after the path: a path may end in white space other than a blank
        // (a tab, a form feed), which only a following blank keeps from being trimmed.
        default: return " 0";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A private copy, so that a read past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto songs = play_list::ReadSongs(bytes);
    std::string written;
    std::vector<play_list::ParsedSong> kept;
    for (const auto& s : songs) {
        const std::u16string& p = s.path.str();
        FUZZ_CHECK(!p.empty() && p.find(u'.') != std::u16string::npos);
        FUZZ_CHECK(p.size() <= play_list::kMaxLineBytes);
        FUZZ_CHECK(p.front() != u' ' && p.front() != u'\t');
        FUZZ_CHECK(p.find(u'\r') == std::u16string::npos && p.find(u'\n') == std::u16string::npos);
        FUZZ_CHECK(p.find(u'\0') == std::u16string::npos);
        FUZZ_CHECK(s.mode == play_list::kNoDelay || s.mode == play_list::kConfirm || s.mode == play_list::kSeconds);
        FUZZ_CHECK((s.mode == play_list::kSeconds) == (s.delay > 0));
        FUZZ_CHECK(s.mode == play_list::kSeconds || s.delay == 0);
        const std::string line = platform::text::toAnsi(p) + Suffix(s);
        if (line.size() > play_list::kMaxLineBytes)
            continue;
        written += line + "\r\n";
        kept.push_back(s);
    }
    const std::vector<std::uint8_t> again(written.begin(), written.end());
    const auto reread = play_list::ReadSongs(again);
    FUZZ_CHECK(reread.size() == kept.size());
    for (std::size_t i = 0; i < kept.size() && i < reread.size(); ++i) {
        FUZZ_CHECK(reread[i].path.str() == kept[i].path.str());
        FUZZ_CHECK(reread[i].mode == kept[i].mode && reread[i].delay == kept[i].delay);
    }
    return 0;
}
