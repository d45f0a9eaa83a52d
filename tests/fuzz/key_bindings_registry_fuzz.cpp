// Arbitrary values in the bindings' registry keys, loaded: the store holds only targets it
// may hold, and what it saves loads back unchanged.
//
// Input: records separated by '\n'. A record's first byte picks the context (modulo 15) and
// its second byte the value's type ('d' a DWORD of the next four bytes, else a string); the
// rest up to '=' is the value's name and after it the data. A record named "Version" in the
// global context sets the version; without one the version is 201 or, when the input's first
// byte is odd, the earlier layout's 100.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/system/text.h"
#include "tests/fuzz/key_bindings_fuzz.h"

namespace {

void WriteRecords(std::string_view input) {
    using shell::keys::BindingContexts;
    {
        CAppRegKey root(u"Bindings", 1, kRegRootCurrentUser, FALSE);
        root.SetDWord(u"Version", !input.empty() && (input[0] & 1) ? 100 : 201);
    }
    while (!input.empty()) {
        const auto end = input.find('\n');
        const std::string_view record = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        if (record.size() < 3) continue;
        const int context = static_cast<unsigned char>(record[0]) % shell::keys::kContextCount;
        const bool dword = record[1] == 'd';
        const std::string_view rest = record.substr(2);
        const auto eq = rest.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::u16string name = platform::text::fromUtf8(rest.substr(0, eq));
        const std::string_view value = rest.substr(eq + 1);
        std::u16string path = u"Bindings";
        if (context) path += std::u16string(u"\\") + BindingContexts()[static_cast<std::size_t>(context)].name;
        CAppRegKey key(path.c_str(), 1, kRegRootCurrentUser, FALSE);
        if (dword) {
            std::uint32_t v = 0;
            std::memcpy(&v, value.data(), std::min<std::size_t>(4, value.size()));
            key.SetDWord(name.c_str(), v);
        } else {
            key.SetString(name.c_str(), platform::text::fromUtf8(value).c_str());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearBindingsRegistry();
    WriteRecords(std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::IdleBindingsHost host;
    shell::CKeyBindings store(host);
    fuzz::CheckTargets(store);
    store.Save();
    shell::CKeyBindings reloaded(host);
    FUZZ_CHECK(fuzz::SameSets(store, reloaded));
    FUZZ_CHECK(reloaded.ShiftKey() == store.ShiftKey());
    return 0;
}
