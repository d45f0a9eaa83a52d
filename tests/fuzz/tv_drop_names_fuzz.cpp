// The names of files dropped on the track view, as a drop delivers them. The input is UTF-16
// text, one name a line; a name holding '#' stands for one that is no readable file. Whatever
// the names, the drop is refused, imported as audio or pasted by the rule: audio only with
// every name an audio file, a paste only for one other file, refused otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "ui/views/track/tv_drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::u16string> names(1);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == u'\n')
            names.emplace_back();
        else
            names.back().push_back(c);
    }
    if (size < 2)
        names.clear();
    const auto readable = [](const std::u16string& name) { return name.find(u'#') == std::u16string::npos; };
    const TVDropKind kind = ClassifyTrackViewDrop(names, readable);

    std::size_t audio = 0, unreadable = 0;
    for (const std::u16string& name : names) {
        const bool isAudio = IsTrackViewAudioFile(name);
        // An audio name has an extension after its last full stop, past any folder separator.
        if (isAudio) {
            const std::size_t dot = name.find_last_of(u'.');
            FUZZ_CHECK(dot != std::u16string::npos && dot + 1 < name.size());
            const std::size_t slash = name.find_last_of(u"/\\");
            FUZZ_CHECK(slash == std::u16string::npos || slash < dot);
        }
        audio += isAudio ? 1 : 0;
        unreadable += readable(name) ? 0 : 1;
    }
    const std::size_t other = names.size() - audio;
    switch (kind) {
    case TVDropKind::kAudio:
        FUZZ_CHECK(!names.empty() && other == 0 && unreadable == 0);
        break;
    case TVDropKind::kPaste:
        FUZZ_CHECK(names.size() == 1 && other == 1 && unreadable == 0);
        break;
    case TVDropKind::kRefused:
        FUZZ_CHECK(names.empty() || unreadable > 0 || other > 1 || (other > 0 && audio > 0));
        break;
    }
    return 0;
}
