/*
 * Answers questions about metrics, colours, parameters and monitors from fixed values, with the
 * screen geometry taken from Qt. Three things can change at run time: the caption button size, the
 * colour scheme and the high-contrast state, each held in a variable of this file that the query
 * functions read. The colours start from a constant table and move to a writable copy at the first
 * change. High contrast is read from the desktop once, when first needed, and afterwards follows
 * setHighContrast. The whole desktop is presented as a single monitor.
 */
#include "platform/ui/system_info.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/system/thread.h"
#include "platform/ui/caption_metrics.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_colour_notice.h"
#include "platform/ui/window.h"

namespace {

// With work set this is the area left free by panels and docks. Before the application object
// exists, or without a primary screen, it falls back to 1024 by 768, so callers never get an empty
// rectangle from a missing screen.
QRect screenRect(bool work) {
    if (QGuiApplication::instance()) {
        if (QScreen* s = QGuiApplication::primaryScreen()) return work ? s->availableGeometry() : s->geometry();
    }
    return QRect(0, 0, 1024, 768);
}

// Atomic because the beep may be asked for on any thread.
std::atomic<unsigned> beeps{0};

constexpr int kStandardCaptionButton = 22;
// Read by both GetSystemMetrics and the non-client metrics, so the two answers agree.
int g_captionButton = kStandardCaptionButton;

// The classic colour scheme.
constexpr COLORREF kColours[] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240)};

// Clears the whole record first, so fields not set here are 0. A negative height asks for the
// character height rather than the cell height.
void fillFont(LOGFONTW& f, LONG height, LONG weight) {
    f = LOGFONTW{};
    f.lfHeight = height;
    f.lfWeight = weight;
    f.lfCharSet = 1;  // the default character set
    const char16_t face[] = u"DejaVu Sans";
    // The array's end includes the terminating null, so the face name is copied complete.
    std::copy(std::begin(face), std::end(face), f.lfFaceName);
}

}  // namespace

// The scheme in use: the classic one until the desktop's scheme changes it.
static COLORREF g_scheme[std::size(kColours)] = {};
// While this is false the constant table is read and the contents of g_scheme do not matter.
static bool g_schemeSet = false;

// An index outside the table gives 0, which is also black, so the result alone does not show a bad
// index.
COLORREF platform::ui::detail::sysColour(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kColours))) return 0;
    return g_schemeSet ? g_scheme[index] : kColours[index];
}

static platform::ui::SystemColoursChanged g_schemeListener = nullptr;

void platform::ui::setSystemColoursListener(SystemColoursChanged listener) { g_schemeListener = listener; }

// A bad index is dropped without a call to the listener. A valid one notifies even if the colour
// is the same as before, and a caller that sets several colours causes one call for each.
void platform::ui::setSystemColour(int index, COLORREF colour) {
    if (index < 0 || index >= static_cast<int>(std::size(kColours))) return;
    // The first change starts from the classic colours; without the copy, the indexes not yet set
    // would read as black. After a reset the copy is made again, so old changes do not come back.
    if (!g_schemeSet) std::copy(std::begin(kColours), std::end(kColours), std::begin(g_scheme));
    g_schemeSet = true;
    g_scheme[index] = colour;
    if (g_schemeListener) g_schemeListener();
}

void platform::ui::setCaptionButtonSize(int pixels) {
    // Zero or a negative size restores the standard 22.
    g_captionButton = pixels > 0 ? pixels : kStandardCaptionButton;
}

namespace {

// GNOME's accessibility switch, read through the settings library when it and its schema are
// there (loaded at run time: nothing else of the program needs it).
bool desktopHighContrast() {
    // If the library is missing, high contrast simply counts as off.
    void* gio = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!gio) return false;
    using SourceDefault = void* (*)();
    using Lookup = void* (*)(void*, const char*, int);
    using SchemaUnref = void (*)(void*);
    using SettingsNew = void* (*)(const char*);
    using GetBoolean = int (*)(void*, const char*);
    using HasKey = int (*)(void*, const char*);
    using ObjectUnref = void (*)(void*);
    // dlsym gives null for a missing symbol; all seven are checked together before the first one
    // is called.
    auto source = reinterpret_cast<SourceDefault>(dlsym(gio, "g_settings_schema_source_get_default"));
    auto lookup = reinterpret_cast<Lookup>(dlsym(gio, "g_settings_schema_source_lookup"));
    auto hasKey = reinterpret_cast<HasKey>(dlsym(gio, "g_settings_schema_has_key"));
    auto schemaUnref = reinterpret_cast<SchemaUnref>(dlsym(gio, "g_settings_schema_unref"));
    auto settingsNew = reinterpret_cast<SettingsNew>(dlsym(gio, "g_settings_new"));
    auto getBoolean = reinterpret_cast<GetBoolean>(dlsym(gio, "g_settings_get_boolean"));
    auto objectUnref = reinterpret_cast<ObjectUnref>(dlsym(gio, "g_object_unref"));
    bool on = false;
    constexpr const char* kSchema = "org.gnome.desktop.a11y.interface";
    if (source && lookup && hasKey && schemaUnref && settingsNew && getBoolean && objectUnref) {
        // g_settings_new aborts the process for a schema that is not installed: look first.
        void* schemas = source();
        // The 1 makes the lookup search the parent schema sources too. The result is a reference
        // that must be released, or null when the schema is not installed.
        void* schema = schemas ? lookup(schemas, kSchema, 1) : nullptr;
        // Reading a key that the schema lacks would also abort the process, so the key is checked
        // as well.
        const bool usable = schema && hasKey(schema, "high-contrast");
        // The reference is released whether or not the key was found; only the answer is needed
        // from here on.
        if (schema) schemaUnref(schema);
        if (usable) {
            if (void* settings = settingsNew(kSchema)) {
                on = getBoolean(settings, "high-contrast") != 0;
                objectUnref(settings);
            }
        }
    }
    // The library stays loaded: the settings types it registered cannot be unloaded.
    return on;
}

// Empty means the desktop has not been asked yet, which is different from a known false.
std::optional<bool> g_highContrast;

bool highContrast() {
    // The desktop is asked at most once here; a later change of its switch is not noticed unless
    // setHighContrast is called.
    if (!g_highContrast) g_highContrast = desktopHighContrast();
    return *g_highContrast;
}

}  // namespace

void platform::ui::setHighContrast(bool on) {
    // Goes through highContrast() so that a first call compares with the desktop's own setting,
    // not with an assumed off.
    const bool changed = highContrast() != on;
    // Stored before any message is sent, so a window that queries SPI_GETHIGHCONTRAST in its
    // handler reads the new state.
    g_highContrast = on;
    if (!changed) return;
    // The windows are collected first, because a handler may create or destroy windows, which
    // should not happen in the middle of the enumeration.
    std::vector<HWND> tops;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tops));
    // A handler may have destroyed a window further down the list, so each one is checked just
    // before its turn.
    for (HWND hwnd : tops)
        if (IsWindow(hwnd)) SendMessageW(hwnd, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
}

// The listener is called even if no colour had been changed.
void platform::ui::resetSystemColours() {
    g_schemeSet = false;
    if (g_schemeListener) g_schemeListener();
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: case SM_CXFULLSCREEN: return screenRect(false).width();
        case SM_CYSCREEN: return screenRect(false).height();
        // The work area less a caption of 23 pixels: a work height of 768 gives 745.
        case SM_CYFULLSCREEN: return screenRect(true).height() - 23;
        case SM_XVIRTUALSCREEN: return screenRect(false).x();
        case SM_YVIRTUALSCREEN: return screenRect(false).y();
        case SM_CXVIRTUALSCREEN: return screenRect(false).width();
        case SM_CYVIRTUALSCREEN: return screenRect(false).height();
        case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL:
        case SM_CYVTHUMB: case SM_CXHTHUMB: return 17;
        case SM_CYCAPTION: return 23;
        case SM_CYSMCAPTION: return 17;
        case SM_CXBORDER: case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME: case SM_CYFRAME: return 4;
        case SM_CXEDGE: case SM_CYEDGE: return 2;
        case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
        case SM_CXSMICON: case SM_CYSMICON: return 16;
        case SM_CYMENU: return 20;
        // Follows setCaptionButtonSize; the other sizes here are constants.
        case SM_CXSIZE: case SM_CYSIZE: return g_captionButton;
        case SM_CXMIN: return 136;
        case SM_CYMIN: return 39;
        case SM_CXMINIMIZED: return 160;
        case SM_CYMINIMIZED: return 28;
        case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: case SM_CXDRAG: case SM_CYDRAG: return 4;
        case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 15;
        // The single monitor here matches the single handle that the monitor functions below give
        // out.
        case SM_MOUSEWHEELPRESENT: case SM_CMONITORS: return 1;
        case SM_SWAPBUTTON: return 0;
        // An unknown index gives 0, the same as a metric whose value is 0.
        default: return 0;
    }
}

COLORREF GetSysColor(int index) { return platform::ui::detail::sysColour(index); }

// A null buffer or an action not listed returns FALSE and writes nothing. The last parameter is
// ignored, as no action here stores a setting.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT) {
    if (!pvParam) return FALSE;
    switch (action) {
        case SPI_GETWORKAREA: {
            // The edges are built from position plus size because a RECT's right and bottom lie
            // one past the last pixel, while QRect::right() is the last pixel itself.
            const QRect r = screenRect(true);
            *static_cast<RECT*>(pvParam) = RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
            return TRUE;
        }
        case SPI_GETWHEELSCROLLLINES:
        case SPI_GETWHEELSCROLLCHARS: *static_cast<UINT*>(pvParam) = 3; return TRUE;
        case SPI_GETDRAGFULLWINDOWS:
        // One comparison answers both: TRUE for dragging full windows, FALSE for a screen reader.
        case SPI_GETSCREENREADER: *static_cast<BOOL*>(pvParam) = action == SPI_GETDRAGFULLWINDOWS; return TRUE;
        case SPI_GETMOUSEHOVERTIME: *static_cast<UINT*>(pvParam) = 400; return TRUE;
        case SPI_GETHIGHCONTRAST: {
            auto* record = static_cast<HIGHCONTRASTW*>(pvParam);
            // The caller must set cbSize beforehand; a record that is too small is refused
            // untouched.
            if (record->cbSize < sizeof(HIGHCONTRASTW)) return FALSE;
            record->dwFlags = highContrast() ? HCF_HIGHCONTRASTON : 0;
            record->lpszDefaultScheme = nullptr;
            return TRUE;
        }
        case SPI_GETNONCLIENTMETRICS: {
            // Callers size the record themselves (some pass a larger buffer); fill what fits.
            const UINT size = uiParam ? uiParam : static_cast<NONCLIENTMETRICSW*>(pvParam)->cbSize;
            // A record one int short of the full structure is still accepted, for callers built
            // with the form that lacks the last field.
            if (size < sizeof(NONCLIENTMETRICSW) - sizeof(int)) return FALSE;
            NONCLIENTMETRICSW m{};
            m.cbSize = sizeof(NONCLIENTMETRICSW);
            m.iBorderWidth = 1;
            m.iScrollWidth = m.iScrollHeight = 17;
            m.iCaptionWidth = m.iCaptionHeight = g_captionButton;
            m.iSmCaptionWidth = m.iSmCaptionHeight = 22;
            m.iMenuWidth = m.iMenuHeight = 19;
            fillFont(m.lfCaptionFont, -12, 400);
            fillFont(m.lfSmCaptionFont, -12, 400);
            fillFont(m.lfMenuFont, -12, 400);
            fillFont(m.lfStatusFont, -12, 400);
            fillFont(m.lfMessageFont, -12, 400);
            // Copies the smaller of the two sizes: a short record is not overrun, and the tail of
            // a larger buffer stays as it was.
            std::memcpy(pvParam, &m, std::min<std::size_t>(size, sizeof m));
            return TRUE;
        }
        default: return FALSE;
    }
}

BOOL MessageBeep(UINT) {
    ++beeps;
    // The beep needs a widget application; with a plainer application object, or none, the call is
    // just counted.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
    return TRUE;
}

unsigned platform::ui::beepCount() { return beeps.load(); }

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    // A window without a rectangle gets the one monitor unless the caller asked for null.
    if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : reinterpret_cast<HMONITOR>(1);
    // The window's centre decides: edges 100 and 300 test x = 200.
    return MonitorFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, flags);
}

// The value 1 is a token for the only monitor, not a pointer, and must not be dereferenced. A
// point off the screen still gets it unless the flags ask for null.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    const QRect s = screenRect(false);
    if (!s.contains(pt.x, pt.y) && flags == MONITOR_DEFAULTTONULL) return nullptr;
    return reinterpret_cast<HMONITOR>(1);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    // Accepts just the token given out above; a larger cbSize is allowed, a smaller one is not.
    if (monitor != reinterpret_cast<HMONITOR>(1) || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
    const QRect s = screenRect(false);
    const QRect w = screenRect(true);
    info->rcMonitor = RECT{s.x(), s.y(), s.x() + s.width(), s.y() + s.height()};
    info->rcWork = RECT{w.x(), w.y(), w.x() + w.width(), w.y() + w.height()};
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    // The size must match exactly, unlike the records above that may be larger.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) return FALSE;
    *info = OSVERSIONINFOW{sizeof(OSVERSIONINFOW), 6, 0, 6000, VER_PLATFORM_WIN32_NT, {}};
    return TRUE;
}
