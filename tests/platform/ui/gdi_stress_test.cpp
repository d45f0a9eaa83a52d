// Drawing objects are made, read and deleted on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/gdi.h"

namespace {

TEST(GdiObjectsStress, ThreadsMakeReadAndDeleteObjects) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                const COLORREF c = RGB(t, i & 0xFF, 7);
                HBRUSH b = CreateSolidBrush(c);
                HPEN p = CreatePen(PS_DOT, 1, c);
                HRGN a = CreateRectRgn(0, 0, 10 + t, 10);
                HRGN r = CreateRectRgn(5, 5, 20, 20);
                LOGBRUSH lb{};
                if (GetObjectW(b, sizeof lb, &lb) != sizeof lb || lb.lbColor != c) ++failures;
                if (CombineRgn(a, a, r, RGN_OR) != COMPLEXREGION || !PtInRegion(a, 19, 19)) ++failures;
                if (GetObjectType(GetStockObject(BLACK_PEN)) != OBJ_PEN) ++failures;
                for (HGDIOBJ o : {static_cast<HGDIOBJ>(b), static_cast<HGDIOBJ>(p), static_cast<HGDIOBJ>(a),
                                  static_cast<HGDIOBJ>(r)}) {
                    if (!DeleteObject(o)) ++failures;
                }
                if (GetObjectType(b) != 0) ++failures;  // stale at once, even if the slot is reused
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
