#include "platform/ui/key_names.h"

#include "platform/ui/win_consts.h"

namespace platform::ui {

WCHAR UnshiftedKeyChar(UINT vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<WCHAR>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<WCHAR>(u'0' + (vk - VK_NUMPAD0));
    switch (vk) {
        case VK_OEM_1: return u';';
        case VK_OEM_PLUS: return u'=';
        case VK_OEM_COMMA: return u',';
        case VK_OEM_MINUS: return u'-';
        case VK_OEM_PERIOD: return u'.';
        case VK_OEM_2: return u'/';
        case VK_OEM_3: return u'`';
        case VK_OEM_4: return u'[';
        case VK_OEM_5: return u'\\';
        case VK_OEM_6: return u']';
        case VK_OEM_7: return u'\'';
        case VK_SPACE: return u' ';
        case VK_BACK: return u'\b';
        case VK_TAB: return u'\t';
        case VK_RETURN: return u'\r';
        case VK_ESCAPE: return 0x1B;
        case VK_MULTIPLY: return u'*';
        case VK_ADD: return u'+';
        case VK_SUBTRACT: return u'-';
        case VK_DECIMAL: return u'.';
        case VK_DIVIDE: return u'/';
        default: return 0;
    }
}

std::u16string KeyNameText(UINT vk, bool extended) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::u16string(1, static_cast<char16_t>(vk));
    if (vk >= VK_F1 && vk <= VK_F1 + 23) {
        std::u16string name = u"F";
        const UINT n = vk - VK_F1 + 1;
        if (n >= 10) name += static_cast<char16_t>(u'0' + n / 10);
        name += static_cast<char16_t>(u'0' + n % 10);
        return name;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return std::u16string(u"Num ") + static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
    switch (vk) {
        case VK_BACK: return u"Backspace";
        case VK_TAB: return u"Tab";
        case VK_RETURN: return extended ? u"Num Enter" : u"Enter";
        case VK_SEPARATOR: return u"Num Enter";
        case VK_SPACE: return u"Space";
        case VK_ESCAPE: return u"Esc";
        case VK_CAPITAL: return u"Caps Lock";
        case VK_NUMLOCK: return u"Num Lock";
        case VK_SCROLL: return u"Scroll Lock";
        case VK_PAUSE: return u"Pause";
        case VK_MULTIPLY: return u"Num *";
        case VK_ADD: return u"Num +";
        case VK_SUBTRACT: return u"Num -";
        case VK_DECIMAL: return u"Num Del";
        case VK_DIVIDE: return u"Num /";
        case VK_INSERT: return u"Insert";
        case VK_DELETE: return u"Delete";
        case VK_HOME: return u"Home";
        case VK_END: return u"End";
        case VK_PRIOR: return u"Page Up";
        case VK_NEXT: return u"Page Down";
        case VK_LEFT: return u"Left";
        case VK_RIGHT: return u"Right";
        case VK_UP: return u"Up";
        case VK_DOWN: return u"Down";
        default: break;
    }
    const WCHAR c = UnshiftedKeyChar(vk);
    if (c > u' ') return std::u16string(1, c);
    return {};
}

}  // namespace platform::ui
