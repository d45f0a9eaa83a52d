// INI text, read into a profile. A profile keeps its lines byte for byte, so
// it must write the input back unchanged, and every name it lists must find
// its entry. Then one key the text names (or a new one) is set: the profile
// must read that value back and every other key as before.
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system/ini.h"
#include "platform/system/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::ini::IniFile;
using Values = std::map<std::pair<std::u16string, std::u16string>, std::u16string>;

// Every section's keys with the value the profile reads for them. Names
// compare case-insensitively, so the first spelling found stands for all.
Values ReadAll(const IniFile& f) {
    Values out;
    for (const std::u16string& section : f.sectionNames())
        for (const std::u16string& key : f.keyNames(section)) {
            const auto value = f.value(section, key);
            FUZZ_CHECK(value.has_value());
            out.emplace(std::make_pair(section, key), *value);
        }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile f = IniFile::fromBytes(text);
    FUZZ_CHECK(f.bytes() == text);
    const Values before = ReadAll(f);
    FUZZ_CHECK(ReadAll(IniFile::fromBytes(f.bytes())) == before);

    // The last key read, or a new one in a new section.
    std::u16string section = u"Fuzz";
    std::u16string key = u"Key";
    if (!before.empty()) {
        section = before.rbegin()->first.first;
        key = before.rbegin()->first.second;
    }
    const std::u16string value = u"set value";
    if (!f.setValue(section, key, value))
        return 0;
    const IniFile g = IniFile::fromBytes(f.bytes());
    FUZZ_CHECK(g.value(section, key) == value);
    // Names compare case-insensitively: the key set may be listed in another spelling.
    const auto isSet = [&](const Values::value_type& entry) {
        return platform::text::equalNoCase(entry.first.first, section) &&
               platform::text::equalNoCase(entry.first.second, key);
    };
    Values after = ReadAll(g);
    std::erase_if(after, isSet);
    Values expected = before;
    std::erase_if(expected, isSet);
    FUZZ_CHECK(after == expected);
    return 0;
}
