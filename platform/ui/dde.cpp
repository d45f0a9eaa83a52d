#include "platform/ui/dde.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/config_folder.h"
#include "platform/system/text.h"
#include "platform/ui/local_socket.h"
#include "platform/ui/dde_frame.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

using platform::dde::Frame;
using platform::dde::FrameKind;
using platform::dde::ReadStatus;

// The hidden window's message: lParam points to the work to run on the UI thread.
constexpr UINT kRunOnUiThread = WM_USER + 0x3D1;
constexpr LPCWSTR kWindowClass = u"VexilDdeWindow";
constexpr int kSendTimeoutMs = 5000;

// ---- string handles: process-wide, like atoms -------------------------------------------------

struct StringEntry {
    std::u16string text;
    unsigned refs = 0;
};
std::mutex g_stringsLock;
std::vector<StringEntry> g_strings;  // handle = index + 1; a free slot has refs 0

HSZ stringHandle(std::size_t index) { return reinterpret_cast<HSZ>(index + 1); }

bool stringText(HSZ hsz, std::u16string& out) {
    const auto v = reinterpret_cast<std::uintptr_t>(hsz);
    std::lock_guard lock(g_stringsLock);
    if (v == 0 || v > g_strings.size() || g_strings[v - 1].refs == 0) return false;
    out = g_strings[v - 1].text;
    return true;
}

HSZ addString(const std::u16string& text) {
    std::lock_guard lock(g_stringsLock);
    std::size_t freeSlot = g_strings.size();
    for (std::size_t i = 0; i < g_strings.size(); ++i) {
        if (g_strings[i].refs == 0) {
            if (freeSlot == g_strings.size()) freeSlot = i;
            continue;
        }
        if (platform::text::equalNoCase(g_strings[i].text, text)) {
            ++g_strings[i].refs;
            return stringHandle(i);
        }
    }
    if (freeSlot == g_strings.size()) g_strings.emplace_back();
    g_strings[freeSlot] = StringEntry{text, 1};
    return stringHandle(freeSlot);
}

bool releaseString(HSZ hsz) {
    const auto v = reinterpret_cast<std::uintptr_t>(hsz);
    std::lock_guard lock(g_stringsLock);
    if (v == 0 || v > g_strings.size() || g_strings[v - 1].refs == 0) return false;
    if (--g_strings[v - 1].refs == 0) g_strings[v - 1].text.clear();
    return true;
}

// ---- data handles -------------------------------------------------------------------------------

struct DataEntry {
    std::vector<BYTE> bytes;
    UINT format = 0;
    bool appOwned = false;
};
std::mutex g_dataLock;
std::map<std::uintptr_t, DataEntry> g_data;
std::uintptr_t g_nextData = 1;

// ---- instances ----------------------------------------------------------------------------------

struct Conversation {
    int fd = -1;
    std::u16string service;  // the listener's service
    std::u16string topic;    // set once connected
    bool connected = false;
    HCONV handle = nullptr;
    std::vector<std::uint8_t> pending;
};

struct Listener {
    int fd = -1;
    std::u16string service;
    std::filesystem::path path;
};

struct Instance {
    DWORD id = 0;
    PFNCALLBACK callback = nullptr;
    DWORD flags = 0;
    UINT lastError = DMLERR_NO_ERROR;
    HWND window = nullptr;
    std::mutex lock;  // listeners, retired sockets, the job and the stop flag
    std::condition_variable jobDone;
    // The transaction the I/O thread waits to have run on the UI thread.
    std::function<void()>* job = nullptr;
    std::vector<Listener> listeners;
    // Sockets of unregistered services, closed by the thread that polls them.
    std::vector<int> retired;
    bool stopping = false;
    int wake[2] = {-1, -1};
    std::thread io;
    std::uintptr_t nextConversation = 1;
};

std::mutex g_instancesLock;
std::map<DWORD, std::shared_ptr<Instance>> g_instances;
DWORD g_nextInstance = 1;

std::shared_ptr<Instance> findInstance(DWORD id) {
    std::lock_guard lock(g_instancesLock);
    auto it = g_instances.find(id);
    return it == g_instances.end() ? nullptr : it->second;
}

LRESULT ddeWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRunOnUiThread) return DefWindowProcW(hwnd, message, wParam, lParam);
    auto inst = findInstance(static_cast<DWORD>(wParam));
    if (!inst) return 0;
    std::function<void()>* job = nullptr;
    {
        std::lock_guard lock(inst->lock);
        job = inst->job;
    }
    // The I/O thread waits until the job is cleared, so the job outlives this call; the instance
    // cannot stop meanwhile, as that too happens on this thread.
    if (job) (*job)();
    {
        std::lock_guard lock(inst->lock);
        inst->job = nullptr;
    }
    inst->jobDone.notify_all();
    return 0;
}

// Runs `work` on the UI thread and waits for it; false when the instance stops first. A message
// to the hidden window carries it, so that every loop of the UI thread runs it.
bool runOnUiThread(Instance& inst, const std::function<void()>& work) {
    bool ran = false;
    std::function<void()> job = [&] {
        work();
        ran = true;
    };
    std::unique_lock lock(inst.lock);
    if (inst.stopping) return false;
    inst.job = &job;
    if (!PostMessageW(inst.window, kRunOnUiThread, inst.id, 0)) {
        inst.job = nullptr;
        return false;
    }
    inst.jobDone.wait(lock, [&] { return inst.job == nullptr || inst.stopping; });
    inst.job = nullptr;
    return ran;
}

void wakeIo(Instance& inst) {
    const char b = 0;
    (void)!::write(inst.wake[1], &b, 1);
}

// The callback with string handles made for the transaction's texts (freed afterwards).
HDDEDATA callBack(Instance& inst, UINT type, UINT format, HCONV conv, const std::u16string* s1,
                  const std::u16string* s2, HDDEDATA data) {
    HSZ h1 = s1 ? addString(*s1) : nullptr;
    HSZ h2 = s2 ? addString(*s2) : nullptr;
    HDDEDATA answer = inst.callback(type, format, conv, h1, h2, data, 0, 0);
    if (h1) releaseString(h1);
    if (h2) releaseString(h2);
    return answer;
}

UINT resultOf(HDDEDATA answer) { return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(answer)); }

// Answers one frame of a conversation on the UI thread; false when the conversation must end.
bool answerFrame(Instance& inst, Conversation& conv, const Frame& in, Frame& reply) {
    reply = Frame{};
    reply.kind = FrameKind::Reply;
    if (in.kind == FrameKind::Connect) {
        if (conv.connected || !platform::text::equalNoCase(in.service, conv.service)) return false;
        bool accepted = false;
        const bool ran = runOnUiThread(inst, [&] {
            if (inst.flags & CBF_FAIL_CONNECTIONS) return;
            accepted = callBack(inst, XTYP_CONNECT, 0, nullptr, &in.topic, &conv.service, nullptr) != nullptr;
            if (!accepted) return;
            conv.connected = true;
            conv.topic = in.topic;
            conv.handle = reinterpret_cast<HCONV>(inst.nextConversation++);
            if (!(inst.flags & CBF_SKIP_CONNECT_CONFIRMS))
                callBack(inst, XTYP_CONNECT_CONFIRM, 0, conv.handle, &conv.topic, &conv.service, nullptr);
        });
        reply.result = accepted ? 1 : 0;
        return ran && accepted;
    }
    if (!conv.connected) return false;
    return runOnUiThread(inst, [&] {
        switch (in.kind) {
            case FrameKind::Request: {
                if (inst.flags & CBF_FAIL_REQUESTS) return;
                HDDEDATA h = callBack(inst, XTYP_REQUEST, in.format, conv.handle, &conv.topic, &in.item, nullptr);
                if (!h) return;
                bool appOwned = false;
                {
                    std::lock_guard lock(g_dataLock);
                    auto it = g_data.find(reinterpret_cast<std::uintptr_t>(h));
                    if (it == g_data.end()) return;
                    reply.hasData = true;
                    reply.data = it->second.bytes;
                    appOwned = it->second.appOwned;
                }
                if (!appOwned) DdeFreeDataHandle(h);
                return;
            }
            case FrameKind::Execute: {
                if (inst.flags & CBF_FAIL_EXECUTES) return;
                HDDEDATA h = DdeCreateDataHandle(inst.id, in.data.data(), static_cast<DWORD>(in.data.size()), 0,
                                                 nullptr, 0, 0);
                reply.result = resultOf(callBack(inst, XTYP_EXECUTE, 0, conv.handle, &conv.topic, nullptr, h));
                DdeFreeDataHandle(h);
                return;
            }
            case FrameKind::Poke: {
                if (inst.flags & CBF_FAIL_POKES) return;
                HDDEDATA h = DdeCreateDataHandle(inst.id, in.data.data(), static_cast<DWORD>(in.data.size()), 0,
                                                 nullptr, in.format, 0);
                reply.result =
                    resultOf(callBack(inst, XTYP_POKE, in.format, conv.handle, &conv.topic, &in.item, h));
                DdeFreeDataHandle(h);
                return;
            }
            case FrameKind::Advise:
                if (inst.flags & CBF_FAIL_ADVISES) return;
                reply.result = callBack(inst, XTYP_ADVSTART, in.format, conv.handle, &conv.topic, &in.item,
                                        nullptr) != nullptr;
                return;
            default:
                return;
        }
    });
}

void endConversation(Instance& inst, Conversation& conv) {
    if (conv.connected && !(inst.flags & CBF_SKIP_DISCONNECTS)) {
        runOnUiThread(inst, [&] { callBack(inst, XTYP_DISCONNECT, 0, conv.handle, nullptr, nullptr, nullptr); });
    }
    ::close(conv.fd);
    conv.fd = -1;
}

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what arrived on a conversation and answers every whole frame; false when it ended.
bool serveConversation(Instance& inst, Conversation& conv) {
    std::uint8_t chunk[16384];
    const ssize_t n = ::recv(conv.fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    conv.pending.insert(conv.pending.end(), chunk, chunk + n);
    for (;;) {
        Frame in;
        std::size_t used = 0;
        const ReadStatus status = platform::dde::readFrame(conv.pending.data(), conv.pending.size(), in, used);
        if (status == ReadStatus::NeedMore) return true;
        if (status == ReadStatus::Invalid || in.kind == FrameKind::Reply) return false;
        conv.pending.erase(conv.pending.begin(), conv.pending.begin() + static_cast<std::ptrdiff_t>(used));
        Frame reply;
        const bool keep = answerFrame(inst, conv, in, reply);
        if (!writeAll(conv.fd, platform::dde::encodeFrame(reply)) || !keep) return false;
    }
}

bool samePeerUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

void ioLoop(Instance* inst) {
    std::vector<Conversation> conversations;
    for (;;) {
        std::vector<Listener> listeners;
        {
            std::lock_guard lock(inst->lock);
            for (int fd : inst->retired) ::close(fd);
            inst->retired.clear();
            if (inst->stopping) break;
            listeners = inst->listeners;
        }
        std::vector<pollfd> fds;
        fds.push_back({inst->wake[0], POLLIN, 0});
        for (const Listener& l : listeners) fds.push_back({l.fd, POLLIN, 0});
        for (const Conversation& c : conversations) fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            char buf[64];
            (void)!::read(inst->wake[0], buf, sizeof(buf));
            continue;  // the listeners changed, or the instance stops
        }
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            if (!(fds[1 + i].revents & POLLIN)) continue;
            const int fd = ::accept4(listeners[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (!samePeerUser(fd)) {
                ::close(fd);
                continue;
            }
            const timeval timeout{kSendTimeoutMs / 1000, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
            Conversation c;
            c.fd = fd;
            c.service = listeners[i].service;
            conversations.push_back(std::move(c));
        }
        const std::size_t first = 1 + listeners.size();
        for (std::size_t i = 0; i + first < fds.size(); ++i) {
            if (!fds[first + i].revents) continue;
            if (!serveConversation(*inst, conversations[i])) endConversation(*inst, conversations[i]);
        }
        std::erase_if(conversations, [](const Conversation& c) { return c.fd < 0; });
    }
    for (Conversation& c : conversations) endConversation(*inst, c);
}

// The folder exists, is the user's own and no one else's to enter.
bool privateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0077) == 0;
}

// Whether a server answers on the socket.
bool socketAlive(const sockaddr_un& addr) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool alive = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return alive;
}

int listenOn(const std::filesystem::path& path) {
    sockaddr_un addr{};
    if (!privateFolder(path.parent_path()) || !platform::ui::fillSocketAddress(path, addr) || socketAlive(addr))
        return -1;
    ::unlink(path.c_str());  // left by a server that died
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const mode_t old = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}


}  // namespace

namespace platform::dde {

std::filesystem::path serviceSocketPath(const std::u16string& service) {
    std::string file;
    static const char hex[] = "0123456789abcdef";
    for (char16_t c : platform::text::foldCase(service)) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (plain) {
            file += static_cast<char>(c);
        } else {
            file += '_';
            for (int shift = 12; shift >= 0; shift -= 4) file += hex[(c >> shift) & 0xF];
        }
    }
    file += ".sock";
    const std::filesystem::path inConfig = platform::configFolder() / "dde" / file;
    if (inConfig.string().size() < sizeof(sockaddr_un::sun_path)) return inConfig;
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    const std::size_t hash = std::hash<std::string>{}(platform::configFolder().string()) % 1000000007u;
    return temp / ("vexil-" + std::to_string(::getuid())) / ("dde-" + std::to_string(hash) + "-" + file);
}

}  // namespace platform::dde

UINT DdeInitializeW(DWORD* instance, PFNCALLBACK callback, DWORD flags, DWORD) {
    if (!instance || *instance != 0 || !callback) return DMLERR_INVALIDPARAMETER;
    WNDCLASSW existing{};
    if (!GetClassInfoW(nullptr, kWindowClass, &existing)) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &ddeWindowProc;
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassW(&wc)) return DMLERR_SYS_ERROR;
    }
    auto inst = std::make_shared<Instance>();
    inst->callback = callback;
    inst->flags = flags;
    inst->window = CreateWindowExW(0, kWindowClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!inst->window) return DMLERR_SYS_ERROR;
    if (::pipe2(inst->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        DestroyWindow(inst->window);
        return DMLERR_SYS_ERROR;
    }
    {
        std::lock_guard lock(g_instancesLock);
        inst->id = g_nextInstance++;
        g_instances[inst->id] = inst;
    }
    inst->io = std::thread(ioLoop, inst.get());
    *instance = inst->id;
    return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD instance) {
    std::shared_ptr<Instance> inst;
    {
        std::lock_guard lock(g_instancesLock);
        auto it = g_instances.find(instance);
        if (it == g_instances.end()) return FALSE;
        inst = it->second;
        g_instances.erase(it);
    }
    // A transaction waiting for the UI thread gives up; its queued message finds no instance.
    {
        std::lock_guard lock(inst->lock);
        inst->stopping = true;
    }
    inst->jobDone.notify_all();
    wakeIo(*inst);
    DestroyWindow(inst->window);
    inst->io.join();
    for (const Listener& l : inst->listeners) {
        ::close(l.fd);
        ::unlink(l.path.c_str());
    }
    for (int fd : inst->retired) ::close(fd);
    for (int fd : inst->wake) ::close(fd);
    return TRUE;
}

UINT DdeGetLastError(DWORD instance) {
    auto inst = findInstance(instance);
    if (!inst) return DMLERR_INVALIDPARAMETER;
    const UINT e = inst->lastError;
    inst->lastError = DMLERR_NO_ERROR;
    return e;
}

HSZ DdeCreateStringHandleW(DWORD instance, LPCWSTR text, int codePage) {
    if (!findInstance(instance) || !text || (codePage != CP_WINUNICODE && codePage != 0)) return nullptr;
    const std::u16string s(text);
    if (s.size() > platform::dde::kMaxDdeString) return nullptr;
    return addString(s);
}

BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz) {
    if (!findInstance(instance)) return FALSE;
    return releaseString(hsz) ? TRUE : FALSE;
}

DWORD DdeQueryStringW(DWORD instance, HSZ hsz, LPWSTR buffer, DWORD cchMax, int) {
    std::u16string text;
    if (!findInstance(instance) || !stringText(hsz, text)) return 0;
    if (!buffer) return static_cast<DWORD>(text.size());
    if (cchMax == 0) return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), cchMax - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

int DdeCmpStringHandles(HSZ a, HSZ b) {
    std::u16string ta, tb;
    const bool hasA = a && stringText(a, ta);
    const bool hasB = b && stringText(b, tb);
    if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? 1 : -1);
    const int c = platform::text::compareNoCase(ta, tb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

HDDEDATA DdeNameService(DWORD instance, HSZ hsz1, HSZ, UINT command) {
    auto inst = findInstance(instance);
    if (!inst) return nullptr;
    if (command & DNS_UNREGISTER) {
        std::u16string service;
        if (hsz1 && !stringText(hsz1, service)) return nullptr;
        std::vector<Listener> gone;
        {
            std::lock_guard lock(inst->lock);
            auto keep = std::stable_partition(inst->listeners.begin(), inst->listeners.end(), [&](const Listener& l) {
                return hsz1 && !platform::text::equalNoCase(l.service, service);
            });
            gone.assign(keep, inst->listeners.end());
            inst->listeners.erase(keep, inst->listeners.end());
            for (const Listener& l : gone) {
                ::unlink(l.path.c_str());
                inst->retired.push_back(l.fd);
            }
        }
        wakeIo(*inst);
        return (!hsz1 || !gone.empty()) ? reinterpret_cast<HDDEDATA>(1) : nullptr;
    }
    if (!(command & DNS_REGISTER)) return nullptr;
    std::u16string service;
    if (!stringText(hsz1, service) || service.empty()) {
        inst->lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    Listener l;
    l.service = service;
    l.path = platform::dde::serviceSocketPath(service);
    l.fd = listenOn(l.path);
    if (l.fd < 0) {
        inst->lastError = DMLERR_DLL_USAGE;
        return nullptr;
    }
    {
        std::lock_guard lock(inst->lock);
        inst->listeners.push_back(l);
    }
    wakeIo(*inst);
    return reinterpret_cast<HDDEDATA>(1);
}

HDDEDATA DdeCreateDataHandle(DWORD, const BYTE* source, DWORD size, DWORD offset, HSZ, UINT format,
                             UINT command) {
    if (size > platform::dde::kMaxDdeData + offset) return nullptr;
    DataEntry e;
    e.bytes.assign(offset + size, 0);
    if (source && size) std::memcpy(e.bytes.data() + offset, source, size);
    e.format = format;
    e.appOwned = (command & HDATA_APPOWNED) != 0;
    std::lock_guard lock(g_dataLock);
    const std::uintptr_t id = g_nextData++;
    g_data.emplace(id, std::move(e));
    return reinterpret_cast<HDDEDATA>(id);
}

BYTE* DdeAccessData(HDDEDATA data, DWORD* size) {
    std::lock_guard lock(g_dataLock);
    auto it = g_data.find(reinterpret_cast<std::uintptr_t>(data));
    if (it == g_data.end()) return nullptr;
    if (size) *size = static_cast<DWORD>(it->second.bytes.size());
    // A map node keeps its address; an empty handle still gets a valid pointer.
    if (it->second.bytes.empty()) it->second.bytes.reserve(1);
    return it->second.bytes.data();
}

BOOL DdeUnaccessData(HDDEDATA data) {
    std::lock_guard lock(g_dataLock);
    return g_data.count(reinterpret_cast<std::uintptr_t>(data)) ? TRUE : FALSE;
}

BOOL DdeFreeDataHandle(HDDEDATA data) {
    std::lock_guard lock(g_dataLock);
    return g_data.erase(reinterpret_cast<std::uintptr_t>(data)) ? TRUE : FALSE;
}

DWORD DdeGetData(HDDEDATA data, BYTE* destination, DWORD maxSize, DWORD offset) {
    std::lock_guard lock(g_dataLock);
    auto it = g_data.find(reinterpret_cast<std::uintptr_t>(data));
    if (it == g_data.end() || offset > it->second.bytes.size()) return 0;
    const std::size_t available = it->second.bytes.size() - offset;
    if (!destination) return static_cast<DWORD>(available);
    const std::size_t n = std::min<std::size_t>(available, maxSize);
    std::memcpy(destination, it->second.bytes.data() + offset, n);
    return static_cast<DWORD>(n);
}
