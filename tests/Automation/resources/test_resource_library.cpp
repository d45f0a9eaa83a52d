// A stand-in for the program's resource library with two strings: 27662, a
// well-behaved one, and 1, which fills the buffer without a terminator and
// claims more characters than it had room for.
#include <algorithm>
#include <string_view>

extern "C" __attribute__((visibility("default"))) int LoadStringW(unsigned id, char16_t* buffer,
                                                                  int size) {
    if (!buffer || size <= 0)
        return 0;
    if (id == 1) {
        std::fill(buffer, buffer + size, u'x');
        return size + 100;
    }
    if (id != 27662)
        return 0;
    constexpr std::u16string_view text = u"Track";
    const int n = std::min<int>(size - 1, static_cast<int>(text.size()));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}
