#include <set>

#include "platform/midi/backend.h"
#include "platform/midi/devices.h"
#include "platform/system/text.h"

namespace platform::midi::detail {

std::u16string fitDeviceName(std::u16string_view name) {
    if (name.size() <= kMaxDeviceName) {
        return std::u16string(name);
    }
    // Keep the start, which names the client, and end with a hash of the whole name, so that
    // two long names with the same start stay apart and a name shortens alike every time.
    std::uint32_t hash = 2166136261u;
    for (char16_t c : name) {
        hash = (hash ^ static_cast<std::uint32_t>(c)) * 16777619u;
    }
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out(name.substr(0, kMaxDeviceName - 5));
    out += u'~';
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(hash >> shift) & 0xF];
    }
    return out;
}

void assignDeviceNames(std::vector<DeviceInfo>& devices) {
    std::set<std::u16string> taken;
    for (auto& d : devices) {
        std::u16string name = fitDeviceName(d.rawName);
        for (int n = 2; taken.count(platform::text::foldCase(name)) != 0; ++n) {
            std::u16string suffix = u" #" + platform::text::fromUtf8(std::to_string(n));
            std::u16string base = d.rawName;
            if (base.size() + suffix.size() > kMaxDeviceName) {
                base = fitDeviceName(base).substr(0, kMaxDeviceName - suffix.size());
            }
            name = base + suffix;
        }
        taken.insert(platform::text::foldCase(name));
        d.name = name;
    }
}

std::size_t unpackShortMessage(std::uint32_t message, std::uint8_t bytes[3]) {
    bytes[0] = static_cast<std::uint8_t>(message);
    bytes[1] = static_cast<std::uint8_t>(message >> 8);
    bytes[2] = static_cast<std::uint8_t>(message >> 16);
    return shortMessageLength(bytes[0]);
}

}  // namespace platform::midi::detail
