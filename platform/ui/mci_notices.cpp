#include "platform/ui/mci_notices.h"

#include "platform/system/mci.h"
#include "platform/ui/message_loop.h"

namespace platform::ui {

void ConnectMciNotices(bool connect) {
    if (!connect) {
        platform::SetMciNotifySink(nullptr);
        return;
    }
    platform::SetMciNotifySink([](void* window, std::uint32_t flag, std::uint32_t device) {
        PostMessageW(static_cast<HWND>(window), MM_MCINOTIFY, flag, static_cast<LPARAM>(device));
    });
}

}  // namespace platform::ui
