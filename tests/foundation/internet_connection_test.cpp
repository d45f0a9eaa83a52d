// The on-demand connection check over a fake dial-up service.
#include "foundation/settings/internet_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A dial-up service: active connections, an optional on-line state, and a
// dial that may bring up a new connection.
struct FakeDialUp {
    std::vector<std::uintptr_t> active;
    bool online = false;
    bool dialAddsConnection = true;
    // Returned whatever `dialAddsConnection` says, so a test can combine an error code with an
    // unchanged connection list.
    DWORD attemptResult = 0;
    // Fails the first enumeration only; later ones succeed, which leaves the list before the dial
    // unknown and the list after it known.
    bool failFirstEnum = false;
    // With 2, the first two status polls find the connection still there and the third answers
    // that the handle is invalid. It is not reset between hang-ups.
    int pollsUntilGone = 2;
    bool neverEnds = false;

    int attempts = 0;
    int enums = 0;
    int releases = 0;
    std::vector<HRASCONN> hungUp;
    // Dialled handles count up from here, well apart from the 0x10 that tests use for a connection
    // that was there before.
    std::uintptr_t nextHandle = 0x100;

    // The functions hold `this`, so the fake must outlive the CInetConnect, whose destructor still
    // calls `release`. Without `withState` the state function stays empty.
    foundation::InetFunctions functions(bool withState = true) {
        foundation::InetFunctions f;
        f.internetLibrary = true;
        f.rasLibrary = true;
        f.attemptConnect = [this](DWORD) {
            ++attempts;
            if (dialAddsConnection) {
                active.push_back(nextHandle++);
            }
            return attemptResult;
        };
        if (withState) {
            f.getConnectedState = [this](DWORD* flags, DWORD) {
                *flags = 0;
                return online ? TRUE : FALSE;
            };
        }
        f.enumConnections = [this](RASCONNW* entries, DWORD* bytes, DWORD* count) -> DWORD {
            // The size goes in as bytes for twenty entries, and the first entry must carry its
            // structure size. The loop below writes one entry per active handle, so `active` must
            // not grow past twenty.
            EXPECT_EQ(sizeof(RASCONNW) * 20, *bytes);
            EXPECT_EQ(sizeof(RASCONNW), entries[0].dwSize);
            if (enums++ == 0 && failFirstEnum) {
                return 632;
            }
            *count = static_cast<DWORD>(active.size());
            for (size_t i = 0; i < active.size(); ++i) {
                entries[i].hrasconn = reinterpret_cast<HRASCONN>(active[i]);
            }
            return 0;
        };
        f.hangUp = [this](HRASCONN h) -> DWORD {
            // Recorded before the lookup, so hang-ups of handles that have already ended are
            // listed too.
            hungUp.push_back(h);
            auto it = std::find(active.begin(), active.end(), reinterpret_cast<std::uintptr_t>(h));
            if (it == active.end()) {
                return foundation::kErrorInvalidHandle;
            }
            active.erase(it);
            return 0;
        };
        f.getConnectStatus = [this](HRASCONN, RASCONNSTATUSW* status) -> DWORD {
            EXPECT_EQ(304u, status->dwSize);
            // `neverEnds` is tested first, so the poll counter is left alone while it is set.
            if (neverEnds || pollsUntilGone-- > 0) {
                return 0;
            }
            return foundation::kErrorInvalidHandle;
        };
        f.release = [this] { ++releases; };
        return f;
    }
};

TEST(InetConnect, ThisSystemHasNoDialUpAndRefusesConstruction) {
    EXPECT_THROW(CInetConnect(), CNotSupportedException);
}

TEST(InetConnect, MissingPiecesRefuseConstructionButTheStateFunctionIsOptional) {
    using Member = void (*)(foundation::InetFunctions&);
    // Each entry takes away one required piece. The state function is not among them; the case at
    // the end builds without it.
    const Member removals[] = {
        [](foundation::InetFunctions& f) { f.internetLibrary = false; },
        [](foundation::InetFunctions& f) { f.rasLibrary = false; },
        [](foundation::InetFunctions& f) { f.attemptConnect = nullptr; },
        [](foundation::InetFunctions& f) { f.enumConnections = nullptr; },
        [](foundation::InetFunctions& f) { f.hangUp = nullptr; },
        [](foundation::InetFunctions& f) { f.getConnectStatus = nullptr; },
    };
    for (const Member remove : removals) {
        FakeDialUp dial;
        foundation::InetFunctions f = dial.functions();
        remove(f);
        EXPECT_THROW(CInetConnect{std::move(f)}, CNotSupportedException);
        // A constructor that throws never gets its destructor run, so it has to release the
        // libraries itself, and exactly once.
        EXPECT_EQ(1, dial.releases);
    }
    FakeDialUp dial;
    { CInetConnect ok(dial.functions(false)); }
    EXPECT_EQ(1, dial.releases);  // freed by the destructor
}

TEST(InetConnect, AlreadyOnLineDialsNothingAndHangsUpNothing) {
    FakeDialUp dial;
    dial.online = true;
    CInetConnect inet(dial.functions());
    EXPECT_TRUE(inet.IsConnected());
    // Being on line already counts as success without a dial. No handle is taken, so the hang-up
    // below has nothing to end and also answers 0.
    EXPECT_EQ(0u, inet.Connect());
    EXPECT_EQ(0, dial.attempts);
    EXPECT_EQ(0u, inet.HangUp());
    EXPECT_TRUE(dial.hungUp.empty());
}

TEST(InetConnect, OnlyTheConnectionItDialledIsHungUp) {
    FakeDialUp dial;
    dial.active = {0x10};  // the user's own connection
    CInetConnect inet(dial.functions());
    EXPECT_EQ(0u, inet.Connect());
    // Before the dial the list is 0x10, after it 0x10 and 0x100. The new entry is the dialled one.
    EXPECT_EQ(reinterpret_cast<HRASCONN>(0x100), inet.GetDialledConnection());
    EXPECT_EQ(0u, inet.HangUp());
    EXPECT_EQ(std::vector<HRASCONN>{reinterpret_cast<HRASCONN>(0x100)}, dial.hungUp);
    EXPECT_EQ(std::vector<std::uintptr_t>{0x10}, dial.active);
    // A second hang-up passes the ended handle and reports its error.
    EXPECT_EQ(foundation::kErrorInvalidHandle, inet.HangUp());
}

TEST(InetConnect, AReusedConnectionIsNeverTakenAsDialled) {
    FakeDialUp dial;
    dial.active = {0x10};
    dial.dialAddsConnection = false;
    dial.attemptResult = 668;
    CInetConnect inet(dial.functions());
    // The dial's own error code is passed through. The list is the same before and after, so no
    // handle is taken and the user's 0x10 survives the hang-up.
    EXPECT_EQ(668u, inet.Connect());
    EXPECT_EQ(nullptr, inet.GetDialledConnection());
    EXPECT_EQ(0u, inet.HangUp());
    EXPECT_TRUE(dial.hungUp.empty());
}

TEST(InetConnect, WithoutTheStateFunctionEveryConnectAttempts) {
    FakeDialUp dial;
    dial.online = true;
    dial.dialAddsConnection = false;
    CInetConnect inet(dial.functions(false));
    // The fake is on line, but without the state function the class cannot ask and answers no.
    // Connect therefore dials each time.
    EXPECT_FALSE(inet.IsConnected());
    inet.Connect();
    inet.Connect();
    EXPECT_EQ(2, dial.attempts);
}

TEST(InetConnect, UnknownListBeforeDialTakesNoConnection) {
    FakeDialUp dial;
    dial.active = {0x10};
    dial.failFirstEnum = true;
    CInetConnect inet(dial.functions());
    EXPECT_EQ(0u, inet.Connect());
    // With the earlier list unknown, 0x10 and the new 0x100 cannot be told apart. Taking neither
    // keeps a later hang-up away from the user's connection.
    EXPECT_EQ(nullptr, inet.GetDialledConnection());
}

TEST(InetConnect, HangUpWaitEndsAfterItsTimeout) {
    FakeDialUp dial;
    dial.neverEnds = true;
    CInetConnect inet(dial.functions());
    inet.SetHangUpTimeout(std::chrono::milliseconds(0));
    EXPECT_EQ(0u, inet.Connect());
    // The hang-up request itself succeeds in the fake; the error comes from the wait, since the
    // status never reports the end.
    EXPECT_EQ(foundation::kErrorTimeout, inet.HangUp());
}

}  // namespace
