/*
 * Answers DDE conversations from one global server record. Registration opens the DDEML instance,
 * makes the string handles and announces the service; the callback then sends each transaction to
 * the request or the execute path. A request looks its item up among the stored handles and
 * returns a new data handle with text, while an execute copies the sent text, runs it and leaves
 * its message for a later request to read. A nonzero instance marks the server as running, and
 * unregistering resets the whole record so that it can be registered again.
 */
#include "ui/shell/dde_server.h"

#include <array>
#include <cstring>
#include <string>

#include "interfaces/script_text.h"
#include "platform/system/text.h"

namespace shell {
namespace {

constexpr int kReturnMessageChars = 64;
constexpr LPCWSTR kService = u"WINBRUX";
constexpr LPCWSTR kTopic = u"System";
constexpr char kItemList[] = "Topics\tSysItems\tFormats\tTopicItemList\tPlaying\tReturnMessage\tStatus";

// The values index kItemNames and Server::items alike, so a new item needs its place in all of
// them, before kItemCount.
enum Item { kStatus, kPlaying, kReturnMessage, kTopics, kSysItems, kFormats, kTopicItemList, kItemCount };
// In the order requests compare them.
constexpr std::array<LPCWSTR, kItemCount> kItemNames = {u"Status",  u"Playing", u"ReturnMessage", u"Topics",
                                                        u"SysItems", u"Formats", u"TopicItemList"};

// The handles belong to the instance and are freed before it is uninitialized. The message
// outlives the execute that wrote it, until the next one clears it.
struct Server {
    DWORD instance = 0;
    HSZ service = nullptr;
    HSZ topic = nullptr;
    std::array<HSZ, kItemCount> items{};
    WCHAR returnMessage[kReturnMessageChars] = {};
    DdeServerParts parts;
};
Server g_server;

bool scriptRunning() { return g_server.parts.scripts && g_server.parts.scripts->IsScriptRunning(); }

std::string answerText(Item item) {
    switch (item) {
        case kStatus:
            return scriptRunning() ? "Busy" : "Ready";
        case kPlaying:
            return g_server.parts.isPlaying && g_server.parts.isPlaying() ? "Yes" : "No";
        case kReturnMessage:
            return platform::text::toAnsi(std::u16string(g_server.returnMessage));
        case kTopics:
            return "System";
        case kFormats:
            return "TEXT";
        case kSysItems:
        case kTopicItemList:
        default:
            return kItemList;
    }
}

// A null result tells the DDEML that there is no answer, which covers another format, another
// topic and an unknown item.
HDDEDATA answerRequest(UINT format, HSZ topic, HSZ item) {
    if (format != CF_TEXT || DdeCmpStringHandles(topic, g_server.topic) != 0) return nullptr;
    for (int i = 0; i < kItemCount; ++i) {
        // Zero means equal; DDEML string handles compare without regard to case.
        if (DdeCmpStringHandles(item, g_server.items[i]) != 0) continue;
        const std::string text = answerText(static_cast<Item>(i));
        // CF_TEXT: the 8-bit characters and a zero byte.
        return DdeCreateDataHandle(g_server.instance, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>(text.size() + 1), 0, item, CF_TEXT, 0);
    }
    return nullptr;
}

HDDEDATA answerExecute(HSZ topic, HDDEDATA data) {
    // An execute is answered with a flag word carried in the handle type, not with a real data
    // handle.
    constexpr auto notProcessed = static_cast<std::uintptr_t>(DDE_FNOTPROCESSED);
    if (DdeCmpStringHandles(topic, g_server.topic) != 0) return reinterpret_cast<HDDEDATA>(notProcessed);
    IProjectDocument* doc = g_server.parts.activeDocument ? g_server.parts.activeDocument() : nullptr;
    if (!doc || !g_server.parts.scripts) return reinterpret_cast<HDDEDATA>(notProcessed);
    g_server.returnMessage[0] = 0;
    if (g_server.parts.scripts->IsScriptRunning()) return reinterpret_cast<HDDEDATA>(std::uintptr_t{DDE_FBUSY});
    DWORD size = 0;
    const BYTE* bytes = DdeAccessData(data, &size);
    if (!bytes) return reinterpret_cast<HDDEDATA>(notProcessed);
    // The text ends at its first zero byte, or with the data.
    const std::string text(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
    // The text had to be copied first: the pointer is valid only until this call.
    DdeUnaccessData(data);
    const bool ok = g_server.parts.scripts->RunScriptTextWithWaitCursor(doc, text.data(), text.size(),
                                                                         g_server.returnMessage, kReturnMessageChars);
    // Ends the text even when the runner has filled all 64 places.
    g_server.returnMessage[kReturnMessageChars - 1] = 0;
    return reinterpret_cast<HDDEDATA>(std::uintptr_t{ok ? DDE_FACK : DDE_FBUSY});
}

}  // namespace

bool RegisterDdeServer(DdeServerParts parts) {
    if (g_server.instance) return true;
    DWORD instance = 0;
    // With these flags the DDEML refuses pokes and advise loops itself, so the callback has no
    // case for them.
    if (DdeInitializeW(&instance, &DdeServerCallback, APPCLASS_STANDARD | CBF_FAIL_POKES | CBF_FAIL_ADVISES, 0) !=
        DMLERR_NO_ERROR)
        return false;
    g_server.instance = instance;
    g_server.parts = std::move(parts);
    g_server.returnMessage[0] = 0;
    g_server.service = DdeCreateStringHandleW(instance, kService, CP_WINUNICODE);
    g_server.topic = DdeCreateStringHandleW(instance, kTopic, CP_WINUNICODE);
    for (int i = 0; i < kItemCount; ++i) g_server.items[i] = DdeCreateStringHandleW(instance, kItemNames[i], CP_WINUNICODE);
    // The name is announced last, when the handles and parts the callback uses are in place. On
    // failure the unregister call frees them and zeroes the instance, so a later attempt starts
    // afresh.
    if (!DdeNameService(instance, g_server.service, nullptr, DNS_REGISTER)) {
        UnregisterDdeServer();
        return false;
    }
    return true;
}

void UnregisterDdeServer() {
    if (!g_server.instance) return;
    const DWORD instance = g_server.instance;
    DdeFreeStringHandle(instance, g_server.service);
    DdeFreeStringHandle(instance, g_server.topic);
    for (HSZ item : g_server.items) DdeFreeStringHandle(instance, item);
    // A null service name withdraws every name this instance registered.
    DdeNameService(instance, nullptr, nullptr, DNS_UNREGISTER);
    DdeUninitialize(instance);
    g_server = Server{};
}

HDDEDATA DdeServerCallback(UINT type, UINT format, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                           ULONG_PTR) {
    switch (type) {
        case XTYP_CONNECT:
            // For a connect hsz1 is the topic, and a nonzero result accepts the conversation.
            return reinterpret_cast<HDDEDATA>(std::uintptr_t{DdeCmpStringHandles(hsz1, g_server.topic) == 0});
        case XTYP_REQUEST:
            return answerRequest(format, hsz1, hsz2);
        case XTYP_EXECUTE:
            return answerExecute(hsz1, data);
        default:
            return nullptr;
    }
}

}  // namespace shell
