// Test fake of the note speller: names a note "N<number>/<s1>/<s2>" so a test
// sees which number and selectors reached it, and counts the calls.
#pragma once

#include <atomic>
#include <string>

#include "interfaces/note_name_provider.h"

namespace vexil_test {

class FakeNoteNameProvider final : public INoteNameProvider {
public:
    std::u16string SpellNote(int note, int spelling1, int spelling2) override {
        calls.fetch_add(1, std::memory_order_relaxed);
        const std::string text = "N" + std::to_string(note) + "/" + std::to_string(spelling1) +
                                 "/" + std::to_string(spelling2);
        return std::u16string(text.begin(), text.end());
    }

    std::atomic<int> calls{0};
};

}  // namespace vexil_test
