/*
 * Registers a window class through the application object when there is one, else directly with
 * the system, and reports a failed registration as nullptr.
 */
#include "ui/framework/controls/control_class.h"

#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

LPCWSTR RegisterControlClass(LPCWSTR className, UINT classStyle, HCURSOR cursor) {
    if (CBaseApp* app = GetBaseApp()) {
        try {
            return app->RegisterWndClass(className, classStyle, cursor, nullptr, nullptr);
        } catch (const CResourceException&) {
            return nullptr;
        }
    }
    WNDCLASSW known{};
    // Registering the same name twice would fail, so a known class counts as success and keeps its
    // first style and cursor.
    if (GetClassInfoW(nullptr, className, &known)) return className;
    WNDCLASSW wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = cursor;
    wc.lpszClassName = className;
    return RegisterClassW(&wc) ? className : nullptr;
}
