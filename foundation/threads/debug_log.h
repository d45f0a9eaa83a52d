// CDebugLog: the client side of the diagnostic log. Modules own one each and
// send trace lines, warnings, fix-me notes and assertion reports through it
// to a log server. No server ships with the program, so by default every
// output is a no-op that keeps its contract. A log is used from its module's
// threads; the server serialises writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "interfaces/log_server.h"
#include "platform/com/unknown.h"
#include "platform/system/format.h"

// The callback a log server makes when it goes away.
struct IZrbLogClientAdvise : IUnknown {
    VEXIL_INTERFACE_ID(IZrbLogClientAdvise, "E3369462-2F19-43DB-B1D1-B72ABBF7BFA9");
    virtual HRESULT OnLogServerClosing() = 0;

protected:
    ~IZrbLogClientAdvise() = default;
};

// What the log needs of the user interface: flashing the main window and two
// message boxes. The shell installs one at start-up; without it nothing is
// shown and the burst question is answered "Retry".
class IDebugLogUi {
public:
    // Flashes caption and task-bar button `count` times, `intervalMs` apart.
    virtual void FlashMainWindow(unsigned count, unsigned intervalMs) = 0;
    // Task-modal box with an exclamation icon and an OK button.
    virtual void ShowExclamation(std::u16string_view caption, std::u16string_view text) = 0;
    // Box without owner, exclamation icon, Retry and Cancel: true for Retry.
    virtual bool AskRetry(std::u16string_view caption, std::u16string_view text) = 0;

protected:
    ~IDebugLogUi() = default;
};

class CDebugLog : public IZrbLogClientAdvise {
public:
    enum Level : std::int32_t {
        kLevelAssert = 1,   // assertion or failed verification
        kLevelWarning = 2,  // warning or failed check
        kLevelTrace = 4,
        kLevelFixMe = 8,
        kLevelAll = 15,  // the start-up banner
    };
    // Longest line handed to the server, terminator included.
    static constexpr std::size_t kMaxLine = 512;
    // Longest verification box text, terminator included.
    static constexpr std::size_t kMaxBoxText = 256;

    CDebugLog() = default;
    virtual ~CDebugLog();
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;

    // IUnknown: the count never destroys the object.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnLogServerClosing() override;

    // Opening a channel finds no server in this program: 0, nothing attached.
    int Open(const char* channelName);
    // Detaches a server if one is attached; 1.
    int Close();
    // Attaches a supplied server under a channel name (the way a log server
    // is connected where one exists). The server's result.
    HRESULT Attach(ILogServer* server, const WCHAR* channelName);
    ILogServer* GetServer() const { return server_; }
    std::int32_t GetChannel() const { return channel_; }

    // A private log server for an object that keeps its own; none here.
    static ILogServer* OpenLogServer(int reserved, int shared);
    HRESULT CallServer(std::intptr_t argument);
    bool IsLevelOn(std::int32_t level);

    void SetQuiet(bool quiet) { quiet_ = quiet; }
    bool IsQuiet() const { return quiet_; }
    void SetShowVerifyBox(bool show) { showVerifyBox_ = show; }
    void SetBurstCheck(std::uint32_t intervalMs, std::int32_t limit) {
        burstInterval_ = intervalMs;
        burstLimit_ = limit;
    }

    template <class... Args>
    void Trace(const char* format, const Args&... args) {
        Report(format, Pack(args...), kLevelTrace, "TRACE");
    }
    template <class... Args>
    void Warning(const char* format, const Args&... args) {
        Report(format, Pack(args...), kLevelWarning, "WARNING");
    }
    template <class... Args>
    void FixMe(const char* format, const Args&... args) {
        Report(format, Pack(args...), kLevelFixMe, "FIXME");
    }
    template <class... Args>
    void Trace(const WCHAR* format, const Args&... args) {
        Report(format, Pack(args...), kLevelTrace, u"TRACE");
    }
    template <class... Args>
    void Warning(const WCHAR* format, const Args&... args) {
        Report(format, Pack(args...), kLevelWarning, u"WARNING");
    }
    template <class... Args>
    void FixMe(const WCHAR* format, const Args&... args) {
        Report(format, Pack(args...), kLevelFixMe, u"FIXME");
    }

    // Assertion and verification reports (file and expression in 8-bit
    // text). AssertFailed ignores the quiet flag; all return 0.
    int AssertFailed(const char* expression, const char* file, int line);
    int VerifyFailed(const char* expression, const char* file, int line);
    int CheckFailed(const char* expression, const char* file, int line);

    // Writing to a server that the caller holds.
    static HRESULT LogRegisterChannel(ILogServer* server, const WCHAR* name,
                                      std::int32_t* outChannel);
    template <class... Args>
    static HRESULT LogPrintf(ILogServer* server, std::int32_t level, const char* format,
                             const Args&... args) {
        return LogPrintfList(server, 0, level, format, Pack(args...));
    }
    template <class... Args>
    requires(sizeof...(Args) <= 4) static HRESULT
        LogPrintfEx(ILogServer* server, std::int32_t channel, std::int32_t level,
                    const char* format, const Args&... args) {
        return LogPrintfList(server, channel, level, format, Pack(args...));
    }
    // A trace line through the application's log on a given channel.
    template <class... Args>
    static void GlobalTrace(std::int32_t channel, const char* format, const Args&... args) {
        GlobalTraceList(channel, format, Pack(args...));
    }

    // The user-interface hooks (null: none). Any thread; set at start-up.
    static void SetUi(IDebugLogUi* ui);

    using ArgList = std::span<const platform::text::FormatArg>;

private:
    template <class... Args>
    struct Packed {
        platform::text::FormatArg list[sizeof...(Args) + 1];
        operator ArgList() const { return ArgList(list, sizeof...(Args)); }
    };
    template <class... Args>
    static Packed<Args...> Pack(const Args&... args) {
        return Packed<Args...>{{platform::text::FormatArg(args)..., platform::text::FormatArg()}};
    }

    void Report(const char* format, ArgList args, std::int32_t level, const char* label);
    void Report(const WCHAR* format, ArgList args, std::int32_t level, const WCHAR* label);
    static HRESULT WriteFormatted(ILogServer* server, std::int32_t channel, std::int32_t level,
                                  std::string_view format, ArgList args);
    static HRESULT LogPrintfList(ILogServer* server, std::int32_t channel, std::int32_t level,
                                 const char* format, ArgList args);
    static void GlobalTraceList(std::int32_t channel, const char* format, ArgList args);
    std::u16string ChannelName();
    void CheckAssertionBurst();
    static void FlashMainWindow();

    bool advised_ = false;
    ILogServer* server_ = nullptr;
    std::int32_t channel_ = -1;
    std::uint32_t burstInterval_ = 1000;
    std::int32_t burstLimit_ = 5;
    std::int32_t lastAssertionCount_ = 0;
    std::uint32_t lastCheckTick_ = 0;
    std::int32_t refCount_ = 1;
    bool showVerifyBox_ = false;
    bool quiet_ = true;
};

namespace foundation {

// The program's three module logs, built before main runs.
CDebugLog& AppLog();
CDebugLog& SequencerEngineLog();
CDebugLog& AudioEngineLog();

}  // namespace foundation
