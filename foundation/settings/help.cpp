/*
 * Turns help requests into pages opened by the desktop's viewer. CHtmlHelpHost maps a framework
 * command to a help-system command and passes it, with the help file's name, to a function held in
 * m_help. The one MakeFolderHelp builds splits that name into folder and page, picks the page, and
 * lets openPage check it and start the launcher with a file URL. Init has to obtain a non-zero
 * cookie first; without it ShowTopic and ShowPage refuse, and Shutdown gives it up again.
 */
#include "foundation/settings/help.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "foundation/text/path_utils.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char16_t kPageSeparator[] = u"::/";

// file:// URLs carry the path percent-encoded as UTF-8.
std::string percentEncode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned so that c >> 4 stays within 0 to 15 for bytes above 127: the UTF-8 bytes
    // C3 A9 become %C3%A9.
    for (unsigned char c : s) {
        // The slash stays plain to keep the path's structure, while '#' and '%' in a file name are
        // escaped and cannot be read as an anchor or an escape.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The page listed for a context number in the folder's "contexts.txt".
std::string contextPage(const fs::path& folder, std::uintptr_t id) {
    std::ifstream in(folder / "contexts.txt");
    std::string line;
    int lines = 0;
    // The cap bounds the work on a huge file. When the file is missing, the first getline fails
    // and the result is empty.
    while (lines++ < 100000 && std::getline(in, line)) {
        std::istringstream fields(line);
        unsigned long long number = 0;
        std::string page;
        // Lines that do not start with a number and a page are skipped, and the first match wins.
        // The page name ends at the first blank.
        if (fields >> number >> page && number == id) {
            return page;
        }
    }
    return {};
}

// Opens `page` (with an optional "#anchor") inside `folder`; 0 when the page
// lies outside the folder, does not exist or the viewer cannot be started.
std::uintptr_t openPage(const foundation::HelpLauncher& launcher, const fs::path& folder,
                        const std::string& pageWithAnchor) {
    std::string page = pageWithAnchor;
    std::string anchor;
    // The anchor is split off before the file checks, since "keys.html#copy" is no file on disk;
    // it is put back on the URL afterwards.
    const size_t hash = page.find('#');
    if (hash != std::string::npos) {
        anchor = page.substr(hash + 1);
        page.resize(hash);
    }
    std::error_code ec;
    const fs::path base = fs::absolute(folder, ec).lexically_normal();
    // An absolute page would replace the base in base / page instead of being appended to it.
    if (ec || page.empty() || fs::path(page).is_absolute()) {
        return 0;
    }
    const fs::path target = (base / page).lexically_normal();
    // With the base /help, "a/../b.html" becomes /help/b.html and passes, while "../b.html"
    // becomes /b.html, whose relative path starts with ".." and is refused.
    const fs::path inside = target.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..") {
        return 0;  // topics may come from plug-ins: keep them inside the folder
    }
    // The overload with an error code returns false for a missing file instead of throwing; a
    // directory is refused as well.
    if (!fs::is_regular_file(target, ec)) {
        return 0;
    }
    std::string url = "file://" + percentEncode(target.string());
    if (!anchor.empty()) {
        url += "#" + percentEncode(anchor);
    }
    return launcher && launcher({"xdg-open", url}) ? 1 : 0;
}

}  // namespace

namespace foundation {

bool LaunchDesktopViewer(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // posix_spawnp takes non-const pointers but does not change the strings. They belong to
        // argv, which outlives the call.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    // The argument array must end with a null pointer.
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return false;
    }
    // Reap the viewer when it ends so that no zombie is left behind.
    std::thread([pid] {
        // The thread outlives this function, so it holds its own copy of pid.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

HtmlHelpFn MakeFolderHelp(HelpLauncher launcher) {
    // Copying a std::function copies its captures; the shared pointer lets all copies draw cookies
    // from one counter.
    auto cookies = std::make_shared<std::atomic<DWORD>>(0);
    return [launcher = std::move(launcher), cookies](void* /*owner*/, LPCWSTR file, UINT command,
                                                     std::uintptr_t data) -> std::uintptr_t {
        if (command == HH_INITIALIZE) {
            if (!data) {
                return 0;
            }
            DWORD cookie = ++*cookies;
            // After 4294967295 the counter wraps to 0, which callers read as not initialised, so
            // the next value is taken.
            if (cookie == 0) {
                cookie = ++*cookies;
            }
            *reinterpret_cast<DWORD*>(data) = cookie;
            return 1;
        }
        if (command == HH_UNINITIALIZE || !file || !*file) {
            return 0;
        }
        std::u16string request(file);
        std::u16string page;
        const size_t sep = request.find(kPageSeparator);
        if (sep != std::u16string::npos) {
            // Skips the three characters of "::/": "/opt/help::/intro.html" gives the folder
            // "/opt/help" and the page "intro.html".
            page = request.substr(sep + 3);
            request.resize(sep);
        }
        const fs::path folder(platform::text::toUtf8(request));
        switch (command) {
            case HH_DISPLAY_TOPIC:
                return openPage(launcher, folder,
                                page.empty() ? "index.html" : platform::text::toUtf8(page));
            case HH_DISPLAY_INDEX:
                return openPage(launcher, folder, "index.html");
            case HH_HELP_CONTEXT: {
                const std::string listed = contextPage(folder, data);
                return openPage(launcher, folder, listed.empty() ? "index.html" : listed);
            }
            default:
                // Pop-ups and closing belong to a viewer of our own; the
                // desktop's viewer offers neither.
                return 0;
        }
    };
}

}  // namespace foundation

CHtmlHelpHost::CHtmlHelpHost(foundation::HtmlHelpFn helpSystem) : m_help(std::move(helpSystem)) {}

UINT CHtmlHelpHost::MapCommand(UINT winHelpCommand) {
    switch (winHelpCommand) {
        case HELP_CONTEXT:
            return HH_HELP_CONTEXT;
        case HELP_QUIT:
            return HH_CLOSE_ALL;
        case HELP_INDEX:
            return HH_DISPLAY_INDEX;
        case HELP_CONTEXTPOPUP:
            return HH_DISPLAY_TEXT_POPUP;
        case HELP_CONTEXTMENU:
            return HH_TP_HELP_CONTEXTMENU;
        case HELP_WM_HELP:
            return HH_TP_HELP_WM_HELP;
        default:
            // HELP_FINDER and unknown requests end up here too; ShowTopic relies on this to drop
            // their data.
            return HH_DISPLAY_TOPIC;
    }
}

BOOL CHtmlHelpHost::Init(const void* module, void* ownerWindow, LPCWSTR fileName) {
    const std::u16string name = fileName ? std::u16string(fileName) : std::u16string();
    CString file;
    if (name.find_first_of(u"\\/") == std::u16string::npos) {
        // An empty or null name has no separator, so it reaches this test and never counts as a
        // path.
        if (name.empty()) {
            return FALSE;
        }
        WCHAR buffer[foundation::kMaxPath];
        if (!GetModuleFolderPath(module, buffer, foundation::kMaxPath, name.c_str())) {
            return FALSE;
        }
        file = CString(buffer);
    } else {
        file = CString(name);
    }
    DWORD cookie = 0;
    if (m_help) {
        // The help system writes the cookie through this address. If m_help is empty or declines,
        // the cookie stays 0 and Init returns FALSE.
        m_help(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<std::uintptr_t>(&cookie));
    }
    m_helpFile = file;
    m_ownerWindow = ownerWindow;
    m_cookie = cookie;
    return m_cookie != 0;
}

HRESULT CHtmlHelpHost::ShowTopic(UINT command, std::uintptr_t data, LPCWSTR file) {
    const bool fileGiven = file && *file;
    // A non-zero cookie can only have come from m_help, so the call below needs no test for an
    // empty function.
    if (!m_cookie || (!fileGiven && m_helpFile.IsEmpty())) {
        return E_INVALIDARG;
    }
    const UINT mapped = MapCommand(command);
    // Requests that fall through to the default topic carry data that is not
    // a topic of the help system; it is not passed on.
    if (mapped == HH_DISPLAY_TOPIC) {
        data = 0;
    }
    const CString target = fileGiven ? CString(file) : m_helpFile;
    // A zero answer becomes E_FAIL. With the folder help that includes pop-up and quit requests,
    // for which it shows nothing.
    return m_help(m_ownerWindow, target, mapped, data) ? S_OK : E_FAIL;
}

HRESULT CHtmlHelpHost::ShowPage(LPCWSTR page) {
    if (!m_cookie || !page || !*page || m_helpFile.IsEmpty()) {
        return E_INVALIDARG;
    }
    // Joins the two parts into the "folder::/page" form that the folder help takes apart again.
    const CString target = m_helpFile + kPageSeparator + CString(page);
    return m_help(m_ownerWindow, target, HH_DISPLAY_TOPIC, 0) ? S_OK : E_FAIL;
}

void CHtmlHelpHost::Shutdown() {
    if (m_cookie) {
        if (m_help) {
            // Here data is the cookie itself, not its address as in HH_INITIALIZE.
            m_help(nullptr, nullptr, HH_UNINITIALIZE, m_cookie);
        }
        // Makes a second Shutdown do nothing and later requests fail with E_INVALIDARG.
        m_cookie = 0;
    }
}
