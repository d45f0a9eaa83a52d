/*
 * Sends formatted diagnostic lines to an attached log server and raises user-interface signals for
 * failed assertions. Attach registers a channel and stores the server, and the reporting methods
 * then use that pair until Close or the server's closing callback drops it. Trace, warning and
 * fix-me lines are built in two passes: label, channel name and caller's format make a new format,
 * which then takes the arguments. Assertion reports use fixed formats and may also flash the
 * window, show a box or ask whether to stop logging. The user-interface hook is one pointer shared
 * by all logs.
 */
#include "foundation/threads/debug_log.h"

#include <atomic>

#include "platform/com/task_mem.h"
#include "platform/system/clock.h"
#include "platform/system/text.h"

namespace {

// Not owned: nothing here deletes the hook, so whoever installs it must keep it alive while logs
// can use it.
std::atomic<IDebugLogUi*> g_ui{nullptr};

constexpr char16_t kBurstCaption[] = u"Too many logged assertions";
constexpr char16_t kBurstText[] =
    u"A large number of assertions were logged in a very short time frame.\n"
    u"This may indicate an fatal error condition in the application.\n"
    u"Do you wish to retry or cancel error logging?";
constexpr char16_t kVerifyCaption[] = u"VERIFY failed!";
// This and the next two formats share one argument order: file, line, channel name, expression. A
// result reads: a.cpp(12)['Main']: Assertion 'x > 0' failed.
constexpr char kAssertLine[] = "%hs(%d)['%ls']: Assertion '%hs' failed.\r\n";
constexpr char kVerifyLine[] = "%hs(%d)['%ls']: Verify '%hs' failed.\r\n";
constexpr char kCheckLine[] = "%hs(%d)['%ls']: '%hs' failed.\r\n";

// A channel name becomes part of a format; its '%' signs must stay text.
template <class S>
S EscapePercent(const S& s) {
    S out;
    out.reserve(s.size());
    for (auto c : s) {
        out.push_back(c);
        if (c == '%')
            out.push_back(c);
    }
    return out;
}

}  // namespace

CDebugLog::~CDebugLog() {
    Close();
}

HRESULT CDebugLog::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    // Both interfaces lie on a single inheritance chain, so one pointer serves for either id. The
    // caller receives a counted reference.
    if (riid == platform::com::uuidof<IUnknown>() ||
        riid == platform::com::uuidof<IZrbLogClientAdvise>()) {
        *ppv = static_cast<IZrbLogClientAdvise*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CDebugLog::AddRef() {
    return static_cast<ULONG>(++refCount_);
}

ULONG CDebugLog::Release() {
    return static_cast<ULONG>(--refCount_);
}

HRESULT CDebugLog::OnLogServerClosing() {
    if (advised_ && server_ != nullptr) {
        // Disconnect needs a live server, so it comes before the reference is given up.
        server_->Disconnect();
        server_->Release();
        server_ = nullptr;
    }
    advised_ = false;
    return S_OK;
}

int CDebugLog::Open(const char*) {
    return 0;
}

// Gives up the reference without calling Disconnect, and also resets the channel. It may be called
// repeatedly, as the destructor and Attach do without checking first.
int CDebugLog::Close() {
    if (server_ != nullptr) {
        server_->Release();
        server_ = nullptr;
    }
    advised_ = false;
    channel_ = -1;
    return 1;
}

HRESULT CDebugLog::Attach(ILogServer* server, const WCHAR* channelName) {
    if (server == nullptr)
        return E_POINTER;
    // The old server goes before the new one is tried, so a failed registration leaves the log
    // detached. The reference is taken only after success, which means a failure has nothing to
    // undo.
    Close();
    std::int32_t channel = -1;
    const HRESULT hr = server->RegisterChannel(channelName, &channel);
    if (FAILED(hr))
        return hr;
    server->AddRef();
    server_ = server;
    channel_ = channel;
    advised_ = true;
    return hr;
}

ILogServer* CDebugLog::OpenLogServer(int, int) {
    return nullptr;
}

HRESULT CDebugLog::CallServer(std::intptr_t argument) {
    if (server_ == nullptr)
        return E_FAIL;
    return server_->Request(argument);
}

bool CDebugLog::IsLevelOn(std::int32_t level) {
    // Despite its name, IsFiltered answering S_OK means that the level is written; any other
    // result, S_FALSE included, counts as off.
    return server_ != nullptr && server_->IsFiltered(channel_, level) == S_OK;
}

std::u16string CDebugLog::ChannelName() {
    std::u16string name;
    WCHAR* raw = nullptr;
    if (server_ != nullptr && SUCCEEDED(server_->GetChannelName(channel_, &raw)) && raw != nullptr)
        name = raw;
    // The name arrives in task memory that this side must free, after it has been copied. Freeing
    // null does nothing, so one call covers every path.
    CoTaskMemFree(raw);
    return name;
}

void CDebugLog::Report(const char* format, ArgList args, std::int32_t level, const char* label) {
    if (quiet_ || server_ == nullptr || format == nullptr)
        return;
    // The name is about to become part of a format. A channel called "50%" goes in as "50%%" and
    // comes out as "50%" again when the arguments are applied.
    const std::u16string name = EscapePercent(ChannelName());
    std::string lineFormat = platform::text::formatA("%hs[%ls]: %hs", label, name, format);
    if (lineFormat.size() > kMaxLine - 1)
        lineFormat.resize(kMaxLine - 1);
    WriteFormatted(server_, channel_, level, lineFormat, args);
}

void CDebugLog::Report(const WCHAR* format, ArgList args, std::int32_t level, const WCHAR* label) {
    if (quiet_ || server_ == nullptr || format == nullptr)
        return;
    const std::u16string name = EscapePercent(ChannelName());
    // The wide variant ends its line format with a carriage return, which is lost if the format
    // has to be cut to 511 characters.
    std::u16string lineFormat = platform::text::formatW(u"%ls[%ls]: %ls\r", label, name, format);
    if (lineFormat.size() > kMaxLine - 1)
        lineFormat.resize(kMaxLine - 1);
    char16_t line[kMaxLine];
    platform::text::vformatToBufferW(line, kMaxLine, lineFormat, args);
    line[kMaxLine - 1] = 0;
    server_->WriteLine(channel_, level, line);
}

HRESULT CDebugLog::WriteFormatted(ILogServer* server, std::int32_t channel, std::int32_t level,
                                  std::string_view format, ArgList args) {
    const std::u16string wideFormat = platform::text::fromAnsi(format);
    char16_t line[kMaxLine];
    platform::text::vformatToBufferW(line, kMaxLine, wideFormat, args);
    line[kMaxLine - 1] = 0;
    return server->WriteLine(channel, level, line);
}

void CDebugLog::CheckAssertionBurst() {
    if (server_ == nullptr)
        return;
    const std::uint32_t now = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps. Calls that
    // come too early leave the stored tick and count alone, so their assertions are counted at the
    // next full check.
    if (now - lastCheckTick_ <= burstInterval_)
        return;
    std::int32_t count = 0;
    server_->GetCount(1, &count);
    // With the default limit of 5, a count going from 10 to 16 between checks asks the question,
    // while 15 does not.
    if (count - lastAssertionCount_ > burstLimit_) {
        IDebugLogUi* ui = g_ui.load();
        const bool retry = ui == nullptr || ui->AskRetry(kBurstCaption, kBurstText);
        // Tested again because the server can be detached while the question is open.
        if (!retry && server_ != nullptr)
            server_->StopErrorLogging();
    }
    lastCheckTick_ = now;
    lastAssertionCount_ = count;
}

void CDebugLog::FlashMainWindow() {
    if (IDebugLogUi* ui = g_ui.load())
        ui->FlashMainWindow(8, 75);
}

int CDebugLog::AssertFailed(const char* expression, const char* file, int line) {
    CheckAssertionBurst();
    if (server_ != nullptr) {
        const std::u16string name = ChannelName();
        const platform::text::FormatArg args[] = {file, line, name, expression};
        // The channel name is an argument here and not part of the format, so its '%' signs need
        // no escaping.
        WriteFormatted(server_, channel_, kLevelAssert, kAssertLine, args);
    }
    // Flashing does not depend on a server, so a failed assertion is signalled even when nothing
    // is logged.
    if (!showVerifyBox_)
        FlashMainWindow();
    return 0;
}

int CDebugLog::VerifyFailed(const char* expression, const char* file, int line) {
    if (quiet_)
        return 0;
    CheckAssertionBurst();
    const std::u16string name = ChannelName();
    const platform::text::FormatArg args[] = {file, line, name, expression};
    if (server_ != nullptr)
        WriteFormatted(server_, channel_, kLevelAssert, kVerifyLine, args);
    // The box also works without a server; the channel name in its text is then empty.
    if (showVerifyBox_) {
        std::string text = platform::text::vformatA(kVerifyLine, args);
        if (text.size() > kMaxBoxText - 1)
            text.resize(kMaxBoxText - 1);
        if (IDebugLogUi* ui = g_ui.load())
            ui->ShowExclamation(kVerifyCaption, platform::text::fromAnsi(text));
    } else {
        FlashMainWindow();
    }
    return 0;
}

int CDebugLog::CheckFailed(const char* expression, const char* file, int line) {
    // The mildest report: no burst check, no flashing and no box, only a line at warning level.
    if (quiet_ || server_ == nullptr)
        return 0;
    const std::u16string name = ChannelName();
    const platform::text::FormatArg args[] = {file, line, name, expression};
    WriteFormatted(server_, channel_, kLevelWarning, kCheckLine, args);
    return 0;
}

HRESULT CDebugLog::LogRegisterChannel(ILogServer* server, const WCHAR* name,
                                      std::int32_t* outChannel) {
    if (server == nullptr)
        return 0;
    // The server gets a copy of its own, freed again afterwards.
    if (name == nullptr)
        return server->RegisterChannel(nullptr, outChannel);
    // The copy lives only until the call returns, so the server must not keep the pointer.
    const std::u16string copy(name);
    return server->RegisterChannel(copy.c_str(), outChannel);
}

HRESULT CDebugLog::LogPrintfList(ILogServer* server, std::int32_t channel, std::int32_t level,
                                 const char* format, ArgList args) {
    // A null server or format, or a level that is off, yields 0, which is S_OK: callers cannot
    // tell a skipped line from a written one.
    if (server == nullptr || format == nullptr || server->IsFiltered(channel, level) != S_OK)
        return 0;
    return WriteFormatted(server, channel, level, format, args);
}

void CDebugLog::GlobalTraceList(std::int32_t channel, const char* format, ArgList args) {
    CDebugLog& app = foundation::AppLog();
    // Quiet flag and server come from the application's log, but the level is tested on the
    // caller's channel, not on the log's own.
    if (app.quiet_ || app.server_ == nullptr || format == nullptr ||
        app.server_->IsFiltered(channel, kLevelTrace) != S_OK)
        return;
    WriteFormatted(app.server_, channel, kLevelTrace, format, args);
}

void CDebugLog::SetUi(IDebugLogUi* ui) {
    g_ui.store(ui);
}

namespace foundation {

CDebugLog& AppLog() {
    // Built on the first call, which C++ guards against concurrent callers. The three functions
    // hold separate objects, so server, channel and quiet flag are set for each log on its own.
    static CDebugLog log;
    return log;
}

CDebugLog& SequencerEngineLog() {
    static CDebugLog log;
    return log;
}

CDebugLog& AudioEngineLog() {
    static CDebugLog log;
    return log;
}

}  // namespace foundation
