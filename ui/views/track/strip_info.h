// CStripInfo: one strip of a view's strip list, as the views hand it to the dialog that shows
// and hides strips: what it is (MIDI track, audio track, bus or track folder), its name, whether
// the view shows it, whether it is selected, its track, bus or folder id and the folder it sits
// in. The list is in display order and belongs to the view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CStripInfo {
    enum Kind : std::uint32_t { kMidiTrack = 1, kAudioTrack = 2, kBus = 3, kFolder = 5 };
    static constexpr std::uint32_t kNoFolder = 0xFFFFFFFFu;

    std::uint32_t kind = kMidiTrack;
    std::u16string name;
    std::uint32_t shown = 1;
    std::uint32_t selected = 0;
    std::uint32_t id = 0;
    std::uint32_t parent = kNoFolder;
};

using CStripInfoList = std::vector<CStripInfo>;
