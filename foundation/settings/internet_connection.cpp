/*
 * Brings the machine on line through a table of dial-up functions and ends only a connection it
 * started itself. Connect lists the active connections before and after the attempt and keeps the
 * first new handle; HangUp closes that handle and polls until the system no longer knows it. The
 * constructor demands the functions both need.
 */
#include "foundation/settings/internet_connection.h"

#include <algorithm>
#include <thread>

namespace foundation {

InetFunctions SystemInetFunctions() {
    // Linux has no dial-up service of this kind; the program goes on line
    // through the desktop's network manager.
    return InetFunctions{};
}

}  // namespace foundation

CInetConnect::CInetConnect() : CInetConnect(foundation::SystemInetFunctions()) {}

CInetConnect::CInetConnect(foundation::InetFunctions functions) : m_fn(std::move(functions)) {
    // getConnectedState is left out of the test because it is optional: without it IsConnected
    // answers FALSE and Connect goes on to dial.
    if (!m_fn.internetLibrary || !m_fn.rasLibrary || !m_fn.attemptConnect ||
        !m_fn.enumConnections || !m_fn.hangUp || !m_fn.getConnectStatus) {
        // The destructor does not run when a constructor throws, so the libraries are freed here.
        if (m_fn.release) {
            m_fn.release();
        }
        throw CNotSupportedException();
    }
}

CInetConnect::~CInetConnect() {
    if (m_fn.release) {
        m_fn.release();
    }
}

BOOL CInetConnect::IsConnected() {
    if (!m_fn.getConnectedState) {
        return FALSE;
    }
    DWORD flags = 0;
    return m_fn.getConnectedState(&flags, 0);
}

bool CInetConnect::enumerate(RASCONNW* entries, DWORD* count) {
    for (int i = 0; i < foundation::kMaxRasConnections; ++i) {
        entries[i] = RASCONNW{};
        // The remote-access functions require the caller to state the structure's size.
        entries[i].dwSize = sizeof(RASCONNW);
    }
    DWORD bytes = sizeof(RASCONNW) * foundation::kMaxRasConnections;
    *count = 0;
    if (m_fn.enumConnections(entries, &bytes, count) != 0) {
        *count = 0;
        return false;
    }
    *count = std::min<DWORD>(*count, foundation::kMaxRasConnections);
    return true;
}

DWORD CInetConnect::Connect() {
    if (!m_fn.attemptConnect || !m_fn.enumConnections) {
        return 1;
    }
    // Returns before m_dialledConnection is touched, so a connection dialled earlier can still be
    // hung up.
    if (IsConnected()) {
        return 0;
    }
    RASCONNW before[foundation::kMaxRasConnections];
    DWORD beforeCount = 0;
    const bool knowBefore = enumerate(before, &beforeCount);

    const DWORD result = m_fn.attemptConnect(0);

    RASCONNW after[foundation::kMaxRasConnections];
    DWORD afterCount = 0;
    // The result can be ignored: on failure afterCount is 0 and the search finds nothing.
    enumerate(after, &afterCount);
    m_dialledConnection = nullptr;
    // Without the list from before, a connection of the user's could be
    // mistaken for ours; then none is taken as dialled.
    if (knowBefore) {
        for (DWORD i = 0; i < afterCount; ++i) {
            const HRASCONN handle = after[i].hrasconn;
            // With A listed before and A and B after, A is passed over and B is kept.
            const bool existed = std::any_of(before, before + beforeCount, [&](const RASCONNW& c) {
                return c.hrasconn == handle;
            });
            if (!existed) {
                m_dialledConnection = handle;
                break;
            }
        }
    }
    return result;
}

DWORD CInetConnect::HangUp() {
    if (!m_fn.hangUp || !m_fn.getConnectStatus) {
        return 1;
    }
    if (!m_dialledConnection) {
        return 0;
    }
    const DWORD error = m_fn.hangUp(m_dialledConnection);
    if (error != 0) {
        return error;
    }
    // The connection must have ended before the caller moves on.
    const auto deadline = std::chrono::steady_clock::now() + m_hangUpTimeout;
    for (;;) {
        RASCONNSTATUSW status{};
        status.dwSize = sizeof status;
        // An invalid handle is the sign that the connection is gone; any other answer keeps the
        // loop going.
        if (m_fn.getConnectStatus(m_dialledConnection, &status) ==
            foundation::kErrorInvalidHandle) {
            return 0;
        }
        // Tested after the status query, so even a zero time-out asks once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return foundation::kErrorTimeout;
        }
        std::this_thread::yield();
    }
}
