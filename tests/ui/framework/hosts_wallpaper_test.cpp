// Program-wide registries (app hosts, managed windows and the cascade of float rectangles), the
// docking frame's first showing, the tiled wallpaper and the MDI client pulling minimised
// children back into view.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/system_info.h"
#include "tests/ui/framework/view_test_fixture.h"
#include "ui/framework/views/mdi_client.h"

namespace {

using namespace view_test;

// Stands in for a host that frames can dock to: it notes each frame pointer it is handed, ignores
// the rectangle and reports success. The pointers are only counted, never followed, so a frame may
// die before its host. Since the registry hands back the same address it was given, a host on the
// stack has to be removed from it before it leaves scope.
class HwRecordingHost : public CBaseAppHost {
public:
    BOOL DockFrame(CBaseAppFrame* frame, const RECT*) override {
        docked.push_back(frame);
        return TRUE;
    }
    BOOL ReleaseFrame(CBaseAppFrame* frame) override {
        released.push_back(frame);
        return TRUE;
    }
    std::vector<CBaseAppFrame*> docked;
    std::vector<CBaseAppFrame*> released;
};

constexpr GUID kHwHostGuid = platform::com::guidOf("{D0000004-0000-4000-8000-000000000004}");

TEST(AppHostList, OneHostPerGuidAndDockingNeedsAHost) {
    HwRecordingHost first;
    HwRecordingHost second;
    const APPHOSTPOS pos = AddAppHost(kHwHostGuid, &first);
    ASSERT_NE(pos, 0u);
    // A second host under a GUID already in use is not an error: the existing position comes back
    // and the first host stays in charge, which is why only `first` records calls below.
    EXPECT_EQ(AddAppHost(kHwHostGuid, &second), pos);
    EXPECT_EQ(GetAppHostAt(FindAppHost(kHwHostGuid)), &first);
    EXPECT_TRUE(IsAppHostRegistered(&kHwHostGuid));
    CDummyDockingFrame frame;
    EXPECT_TRUE(DockFrameToAppHost(kHwHostGuid, &frame, nullptr));
    EXPECT_TRUE(ReleaseFrameFromAppHost(kHwHostGuid, &frame));
    EXPECT_EQ(first.docked.size(), 1u);
    EXPECT_EQ(first.released.size(), 1u);
    EXPECT_TRUE(second.docked.empty());
    RemoveAppHost(kHwHostGuid);
    EXPECT_FALSE(IsAppHostRegistered(&kHwHostGuid));
    // Once the GUID is gone both calls fail without reaching the old host, so its docked count
    // stays at 1.
    EXPECT_FALSE(DockFrameToAppHost(kHwHostGuid, &frame, nullptr));
    EXPECT_FALSE(ReleaseFrameFromAppHost(kHwHostGuid, &frame));
    EXPECT_EQ(first.docked.size(), 1u);
}

TEST(ManagedWindows, ListFollowsTheirLifetimes) {
    // The list is shared by the whole program, so the test measures from whatever is already in it
    // instead of assuming it is empty.
    const std::size_t before = GetManagedWindowCount();
    {
        CManagedWindow a;
        CManagedWindow b;
        ASSERT_EQ(GetManagedWindowCount(), before + 2);
        // New windows go to the end in order of construction: `a` sits at index `before` and `b`
        // one after it.
        EXPECT_EQ(GetManagedWindowAt(before + 1), &b);
    }
    EXPECT_EQ(GetManagedWindowCount(), before);
}

class FloatRectTest : public ViewFrameworkTest {};

// Nine positions step down and to the right, then the cascade starts over. The expectations need
// the counter to be at its start when the test begins. Ten calls leave it one step in, so the next
// cascaded rectangle must match rects[1].
TEST_F(FloatRectTest, TenthDefaultRectangleEqualsTheFirst) {
    RECT client{};
    ::GetClientRect(main->m_hWndMDIClient, &client);
    POINT origin{0, 0};
    ::ClientToScreen(main->m_hWndMDIClient, &origin);
    std::vector<RECT> rects(10);
    for (RECT& r : rects) GetDefaultFloatRect(&r);
    EXPECT_EQ(rects[0].left, origin.x);
    EXPECT_EQ(rects[0].top, origin.y);
    // The size is three quarters of the client area, cut to whole pixels: a client width of 1001
    // gives 750.75 and so 750.
    EXPECT_EQ(rects[0].right - rects[0].left, static_cast<int>(client.right * 0.75));
    EXPECT_EQ(rects[0].bottom - rects[0].top, static_cast<int>(client.bottom * 0.75));
    // The step is cut to a whole number before it is multiplied. With a caption height of 19 it is
    // 28, not 28.5, and the ninth rectangle lies 8 * 28 = 224 pixels below the first.
    const int step = static_cast<int>(GetSystemMetrics(SM_CYCAPTION) * 1.5);
    EXPECT_EQ(rects[1].left - rects[0].left, step);
    EXPECT_EQ(rects[8].top - rects[0].top, 8 * step);
    // RECT is four LONGs without padding, so comparing bytes compares all four edges.
    EXPECT_EQ(std::memcmp(&rects[9], &rects[0], sizeof(RECT)), 0);
    // Without an MDI main window the rectangle is fixed and the counter stays.
    app.m_pMainWnd = nullptr;
    RECT fixed{};
    GetDefaultFloatRect(&fixed);
    EXPECT_EQ(fixed.left, 0);
    EXPECT_EQ(fixed.right, 400);
    EXPECT_EQ(fixed.bottom, 200);
    app.m_pMainWnd = main;
    RECT next{};
    GetDefaultFloatRect(&next);
    // Had the fixed rectangle advanced the counter, this call would return rects[2] instead.
    EXPECT_EQ(std::memcmp(&next, &rects[1], sizeof(RECT)), 0);
}

TEST_F(FloatRectTest, NeverPlacedFloatingFrameShowsAtTheCascadePosition) {
    TestDocument doc(&tmpl);
    auto* f = open<'B'>(doc, &kFloatingHostGuid);
    ASSERT_NE(f, nullptr);
    RECT r{};
    ::GetWindowRect(f->GetAppParentFrame()->m_hWnd, &r);
    POINT origin{0, 0};
    ::ClientToScreen(main->m_hWndMDIClient, &origin);
    EXPECT_EQ(r.left, origin.x);
    EXPECT_EQ(r.top, origin.y);
    // Showing the frame for the first time also gives it a placement. The docked frame below ends
    // without one, which tells the two paths apart.
    EXPECT_TRUE(f->GetOwnerFrame()->HasPlacement());
    // With no placement and a host registered under its dock GUID, it docks there.
    HwRecordingHost host;
    AddAppHost(kHwHostGuid, &host);
    CDummyDockingFrame frame;
    frame.SetViewTypeGuid(&kHwHostGuid);
    frame.ShowFrame();
    EXPECT_FALSE(frame.HasPlacement());
    // The registry outlives this test and holds a pointer to the local `host`. A leftover entry
    // would also make a later AddAppHost under the same GUID keep the dead host.
    RemoveAppHost(kHwHostGuid);
}

// Writes an uncompressed BMP by hand and returns its path; the caller deletes the file. Rows are
// written without padding, but the format wants them to be a multiple of four bytes, so the width
// must be a multiple of 4: 100 pixels give 300 bytes. The two marked corners let a test count
// tiles by their first and last pixels.
std::filesystem::path hwWriteBitmap(int width, int height) {
    // 24-bit bitmap, bottom-up rows; blue everywhere, red at the top-left, green at the bottom-right.
    const int row = width * 3;
    // The pixels follow 14 bytes of file header and 40 of info header, so 100 x 80 takes 54 + 300
    // * 80 = 24054 bytes. Header fields not set below stay zero, which for the compression field
    // means plain RGB.
    std::vector<std::uint8_t> bytes(54 + static_cast<std::size_t>(row) * height, 0);
    // Header numbers are little-endian whatever the machine: 24054 is stored as F6 5D 00 00.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // `y` counts from the top while the file starts with the bottom row. For height 80, y
            // = 0 lands in stored row 79 and y = 79 in row 0.
            std::uint8_t* p = &bytes[54 + static_cast<std::size_t>(height - 1 - y) * row + x * 3];  // B, G, R
            p[0] = 255;
            p[1] = 0;
            p[2] = 0;
            if (x == 0 && y == 0) p[0] = 0, p[2] = 255;
            if (x == width - 1 && y == height - 1) p[0] = 0, p[1] = 255;
        }
    }
    const char* tmp = std::getenv("VEXIL_TEST_TMP");
    std::filesystem::path dir = tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    // The process id keeps test processes running side by side from overwriting each other's file.
    // Two calls within one process share the path.
    auto path = dir / ("wallpaper-" + std::to_string(::getpid()) + ".bmp");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller can open the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

class WallpaperTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 250;
        // A negative height makes the bitmap top-down. Its 250 x 200 pixels match the area passed
        // to Paint in the tests.
        info.bmiHeader.biHeight = -200;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, target);
    }
    void TearDown() override {
        // The bitmap has to leave the DC before it is deleted, because GDI does not delete a
        // bitmap that is still selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(target);
        vexil_test::UiAppTest::TearDown();
    }
    HBITMAP target = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

TEST_F(WallpaperTest, BitmapIsTiledFromTheCornerAndClipped) {
    const auto path = hwWriteBitmap(100, 80);
    CWallpaper wallpaper;
    ASSERT_TRUE(wallpaper.SetMode(CWallpaper::kFile, path.u16string().c_str()));
    // Deleting the file before painting shows that SetMode has already loaded the pixels and Paint
    // does not go back to disk.
    std::filesystem::remove(path);
    EXPECT_EQ(wallpaper.GetMode(), CWallpaper::kFile);
    EXPECT_EQ(wallpaper.GetWidth(), 100);
    EXPECT_EQ(wallpaper.GetHeight(), 80);
    wallpaper.Paint(dc, 250, 200);
    int redTiles = 0;
    int greenCorners = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 250; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            if (c == RGB(255, 0, 0)) {
                ++redTiles;
                EXPECT_TRUE(x % 100 == 0 && y % 80 == 0) << x << "," << y;
            } else if (c == RGB(0, 255, 0)) {
                ++greenCorners;
            } else {
                EXPECT_EQ(c, RGB(0, 0, 255)) << x << "," << y;
            }
        }
    }
    // Tiles start at x = 0, 100, 200 and y = 0, 80, 160.
    EXPECT_EQ(redTiles, 9);      // 3 columns x 3 rows
    // Green needs a tile's last pixel: x = 99 or 199 and y = 79 or 159 fit, while 299 and 239 fall
    // outside.
    EXPECT_EQ(greenCorners, 4);  // the clipped last column and row lose theirs
}

TEST_F(WallpaperTest, UnloadableFileLeavesTheWorkspaceColour) {
    CWallpaper wallpaper;
    EXPECT_FALSE(wallpaper.SetMode(CWallpaper::kFile, u"/nonexistent/wallpaper.bmp"));
    EXPECT_EQ(wallpaper.GetMode(), CWallpaper::kNone);
    EXPECT_EQ(wallpaper.GetBitmap(), nullptr);
    wallpaper.Paint(dc, 250, 200);
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_APPWORKSPACE));
    EXPECT_EQ(GetPixel(dc, 249, 199), GetSysColor(COLOR_APPWORKSPACE));
    EXPECT_FALSE(wallpaper.SetMode(CWallpaper::kNone, nullptr));
    // The result does not say which mode is in force: asking for kNone returns false and the
    // unknown mode 7 returns true, yet both leave kNone.
    EXPECT_TRUE(wallpaper.SetMode(7, nullptr));
    EXPECT_EQ(wallpaper.GetMode(), CWallpaper::kNone);
}

class MdiClientTest : public ViewFrameworkTest {};

TEST_F(MdiClientTest, ShrinkingPullsMinimisedChildrenBackIntoView) {
    // The last size is kept by the class, not the object, so a size left by an earlier client
    // would otherwise decide whether the first resize counts as shrinking.
    CMDIClient::ResetLastSize();
    auto* client = new CMDIClient;
    ASSERT_TRUE(client->SubclassWindow(main->m_hWndMDIClient));
    TestDocument doc(&tmpl);
    auto* b = open<'B'>(doc);
    ASSERT_NE(b, nullptr);
    HWND child = b->GetMDIChildFrame()->m_hWnd;
    ::ShowWindow(child, SW_MINIMIZE);
    ::SetWindowPos(child, nullptr, 600, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Growing never moves anything.
    ::MoveWindow(main->m_hWnd, 0, 0, 900, 700, TRUE);
    RECT r{};
    ::GetWindowRect(child, &r);
    // GetWindowRect answers in screen coordinates, but the child was placed in those of the MDI
    // client, so the point is converted before comparing.
    POINT at{r.left, r.top};
    ::ScreenToClient(main->m_hWndMDIClient, &at);
    EXPECT_EQ(at.x, 600);
    ::MoveWindow(main->m_hWnd, 0, 0, 400, 300, TRUE);
    RECT clientRect{};
    ::GetClientRect(main->m_hWndMDIClient, &clientRect);
    ::GetWindowRect(child, &r);
    at = POINT{r.left, r.top};
    ::ScreenToClient(main->m_hWndMDIClient, &at);
    // The child is pulled in just far enough to fit, but not past the origin: with a client 390
    // wide and an icon width of 160 it goes to 230, and with a client 100 wide to 0. The client
    // rectangle is read after the resize because it differs from the 400 x 300 outer size.
    EXPECT_EQ(at.x, std::max(0, static_cast<int>(clientRect.right) - GetSystemMetrics(SM_CXMINIMIZED)));
    EXPECT_EQ(at.y, std::max(0, static_cast<int>(clientRect.bottom) - GetSystemMetrics(SM_CYMINIMIZED)));
    // The window must stop sending messages to the object before the object is deleted.
    client->UnsubclassWindow();
    delete client;
}

}  // namespace
