/*
 * Fills the Tools menu from the registry, starts the external programs behind its items and
 * watches files for changes made outside. One shared state holds it all: BuildToolsMenu gives each
 * tool a command id, and the enable, status and run calls look that id up. A run checks the data
 * folder, builds the arguments and spawns the process. Watchers live beside the menu and are
 * polled until they report that they are finished. The state has no lock, so callers have to stay
 * on one thread.
 */
#include "ui/shell/tools_menu.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "foundation/settings/reg_key.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/win_app.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/percent_done.h"

extern char** environ;

namespace shell {
namespace {

constexpr LPCWSTR kToolsKey = u"SOFTWARE\\Quorvane Music Software\\Tools Menu";

struct ToolsState {
    std::map<UINT, std::unique_ptr<CExtTool>> tools;  // the tools dictionary
    bool built = false;
    int builtCount = 0;
    HMENU popup = nullptr;  // the popup the tools were put into
    // No value means the folder has not been looked for yet; an empty path means the search
    // failed, and it is not repeated before a reset.
    std::optional<std::filesystem::path> dataFolder;
    std::vector<std::unique_ptr<CWatcher>> watchers;
    bool polling = false;
    // Holds the "to all" answers, which the watchers of one polling round share.
    WatcherPass pass;
};

ToolsState& state() {
    static ToolsState s;
    return s;
}

std::filesystem::path programFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current folder stands in for the program's.
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

// "/tmp//" becomes "/tmp", while a lone "/" is kept because the last character is never removed.
std::u16string withoutTrailingSeparator(std::u16string s) {
    while (s.size() > 1 && (s.back() == u'/' || s.back() == u'\\')) s.pop_back();
    return s;
}

// A string value of at most `maxChars` characters; empty when missing or longer.
CString readString(CRegKeyBase& key, LPCWSTR name, std::uint32_t maxChars) {
    // One extra element leaves room for the terminator, and the size is passed in bytes: 32
    // characters make a buffer of 33, or 66 bytes.
    std::vector<WCHAR> buffer(maxChars + 1, 0);
    key.GetStringBuf(name, u"", buffer.data(), static_cast<std::uint32_t>(buffer.size() * sizeof(WCHAR)));
    return CString(buffer.data());
}

// The template split at blanks outside double quotes; quotes group and are dropped. A quoted
// empty text is an argument of its own.
std::vector<std::u16string> splitTemplate(const std::u16string& text) {
    std::vector<std::u16string> out;
    std::u16string current;
    // `started` tells a quoted empty text from mere blanks: a "" b gives three arguments, the
    // middle one empty, while two blanks in a row add nothing. A quote left open runs to the end
    // of the text.
    bool inQuotes = false, started = false;
    for (char16_t c : text) {
        if (c == u'"') {
            inQuotes = !inQuotes;
            started = true;
        } else if (!inQuotes && (c == u' ' || c == u'\t')) {
            if (started) out.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is cleared before the next
            // argument.
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started) out.push_back(std::move(current));
    return out;
}

}  // namespace

// Falls back to the folder part of the program's path: "/opt/tools/edit" gives "/opt/tools". A
// bare name gives an empty text, and SpawnTool then leaves the working folder as it is.
CString CExtTool::GetWorkingFolder() const {
    if (!m_strCurrentDir.str().empty()) return m_strCurrentDir;
    const std::u16string& exe = m_strExePath.str();
    const auto slash = exe.find_last_of(u"/\\");
    return slash == std::u16string::npos ? CString() : CString(exe.substr(0, slash));
}

// The template is split before its fields are filled in, so a title with blanks stays one
// argument: with the title "My Song", -t $(FILEBASE) gives the program's path, "-t" and "My Song".
// Inserted text is not searched for fields again.
std::vector<std::u16string> CGenericTool::BuildArguments(const ToolSubject& subject) const {
    std::vector<std::u16string> args{m_strExePath.str()};
    for (const std::u16string& piece : splitTemplate(m_strArgs.str())) {
        std::u16string arg;
        bool ended = false;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] == u'$' && i + 1 < piece.size() && piece[i + 1] == u'(') {
                const auto close = piece.find(u')', i + 2);
                if (close == std::u16string::npos) {
                    ended = true;  // an open field ends the template
                    break;
                }
                const std::u16string name = piece.substr(i + 2, close - i - 2);
                if (platform::text::equalNoCase(name, u"FILEBASE")) arg += subject.title.str();
                else if (platform::text::equalNoCase(name, u"FILE")) arg += subject.path.str();
                // The loop's own increment then steps past the closing parenthesis. A field with
                // any other name has added nothing by now.
                i = close;
                continue;
            }
            arg += piece[i];
        }
        if (ended) {
            // Text before the open field is kept and later pieces are dropped: -a x$(FILE b ends
            // as "-a" and "x".
            if (!arg.empty()) args.push_back(std::move(arg));
            break;
        }
        // Pushed even when empty, so a field without a value still holds its place among the
        // arguments.
        args.push_back(std::move(arg));
    }
    return args;
}

BOOL CGenericTool::Run(const ToolSubject& subject) {
    // TRUE means that a process was started, not that the tool did its work; nothing here waits
    // for it.
    return SpawnTool(BuildArguments(subject), GetWorkingFolder()) > 0 ? TRUE : FALSE;
}

// Returns the process id, or -1 if there is no program or the spawn fails. With `keep` the caller
// must wait for the child, as CWaveWatcher::Poll does for its process; otherwise a detached thread
// collects it, so that no zombie remains.
pid_t SpawnTool(const std::vector<std::u16string>& arguments, const CString& folder, bool keep) {
    if (arguments.empty() || arguments[0].empty()) return -1;
    std::vector<std::string> storage;
    storage.reserve(arguments.size());
    for (const auto& a : arguments) storage.push_back(platform::text::toUtf8(a));
    // The pointers are taken only after storage is complete, since growing it could move the
    // strings and leave argv dangling. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string dir = platform::text::toUtf8(folder.str());
    // The change of folder happens in the child, so this process keeps its own working folder.
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    // A bare name is looked up on the search path; anything with a separator is taken as given.
    const bool bare = storage[0].find('/') == std::string::npos;
    const int rc = bare ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    // The child may still fail before it runs the program (a missing working folder): it then
    // ends at once with 127.
    if (!keep) std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return pid;
}

// Tries the ini setting, then the system's temporary folder, then TOOLDATA beside the program, and
// creates the folder if needed. The result is kept until ResetToolsMenu, so later changes to the
// setting or the environment have no effect before that.
std::filesystem::path GetToolDataFolder() {
    ToolsState& s = state();
    if (s.dataFolder) return *s.dataFolder;
    std::u16string folder;
    if (auto* app = dynamic_cast<CBaseApp*>(AfxGetApp())) {
        CString ini;
        app->GetIniString(ini, u"ToolTempFileDir", u"");
        folder = withoutTrailingSeparator(ini.str());
    }
    if (folder.empty()) {
        std::error_code ec;
        const auto temp = std::filesystem::temp_directory_path(ec);
        if (!ec) folder = withoutTrailingSeparator(platform::text::fromUtf8(temp.string()));
        // When the temporary folder is the one TMP names and TEMP is set too, TEMP wins: TMP=/a
        // and TEMP=/b give /b.
        const char* tmp = std::getenv("TMP");
        const char* tempVar = std::getenv("TEMP");
        if (!folder.empty() && tmp && tempVar &&
            folder == withoutTrailingSeparator(platform::text::fromUtf8(tmp)))
            folder = withoutTrailingSeparator(platform::text::fromUtf8(tempVar));
    }
    std::filesystem::path path = folder.empty() ? programFolder() / "TOOLDATA"
                                                : std::filesystem::path(platform::text::toUtf8(folder));
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // A folder that could not be created becomes an empty path, which makes RunToolsMenuCommand
    // refuse to start a tool.
    if (!std::filesystem::is_directory(path, ec)) path.clear();
    s.dataFolder = path;
    return path;
}

// Reads the registry on the first call only. Later calls cut the popup back to the length it had
// after that build, which removes whatever was appended behind the tools.
void BuildToolsMenu(HMENU popup) {
    ToolsState& s = state();
    if (s.built) {
        while (GetMenuItemCount(popup) > s.builtCount) DeleteMenu(popup, s.builtCount, MF_BYPOSITION);
    } else {
        DeleteMenu(popup, kToolsPlaceholderCommand, MF_BYCOMMAND);
        CRegKeyBase key(kToolsKey, nullptr, 0, kRegRootLocalMachine, FALSE);
        UINT id = kFirstToolCommand;
        for (DWORD index = 0; key.IsOpen(); ++index) {
            WCHAR name[261] = {};
            // Set again on each pass, because RegEnumKeyExW replaces it with the length of the
            // name it found.
            DWORD chars = 261;
            if (RegEnumKeyExW(key.GetHandle(), index, name, &chars, nullptr, nullptr, nullptr, nullptr) != 0) break;
            CRegKeyBase sub(name, 0, key.GetHandle(), FALSE);
            const CString type = readString(sub, u"Type", 32);
            const CString text = readString(sub, u"MenuText", 128);
            auto tool = std::make_unique<CGenericTool>();
            tool->m_strExePath = readString(sub, u"ExePath", 260);
            // An incomplete entry is skipped before an id is used, so ids stay consecutive: if the
            // second of three entries is skipped, the third gets kFirstToolCommand + 1.
            if (type.str() != u"Generic" || text.str().empty() || tool->m_strExePath.str().empty()) continue;
            tool->m_strCurrentDir = readString(sub, u"CurrentDirectory", 260);
            tool->m_strHelpFile = readString(sub, u"HelpFilePath", 260);
            tool->m_nHelpTopic = static_cast<std::int32_t>(sub.GetDWord(u"HelpFileTopic", 0xFFFFFFFFu));
            tool->m_strStatusText = readString(sub, u"StatusBarText", 256);
            tool->m_strArgs = readString(sub, u"Args", 260);
            AppendMenuW(popup, MF_STRING, id, text);
            s.tools[id] = std::move(tool);
            ++id;
        }
        // Also counts items that stood in the popup before the tools, since trimming compares
        // against the whole length.
        s.builtCount = GetMenuItemCount(popup);
        s.built = true;
        s.popup = popup;
    }
    // Control-surface items come from the surface host, which offers none yet.
}

BOOL IsToolsPopup(HMENU popup) {
    if (!popup || !IsMenu(popup)) return FALSE;
    const ToolsState& s = state();
    // The build removes the placeholder item, so from then on the stored handle identifies the
    // popup; before that the placeholder does.
    if (s.built) return popup == s.popup ? TRUE : FALSE;
    return GetMenuState(popup, kToolsPlaceholderCommand, MF_BYCOMMAND) != static_cast<UINT>(-1) ? TRUE : FALSE;
}

BOOL IsToolsMenuCommand(UINT id) { return state().tools.count(id) != 0 ? TRUE : FALSE; }

BOOL IsToolsMenuCommandEnabled(UINT id, BOOL recording) {
    auto it = state().tools.find(id);
    if (it == state().tools.end()) return FALSE;
    return !recording && it->second->IsEnabled() ? TRUE : FALSE;
}

BOOL RunToolsMenuCommand(const ToolSubject& subject, UINT id) {
    auto it = state().tools.find(id);
    if (it == state().tools.end()) return FALSE;
    // The path itself is not passed on; the call makes sure that the folder exists before the tool
    // starts.
    if (GetToolDataFolder().empty()) return FALSE;
    return it->second->Run(subject);
}

CString GetToolStatusText(UINT id) {
    auto it = state().tools.find(id);
    return it == state().tools.end() ? CString() : it->second->m_strStatusText;
}

// ---- watchers ---------------------------------------------------------------------------------

CWaveWatcher::CWaveWatcher(CStream* stream, std::int32_t index, std::filesystem::path file, CString eventName,
                           pid_t process, Reload reload, Ask ask)
    : m_pStream(stream),
      m_nIndex(index),
      m_file(std::move(file)),
      m_process(process),
      m_eventName(std::move(eventName)),
      m_reload(std::move(reload)),
      m_ask(ask ? std::move(ask) : Ask(&AskYesNoAll)) {
    std::error_code ec;
    // If the time cannot be read, the result is the earliest possible one, so the file counts as
    // changed once it becomes readable.
    m_lastWrite = std::filesystem::last_write_time(m_file, ec);
    if (m_pStream) {
        m_pStream->AddAdviseSink(this);
        m_pStream->AddEventsAdviseSink(this);
    }
}

// The watcher owns the watched file and deletes it here. The stream pointer is already null if the
// stream went first, so a destroyed stream is not called.
CWaveWatcher::~CWaveWatcher() {
    if (m_pStream) {
        m_pStream->RemoveAdviseSink(this);
        m_pStream->RemoveEventsAdviseSink(this);
    }
    std::error_code ec;
    std::filesystem::remove(m_file, ec);
}

// Returns 1 to be polled again and 0 when finished, upon which PollToolWatchers destroys the
// watcher. A stream or event that is gone finishes it at once.
int CWaveWatcher::Poll() {
    if (!m_pStream || m_nIndex < 0) return 0;
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(m_file, ec);
    WatcherPass& pass = CurrentWatcherPass();
    if (!ec && written > m_lastWrite) {
        // Stored before the question, so one write is offered once, whatever the answer.
        m_lastWrite = written;
        if (!pass.noToAll) {
            bool yes = pass.yesToAll;
            if (!yes) {
                CString text, caption;
                text.Format(resources::loadString(16936).c_str(), m_eventName.GetString());
                caption.Format(resources::loadString(16937).c_str(), m_eventName.GetString());
                const int answer = m_ask(text, caption);
                if (answer == IDYESTOALL) pass.yesToAll = true;
                if (answer == IDNOTOALL) pass.noToAll = true;
                yes = answer == IDYES || answer == IDYESTOALL;
            }
            if (yes && m_reload) {
                // The replacement is this watcher's own change: it must not move the index.
                m_pStream->RemoveEventsAdviseSink(this);
                m_reload(m_pStream, m_nIndex, m_file);
                m_pStream->AddEventsAdviseSink(this);
            }
        }
    }
    // Tested after the file, so a write made just before the tool ended is still offered. Ids of 0
    // or less must not reach waitpid, where they stand for groups of children.
    if (m_process <= 0) return 0;
    // With WNOHANG, 0 means the child is still running. Its id, which also collects it, or an
    // error ends the watching.
    return ::waitpid(m_process, nullptr, WNOHANG) == 0 ? 1 : 0;
}

HRESULT CWaveWatcher::OnStreamDestroyed(CStream* stream) {
    if (stream == m_pStream) {
        m_pStream = nullptr;
        m_nIndex = -1;
    }
    return 0;
}

HRESULT CWaveWatcher::OnEventsInserted(CStream* stream, std::int32_t index, std::int32_t count) {
    // With the event at 5, inserting two at 5 moves it to 7, while inserting at 6 leaves it at 5.
    if (stream == m_pStream && m_nIndex >= 0 && index <= m_nIndex) m_nIndex += count;
    return 0;
}

HRESULT CWaveWatcher::OnEventsRemoved(CStream* stream, std::int32_t index, std::int32_t count) {
    if (stream != m_pStream || m_nIndex < 0) return 0;
    // With the event at 5, removing two from 4 takes it away and gives -1; removing two from 1
    // moves it to 3.
    if (m_nIndex >= index && m_nIndex < index + count) m_nIndex = -1;
    else if (index + count <= m_nIndex) m_nIndex -= count;
    return 0;
}

HRESULT CWaveWatcher::OnEventsSwapped(CStream* stream, std::int32_t i, std::int32_t j) {
    if (stream != m_pStream || m_nIndex < 0) return 0;
    if (m_nIndex == i) m_nIndex = j;
    else if (m_nIndex == j) m_nIndex = i;
    return 0;
}

void AddToolWatcher(std::unique_ptr<CWatcher> watcher) { state().watchers.push_back(std::move(watcher)); }

std::size_t GetToolWatcherCount() { return state().watchers.size(); }

WatcherPass& CurrentWatcherPass() { return state().pass; }

void PollToolWatchers() {
    ToolsState& s = state();
    // A question or reload inside Poll may lead back here. The inner call returns at once, so it
    // cannot erase watchers under the outer loop or reset its answers.
    if (s.polling) return;
    s.polling = true;
    s.pass = WatcherPass{};
    // Index and size are read anew on each turn, so a watcher added during a Poll does not upset
    // the loop and is polled in the same round. After an erase the index stays, as the next
    // watcher has moved into its place.
    for (std::size_t i = 0; i < s.watchers.size();) {
        if (s.watchers[i]->Poll() == 0) {
            s.watchers.erase(s.watchers.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    s.polling = false;
}

// Destroys the watchers, which deletes their files, and forgets the tools and the data folder, so
// that the next BuildToolsMenu reads the registry again. The popup's own items are not touched.
void ResetToolsMenu() {
    ToolsState& s = state();
    s.watchers.clear();
    s.tools.clear();
    s.built = false;
    s.builtCount = 0;
    s.popup = nullptr;
    s.dataFolder.reset();
    s.pass = WatcherPass{};
}

}  // namespace shell
