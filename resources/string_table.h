// The program's string table: texts addressed by number, as the menus,
// dialogs and messages refer to them. Parsing is pure; the process-wide
// module is loaded once at start-up and read-only afterwards (any thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/system/text.h"

namespace resources {

class StringTable {
public:
    struct Problem {
        int line;             // 1-based line of the source text
        std::string message;  // what is wrong with it
    };

    // Parses the table's text form (see resources/strings.txt). Lines that
    // are malformed are skipped and reported; the rest is kept. Returns true
    // when there was no problem.
    bool parse(std::string_view text, std::vector<Problem>* problems = nullptr);

    // The text of a number, or nullptr if the table has none.
    const std::u16string* find(uint32_t id) const;
    size_t size() const { return strings_.size(); }

private:
    std::unordered_map<uint32_t, std::u16string> strings_;
};

// The text form of the table compiled into the program, and the module
// parsed from it on first use.
std::string_view embeddedStringsText();
const StringTable& strings();

// Copies string `id` into `buffer` (at most `size` units including the
// terminating zero) and returns the number of units copied without the zero;
// 0 if there is no such string or no room. The text is truncated, never
// overrun, when the buffer is too small.
int LoadStringW(uint32_t id, WCHAR* buffer, int size);

// The text of a number, empty if there is none.
std::u16string loadString(uint32_t id);

}  // namespace resources
