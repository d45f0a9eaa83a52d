#include "audio/data/aud_stream_string.h"

#include <cstdint>
#include <vector>

#include "platform/com/stream.h"
#include "platform/system/text.h"

namespace {
bool AudStreamRead(IStream* stream, void* data, ULONG bytes) {
    ULONG done = 0;
    return SUCCEEDED(stream->Read(data, bytes, &done)) && done == bytes;
}
}  // namespace

HRESULT WriteAudString(IStream* stream, std::u16string_view text) {
    if (stream == nullptr) {
        return E_POINTER;
    }
    std::string bytes = platform::text::toAnsi(AudStringKept(text));
    const auto count = static_cast<std::uint32_t>(bytes.empty() ? 0 : bytes.size() + 1);
    const unsigned char head[4] = {
        static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
        static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    ULONG done = 0;
    HRESULT hr = stream->Write(head, 4, &done);
    if (SUCCEEDED(hr) && done != 4) {
        hr = E_FAIL;
    }
    if (SUCCEEDED(hr) && count != 0) {
        hr = stream->Write(bytes.c_str(), count, &done);
        if (SUCCEEDED(hr) && done != count) {
            hr = E_FAIL;
        }
    }
    return hr;
}

HRESULT ReadAudString(IStream* stream, std::u16string* text) {
    if (stream == nullptr || text == nullptr) {
        return E_POINTER;
    }
    unsigned char head[4];
    if (!AudStreamRead(stream, head, 4)) {
        return E_FAIL;
    }
    const std::uint32_t count = head[0] | (std::uint32_t{head[1]} << 8) |
                                (std::uint32_t{head[2]} << 16) | (std::uint32_t{head[3]} << 24);
    if (count > kAudStringMaxBytes) {
        return E_FAIL;
    }
    std::vector<char> bytes(count);
    if (count != 0 && !AudStreamRead(stream, bytes.data(), count)) {
        return E_FAIL;
    }
    // The text ends at its first zero byte.
    std::size_t length = 0;
    while (length < bytes.size() && bytes[length] != 0) {
        ++length;
    }
    const std::u16string wide = platform::text::fromAnsi(std::string_view(bytes.data(), length));
    *text = AudStringKept(wide);
    return S_OK;
}
