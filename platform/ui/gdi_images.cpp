// Bitmaps from the resource module (PNG images decoded by Qt) and image lists.
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ui/detail/gdi_paint.h"
#include "platform/ui/detail/handle_table.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "resources/bitmaps.h"

using namespace platform::ui::detail;

namespace {

// The image of resource `name` (MAKEINTRESOURCE form) as 32-bit pixels; null when missing.
// Decoding costs far more than comparing the bytes, and views load the same pictures for every
// strip they make, so each number keeps its decoded image beside the bytes it came from; it is
// used again only while the module still holds exactly those bytes (a bitmap may be replaced).
QImage resourceImage(LPCWSTR name) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id == 0 || id > 0xFFFF) return {};
    const auto png = resources::bitmapPng(static_cast<std::uint32_t>(id));
    if (png.empty()) return {};
    struct Decoded {
        std::vector<unsigned char> png;
        QImage image;
    };
    static std::mutex decodedLock;
    static std::unordered_map<std::uintptr_t, Decoded> decoded;
    {
        std::lock_guard<std::mutex> guard(decodedLock);
        const auto found = decoded.find(id);
        if (found != decoded.end() &&
            std::equal(png.begin(), png.end(), found->second.png.begin(), found->second.png.end()))
            return found->second.image;
    }
    QImage img;
    if (!img.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return {};
    img = img.convertToFormat(QImage::Format_RGB32);
    std::lock_guard<std::mutex> guard(decodedLock);
    decoded[id] = Decoded{std::vector<unsigned char>(png.begin(), png.end()), img};
    return img;
}

// Copies the image into a new bitmap; a DIB section (top-down) when asked.
HBITMAP bitmapFrom(const QImage& img, bool dib, const COLORMAP* map, int count) {
    if (img.isNull()) return nullptr;
    HBITMAP b;
    void* bits = nullptr;
    if (dib) {
        BITMAPINFO bi{};
        bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), img.width(), -img.height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    } else {
        b = CreateBitmap(img.width(), img.height(), 1, 32, nullptr);
    }
    auto o = gdiObject(b, OBJ_BITMAP);
    if (!o) return nullptr;
    BitmapData& data = *o->pattern;
    // The map's colours as pixels, converted once rather than for every pixel.
    std::vector<std::uint32_t> from(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) from[static_cast<std::size_t>(i)] = toPixel(map[i].from) & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        std::uint32_t* out = &data.at(0, y);
        for (int x = 0; x < img.width(); ++x) {
            std::uint32_t p = 0xFF000000u | (row[x] & 0xFFFFFF);
            for (int i = 0; i < count; ++i) {
                if ((p & 0xFFFFFF) == from[static_cast<std::size_t>(i)]) {
                    p = toPixel(map[i].to);
                    break;
                }
            }
            out[x] = p;
        }
    }
    return b;
}

struct ImageListRec {
    int cx = 0;
    int cy = 0;
    bool masked = false;
    // cx x cy pixels, row by row; `transparent` is 1 where the list's mask leaves a pixel out.
    struct Image {
        std::vector<std::uint32_t> pixels;
        std::vector<std::uint8_t> transparent;
    };
    std::vector<Image> images;
};

struct ImageLists {
    std::mutex mutex;
    HandleTable<std::shared_ptr<ImageListRec>> table;
};
ImageLists& imageLists() {
    static auto* t = new ImageLists;
    return *t;
}

std::shared_ptr<ImageListRec> imageList(HIMAGELIST list) {
    auto& t = imageLists();
    std::lock_guard lock(t.mutex);
    auto* rec = t.table.find(list);
    return rec ? *rec : nullptr;
}

// Appends the images of a bitmap, cut into tiles of the list's width. `isTransparent` tells
// transparency from the image pixel and the mask pixel (when there is a mask).
template <typename Fn>
int addImages(HIMAGELIST list, HBITMAP image, HBITMAP mask, Fn isTransparent) {
    auto l = imageList(list);
    auto img = gdiObject(image, OBJ_BITMAP);
    auto msk = mask ? gdiObject(mask, OBJ_BITMAP) : nullptr;
    if (!l || !img || l->cx <= 0) return -1;
    const BitmapData& b = *img->pattern;
    const BitmapData* m = msk ? msk->pattern.get() : nullptr;
    const int first = static_cast<int>(l->images.size());
    const std::size_t area = static_cast<std::size_t>(l->cx) * l->cy;
    // Each tile is made at its full size and its rows copied whole: toolbars cut strips of
    // hundreds of faces into their lists while the main window is made.
    const int rows = std::min(l->cy, b.height);
    l->images.reserve(l->images.size() + static_cast<std::size_t>(b.width / l->cx));
    for (int n = 0; n + l->cx <= b.width; n += l->cx) {
        ImageListRec::Image im;
        im.pixels.assign(area, 0xFF000000u);  // rows below the bitmap are black
        im.transparent.assign(area, 0);
        for (int y = 0; y < rows; ++y) std::copy_n(&b.at(n, y), l->cx, im.pixels.data() + static_cast<std::size_t>(y) * l->cx);
        if (l->masked) {
            for (int y = 0; y < l->cy; ++y) {
                const std::size_t line = static_cast<std::size_t>(y) * l->cx;
                for (int x = 0; x < l->cx; ++x) {
                    const bool hasMask = m && n + x < m->width && y < m->height;
                    const std::uint32_t mp = hasMask ? m->at(n + x, y) : 0xFF000000u;
                    im.transparent[line + x] = isTransparent(im.pixels[line + x], hasMask, mp) ? 1 : 0;
                }
            }
        }
        l->images.push_back(std::move(im));
    }
    return static_cast<int>(l->images.size()) > first ? first : -1;
}

}  // namespace

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR name) { return bitmapFrom(resourceImage(name), false, nullptr, 0); }

void* LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (type != IMAGE_BITMAP) return nullptr;
    QImage img;
    if (flags & LR_LOADFROMFILE) {
        if (!name || reinterpret_cast<std::uintptr_t>(name) < 0x10000) return nullptr;
        // The content decides the format: pictures ship under names such as "Splash.dib".
        QImageReader reader(QString::fromUtf16(name));
        reader.setDecideFormatFromContent(true);
        img = reader.read();
    } else {
        img = resourceImage(name);
    }
    if (img.isNull()) return nullptr;
    if ((cx > 0 && cx != img.width()) || (cy > 0 && cy != img.height())) {
        img = img.scaled(cx > 0 ? cx : img.width(), cy > 0 ? cy : img.height());
    }
    std::vector<COLORMAP> map;
    if (flags & LR_LOADMAP3DCOLORS) {
        map = {{RGB(128, 128, 128), GetSysColor(COLOR_3DSHADOW)},
               {RGB(192, 192, 192), GetSysColor(COLOR_3DFACE)},
               {RGB(223, 223, 223), GetSysColor(COLOR_3DLIGHT)}};
    }
    return bitmapFrom(img, flags & LR_CREATEDIBSECTION, map.data(), static_cast<int>(map.size()));
}

HBITMAP CreateMappedBitmap(HINSTANCE, std::intptr_t id, UINT, COLORMAP* map, int count) {
    if (!map) {
        const COLORMAP standard[] = {{RGB(0, 0, 0), GetSysColor(COLOR_BTNTEXT)},
                                     {RGB(128, 128, 128), GetSysColor(COLOR_BTNSHADOW)},
                                     {RGB(192, 192, 192), GetSysColor(COLOR_BTNFACE)},
                                     {RGB(255, 255, 255), GetSysColor(COLOR_BTNHIGHLIGHT)}};
        return bitmapFrom(resourceImage(reinterpret_cast<LPCWSTR>(id)), false, standard, 4);
    }
    return bitmapFrom(resourceImage(reinterpret_cast<LPCWSTR>(id)), false, map, count);
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    auto rec = std::make_shared<ImageListRec>();
    rec->cx = cx;
    rec->cy = cy;
    rec->masked = flags & ILC_MASK;
    auto& t = imageLists();
    std::lock_guard lock(t.mutex);
    return static_cast<HIMAGELIST>(t.table.add(std::move(rec)));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    auto& t = imageLists();
    std::lock_guard lock(t.mutex);
    return t.table.remove(list) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    auto l = imageList(list);
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    auto l = imageList(list);
    if (!l || !cx || !cy) return FALSE;
    *cx = l->cx;
    *cy = l->cy;
    return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    return addImages(list, image, mask, [](std::uint32_t, bool hasMask, std::uint32_t m) {
        return hasMask && (m & 0xFFFFFF) != 0;
    });
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF key) {
    const std::uint32_t k = toPixel(key) & 0xFFFFFF;
    return addImages(list, image, nullptr, [k](std::uint32_t p, bool, std::uint32_t) { return (p & 0xFFFFFF) == k; });
}

namespace platform::ui::detail {

QImage imageListImage(HIMAGELIST list, int index) {
    auto l = imageList(list);
    if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return {};
    const auto& im = l->images[static_cast<std::size_t>(index)];
    QImage picture(l->cx, l->cy, QImage::Format_ARGB32);
    for (int j = 0; j < l->cy; ++j) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(j));
        for (int i = 0; i < l->cx; ++i) {
            const std::size_t k = static_cast<std::size_t>(j) * l->cx + i;
            line[i] = im.transparent[k] ? 0u : (im.pixels[k] | 0xFF000000u);
        }
    }
    return picture;
}

QImage bitmapImage(HBITMAP bitmap) {
    const std::shared_ptr<GdiObject> object = gdiObject(bitmap, OBJ_BITMAP);
    const BitmapData* data = object ? object->pattern.get() : nullptr;
    if (!data || data->width <= 0 || data->height <= 0 || !data->bits) return {};
    QImage picture(data->width, data->height, QImage::Format_ARGB32);
    for (int y = 0; y < data->height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < data->width; ++x) line[x] = data->at(x, y) | 0xFF000000u;
    }
    return picture;
}

}  // namespace platform::ui::detail

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
    auto l = imageList(list);
    Canvas c;
    if (!l || index < 0 || index >= static_cast<int>(l->images.size()) || !canvasOf(dc, c)) return FALSE;
    const auto& im = l->images[static_cast<std::size_t>(index)];
    const POINT at = toDevicePoint(c.dc->st, x, y);
    // Transparent pixels are left alone; without ILD_TRANSPARENT they take the list's
    // background, which is "none" here, so both styles draw the same.
    (void)style;
    for (int j = 0; j < l->cy; ++j) {
        for (int i = 0; i < l->cx; ++i) {
            const std::size_t k = static_cast<std::size_t>(j) * l->cx + i;
            if (im.transparent[k]) continue;
            plot(c, at.x + i, at.y + j, im.pixels[k], R2_COPYPEN);
        }
    }
    return TRUE;
}
