/*
 * Keeps a window-style clipboard (open, empty, put, close) on top of QClipboard. One process-wide
 * ClipboardState follows the sequence: EmptyClipboard starts a pending ClipboardMime,
 * SetClipboardData and SetClipboardFileList fill it, and CloseClipboard hands it to Qt. Readers go
 * straight to Qt's current data, whether it came from here or from another program. Reading a
 * promised format calls back into the owner through retrieveData, and the owner's SetClipboardData
 * then lands in the object being read.
 */
#include "platform/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <map>
#include <set>
#include <string>

#include "platform/ui/message_loop.h"
#include "platform/ui/ole_drop.h"
#include "platform/ui/window.h"

namespace {

QString mimeOf(UINT format) { return QString::fromStdString(platform::ui::mimeTypeOfFormat(format)); }

// The data this process puts on the clipboard: bytes as QMimeData keeps them, and the formats
// promised for late rendering, which are asked of the owner when a reader wants them.
class ClipboardMime final : public QMimeData {
public:
    explicit ClipboardMime(HWND owner) : m_owner(owner) {}

    void promise(UINT format) { m_promised.emplace(mimeOf(format), format); }
    void keep(UINT format, const QByteArray& bytes) {
        const QString mime = mimeOf(format);
        // Bytes replace the promise for the same type; GetClipboardData relies on this to tell a
        // kept promise from one the owner ignored.
        m_promised.erase(mime);
        setData(mime, bytes);
    }
    HWND owner() const { return m_owner; }
    // A promise that was never rendered.
    bool isPromised(const QString& mime) const { return m_promised.count(mime) != 0; }

    QStringList formats() const override {
        // Promised types are listed beside the stored ones, so a reader sees a format before its
        // bytes exist; a type that is both appears once.
        QStringList out = QMimeData::formats();
        for (const auto& [mime, format] : m_promised) {
            if (!out.contains(mime)) out.push_back(mime);
        }
        return out;
    }
    bool hasFormat(const QString& mime) const override {
        return m_promised.count(mime) != 0 || QMimeData::hasFormat(mime);
    }

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override;

private:
    HWND m_owner;
    std::map<QString, UINT> m_promised;  // MIME type -> format
};

struct ClipboardState {
    bool open = false;
    HWND opener = nullptr;
    ClipboardMime* pending = nullptr;     // built between EmptyClipboard and CloseClipboard
    ClipboardMime* published = nullptr;   // handed to Qt, which owns it
    ClipboardMime* rendering = nullptr;   // the data whose owner is rendering a promise
};
ClipboardState& state() {
    static ClipboardState s;
    return s;
}

QClipboard* systemClipboard() { return qGuiApp ? QGuiApplication::clipboard() : nullptr; }

// Our published data while it still is the clipboard's contents.
ClipboardMime* current() {
    QClipboard* clipboard = systemClipboard();
    ClipboardState& s = state();
    // Qt may already have deleted the published object when something else took the clipboard, so
    // the pointer is only compared here and handed out for use once it matches Qt's current data.
    if (!clipboard || !s.published || clipboard->mimeData() != s.published) return nullptr;
    return s.published;
}

QVariant ClipboardMime::retrieveData(const QString& mime, QMetaType type) const {
    auto it = m_promised.find(mime);
    if (it != m_promised.end() && m_owner && ::IsWindow(m_owner)) {
        ClipboardState& s = state();
        // Rendering can nest when the owner reads another promised format while answering, so the
        // outer target is saved and put back. The owner's SetClipboardData erases the promise
        // during the message, so `it` must not be used after it.
        ClipboardMime* outer = s.rendering;
        s.rendering = const_cast<ClipboardMime*>(this);
        ::SendMessageW(m_owner, WM_RENDERFORMAT, it->second, 0);
        s.rendering = outer;
    }
    if (!QMimeData::hasFormat(mime)) return QVariant();
    return QMimeData::retrieveData(mime, type);
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
    ClipboardState& s = state();
    // A second open fails even for the same window; there is no nesting count.
    if (s.open) return FALSE;
    s.open = true;
    s.opener = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    ClipboardState& s = state();
    if (!s.open) return FALSE;
    s.open = false;
    s.opener = nullptr;
    // Without an EmptyClipboard since the open nothing is pending, and the clipboard's contents
    // stay as they were.
    if (s.pending) {
        ClipboardMime* data = s.pending;
        s.pending = nullptr;
        if (QClipboard* clipboard = systemClipboard()) {
            s.published = data;
            clipboard->setMimeData(data);
        } else {
            delete data;
        }
    }
    return TRUE;
}

BOOL EmptyClipboard() {
    ClipboardState& s = state();
    if (!s.open) return FALSE;
    if (ClipboardMime* previous = current(); previous && previous->owner() && ::IsWindow(previous->owner()))
        ::SendMessageW(previous->owner(), WM_DESTROYCLIPBOARD, 0, 0);
    // Only the pending set is started afresh: what is published stays readable until
    // CloseClipboard replaces it. A second EmptyClipboard before closing discards what was put
    // since the first.
    delete s.pending;
    s.pending = new ClipboardMime(s.opener);
    return TRUE;
}

BOOL SetClipboardData(UINT format, const void* data, std::size_t size) {
    ClipboardState& s = state();
    if (platform::ui::mimeTypeOfFormat(format).empty()) return FALSE;
    // Once opened and emptied, the clipboard collects into the pending set. Otherwise the only
    // possible target is the object whose owner is answering WM_RENDERFORMAT.
    ClipboardMime* target = s.open && s.pending ? s.pending : s.rendering;
    if (!target) return FALSE;
    if (!data) {
        if (target == s.rendering) return FALSE;  // a promise cannot answer a render request
        target->promise(format);
        return TRUE;
    }
    target->keep(format, QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    return TRUE;
}

BOOL SetClipboardFileList(const std::vector<CString>& paths) {
    ClipboardState& s = state();
    if (!s.open || !s.pending) return FALSE;
    QList<QUrl> urls;
    for (const CString& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdU16String(path.str())));
    s.pending->setUrls(urls);
    return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    QClipboard* clipboard = systemClipboard();
    const QString mime = mimeOf(format);
    if (!clipboard || mime.isEmpty()) return FALSE;
    const QMimeData* data = clipboard->mimeData();
    return data && data->hasFormat(mime);
}

BOOL GetClipboardData(UINT format, std::vector<std::uint8_t>* out) {
    if (out) out->clear();
    if (!IsClipboardFormatAvailable(format)) return FALSE;
    const QMimeData* data = systemClipboard()->mimeData();
    // Fetching the bytes is what makes the owner render, so it has to come before the isPromised
    // test; the other way round, a late format would read as absent the first time.
    const QByteArray bytes = data->data(mimeOf(format));
    // A promise its owner did not keep reads as absent.
    if (auto* ours = dynamic_cast<const ClipboardMime*>(data); ours && ours->isPromised(mimeOf(format)))
        return FALSE;
    if (out) out->assign(bytes.begin(), bytes.end());
    return TRUE;
}

BOOL GetClipboardFileList(std::vector<CString>* out) {
    if (out) out->clear();
    QClipboard* clipboard = systemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasUrls()) return FALSE;
    if (out) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) out->emplace_back(url.toLocalFile().toStdU16String());
        }
    }
    return TRUE;
}

HWND GetClipboardOwner() {
    ClipboardMime* data = current();
    return data ? data->owner() : nullptr;
}
