#include "platform/com/guid.h"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform::com {
namespace {

template <class Char>
std::basic_string<Char> formatAs(const GUID& g) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::basic_string<Char> s;
    s.reserve(38);
    auto put = [&](std::uint64_t v, int hexDigits) {
        for (int i = hexDigits - 1; i >= 0; --i)
            s.push_back(Char(digits[(v >> (4 * i)) & 0xF]));
    };
    s.push_back(Char('{'));
    put(g.Data1, 8);
    s.push_back(Char('-'));
    put(g.Data2, 4);
    s.push_back(Char('-'));
    put(g.Data3, 4);
    s.push_back(Char('-'));
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    s.push_back(Char('-'));
    for (int i = 2; i < 8; ++i)
        put(g.Data4[i], 2);
    s.push_back(Char('}'));
    return s;
}

}  // namespace

std::string formatGuid(const GUID& g) {
    return formatAs<char>(g);
}
std::u16string formatGuidW(const GUID& g) {
    return formatAs<char16_t>(g);
}

bool parseGuid(std::string_view text, GUID* out) {
    return out && detail::parseGuidText(text, true, out);
}
bool parseGuid(std::u16string_view text, GUID* out) {
    return out && detail::parseGuidText(text, true, out);
}

}  // namespace platform::com

namespace {

// A system call per GUID dominates making many of them (opening a project
// makes one per track and stream), so each thread draws random bytes for
// a batch of GUIDs at once and hands them out in turn.
constexpr std::size_t kGuidPoolBytes = 16 * 64;

struct GuidRandomPool {
    std::array<std::uint8_t, kGuidPoolBytes> bytes{};
    std::size_t used = kGuidPoolBytes;
};

thread_local GuidRandomPool t_guidPool;

// A forked child starts with a copy of the parent's pool: it must not hand
// out the GUIDs the parent is about to hand out.
void ForgetGuidPoolInChild() {
    t_guidPool.used = kGuidPoolBytes;
}

bool FillWithRandom(std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(data + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool TakeGuidBytes(platform::com::GuidBytes* out) {
    static const int forkHook = pthread_atfork(nullptr, nullptr, ForgetGuidPoolInChild);
    (void)forkHook;
    GuidRandomPool& pool = t_guidPool;
    if (kGuidPoolBytes - pool.used < out->size()) {
        if (!FillWithRandom(pool.bytes.data(), kGuidPoolBytes))
            return false;
        pool.used = 0;
    }
    std::memcpy(out->data(), pool.bytes.data() + pool.used, out->size());
    pool.used += out->size();
    return true;
}

}  // namespace

HRESULT CoCreateGuid(GUID* out) {
    if (!out)
        return E_POINTER;
    platform::com::GuidBytes b{};
    if (!TakeGuidBytes(&b))
        return E_FAIL;
    GUID g = platform::com::guidFromBytes(b);
    g.Data3 = static_cast<std::uint16_t>((g.Data3 & 0x0FFF) | 0x4000);   // version 4
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);  // variant 10xx
    *out = g;
    return S_OK;
}

int StringFromGUID2(REFGUID g, LPOLESTR buf, int cchMax) {
    if (!buf || cchMax < 39)
        return 0;
    const std::u16string s = platform::com::formatGuidW(g);
    std::memcpy(buf, s.data(), s.size() * sizeof(char16_t));
    buf[s.size()] = 0;
    return static_cast<int>(s.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
    if (!text || !out)
        return E_INVALIDARG;
    if (!platform::com::parseGuid(std::u16string_view(text), out)) {
        *out = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}
