/*
 * Copies a menu item's text into a CString and returns its length.
 */
#include "ui/views/clips/base/menu_item_string.h"

#include <string>

int GetMenuItemString(HMENU menu, UINT item, CString* text, UINT flags) {
    if (!text)
        return 0;
    const int length = ::GetMenuStringW(menu, item, nullptr, 0, flags);
    if (length < 1) {
        text->Empty();
        return 0;
    }
    // The extra unit holds the terminating null: a text of 4 characters is read with a count of 5.
    std::u16string buffer(static_cast<std::size_t>(length) + 1, u'\0');
    const int got = ::GetMenuStringW(menu, item, buffer.data(), length + 1, flags);
    *text = CString(buffer.c_str());
    return got;
}
