// One running instance per user and name: a lock file held for the life of the first instance
// and a local socket on which it listens. A second instance that finds the lock taken connects
// to the socket and asks the first one to restore and raise its main window; the first one's
// listening thread turns the request into a thread message for the UI thread and only then
// acknowledges it, so the request is queued by the time the second instance goes on. Both files
// are the user's own (mode 0600, in the configuration folder, or in a private folder of the user
// in the temporary folder when the configuration folder's path is too long for a socket).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace ui::framework {

class SingleInstanceLock {
public:
    // restoreMessage is posted to uiThreadId when another instance asks.
    SingleInstanceLock(std::u16string name, std::uint32_t uiThreadId, std::uint32_t restoreMessage);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    enum class Result { First, Other, Failed };
    // First: this process now holds the lock and listens. Other: another process holds it.
    // Failed: the lock file could not be opened.
    Result acquire();
    // Asks the holder to restore its window; true when it acknowledged.
    bool askHolderToRestore();

private:
    void listen();
    std::filesystem::path socketPath() const;

    std::u16string name_;
    std::uint32_t uiThread_;
    std::uint32_t message_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread listener_;
};

}  // namespace ui::framework
