// The Tools menu: external programs that installers register in the machine's registry under
// "SOFTWARE\Quorvane Music Software\Tools Menu" (one subkey per tool), started with a command line
// made from the tool's argument template and the active project, and the watchers that bring
// audio files edited by such a program back into the project when it saves them.
//
// A tool is started with posix_spawn, never through a shell: its argument template is first split
// into arguments at blanks (double quotes group and are dropped), and only then do the fields
// "$(FILE)" (the project's full path) and "$(FILEBASE)" (its title) fill argument text, so a
// path with blanks or quotes stays one argument and cannot add arguments of its own. Field
// names compare without regard to case; any other name inserts nothing; a field without its ")"
// ends the template. UI thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/stream_advise_sink.h"
#include "interfaces/stream_events_advise_sink.h"
#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

class CStream;

namespace shell {

// The first command id of registry tools, the placeholder item the first build removes, and the
// base of control-surface items before the popup's item count is added.
inline constexpr UINT kFirstToolCommand = 56065;
inline constexpr UINT kToolsPlaceholderCommand = 33654;
inline constexpr UINT kSurfaceCommandBase = 56075;
// Posted by the main frame to itself when the application is activated: the watchers poll.
inline constexpr UINT kMsgToolsCheckFiles = 0x806E;

// What a tool is run on: the selection's project document.
struct ToolSubject {
    CString path;   // full path of the project file (empty for an unsaved project)
    CString title;  // the document's default title
};

class CExtTool {
public:
    virtual ~CExtTool() = default;
    virtual BOOL IsEnabled() const = 0;
    // Starts the tool on the subject; TRUE when its process started.
    virtual BOOL Run(const ToolSubject& subject) = 0;

    // The folder the process starts in: the tool's own, else the program's folder.
    CString GetWorkingFolder() const;

    CString m_strExePath;
    CString m_strCurrentDir;
    CString m_strHelpFile;
    std::int32_t m_nHelpTopic = -1;
    CString m_strStatusText;
};

class CGenericTool : public CExtTool {
public:
    BOOL IsEnabled() const override { return TRUE; }
    BOOL Run(const ToolSubject& subject) override;
    // The program path as stored, then the template's arguments with their fields filled.
    std::vector<std::u16string> BuildArguments(const ToolSubject& subject) const;

    CString m_strArgs;
};

// Starts a program with these arguments (the first names the program) in a folder; the child's
// id, or -1 when it did not start. The child is reaped when it ends unless `keep` asks the
// caller to wait for it.
pid_t SpawnTool(const std::vector<std::u16string>& arguments, const CString& folder, bool keep = false);

// The folder tools keep their data in, computed on first use: the INI setting "ToolTempFileDir",
// else the temporary folder (TEMP when that folder is TMP's value and both are set), else
// "TOOLDATA" in the program's folder; made when missing. Empty when it cannot be made.
std::filesystem::path GetToolDataFolder();

// Fills the Tools popup: on the first call the placeholder goes and the registry's complete
// "Generic" tools are appended with ids from 56065 in subkey order; later calls only renew the
// items after them. Control-surface items follow when a surface host offers property pages
// (none is built yet, so there are none).
void BuildToolsMenu(HMENU popup);
// Whether a popup being opened is the Tools popup: the one holding the placeholder item before the
// first build, the one built since.
BOOL IsToolsPopup(HMENU popup);
// Whether the command is one of the menu's tools.
BOOL IsToolsMenuCommand(UINT id);
BOOL IsToolsMenuCommandEnabled(UINT id, BOOL recording);
// Runs a tool on the subject, once its data folder is available; TRUE when it started.
BOOL RunToolsMenuCommand(const ToolSubject& subject, UINT id);
CString GetToolStatusText(UINT id);

// Watchers: polled in order each time the program is activated; one whose poll answers 0 is
// removed and deleted.
class CWatcher {
public:
    virtual ~CWatcher() = default;
    // 1 to keep watching, 0 when done.
    virtual int Poll() = 0;
};

// The answers the user gave in one pass over the watchers.
struct WatcherPass {
    bool yesToAll = false;
    bool noToAll = false;
};

// Watches the audio file of one event of a stream while an external program edits it.
class CWaveWatcher : public CWatcher, public IStreamAdviseSink, public IStreamEventsAdviseSink {
public:
    // Puts the file's new contents into the stream at the watched index; TRUE on success.
    using Reload = std::function<bool(CStream* stream, std::int32_t index, const std::filesystem::path& file)>;
    // The question: text and caption, answered IDYES, IDNO, IDYESTOALL or IDNOTOALL.
    using Ask = std::function<int(LPCWSTR text, LPCWSTR caption)>;

    CWaveWatcher(CStream* stream, std::int32_t index, std::filesystem::path file, CString eventName, pid_t process,
                 Reload reload, Ask ask = {});
    ~CWaveWatcher() override;

    int Poll() override;
    std::int32_t GetIndex() const { return m_nIndex; }
    CStream* GetStream() const { return m_pStream; }

    HRESULT OnStreamDestroyed(CStream* stream) override;
    HRESULT OnEventsInserted(CStream* stream, std::int32_t index, std::int32_t count) override;
    HRESULT OnEventsRemoved(CStream* stream, std::int32_t index, std::int32_t count) override;
    HRESULT OnEventsSwapped(CStream* stream, std::int32_t i, std::int32_t j) override;
    HRESULT OnEventsReset(CStream*, std::int32_t) override { return 0; }

private:
    CStream* m_pStream;
    std::int32_t m_nIndex;
    std::filesystem::path m_file;
    std::filesystem::file_time_type m_lastWrite{};
    pid_t m_process;
    CString m_eventName;
    Reload m_reload;
    Ask m_ask;
};

// Adds a watcher to the list (which owns it).
void AddToolWatcher(std::unique_ptr<CWatcher> watcher);
std::size_t GetToolWatcherCount();
// The handler of the main frame's activation message: clears the pass's answers and polls every
// watcher in order. Not re-entered while it runs.
void PollToolWatchers();
// The pass's answers, which watchers read and set.
WatcherPass& CurrentWatcherPass();

// Forgets the tools, the built menu, the data folder and the watchers (shut-down and tests).
void ResetToolsMenu();

}  // namespace shell
