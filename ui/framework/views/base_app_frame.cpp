#include "ui/framework/views/base_app_frame.h"

#include "ui/framework/app/app_hosts.h"
#include "ui/framework/views/stream_io.h"

namespace io = ui::framework::io;

namespace {

constexpr std::uint32_t kDockingVersion = 2;
constexpr std::uint32_t kMdiVersion = 1;
constexpr std::int64_t kOldMdiBody = 72;
constexpr std::uint32_t kMaxShowCommand = 11;

bool readTag(CFile* file, GUID* tag) { return io::readGuid(file, tag); }

}  // namespace

CBaseAppFrame::CBaseAppFrame(const GUID& hostGuid) : m_hostGuid(hostGuid) {
    m_placement.rcNormalPosition = RECT{-1, -1, -1, -1};
}

CBaseAppFrame::~CBaseAppFrame() = default;

void CBaseAppFrame::FloatAt(const RECT*) { m_hasPlacement = 1; }

void CBaseAppFrame::AttachToHost(const GUID* host) {
    if (host) m_dockGuid = *host;
}

void CBaseAppFrame::GetSavedPlacement(WINDOWPLACEMENT* out) {
    if (out) *out = m_placement;
}

void CBaseAppFrame::SetSavedPlacement(const WINDOWPLACEMENT* placement) {
    if (!placement) return;
    m_placement = *placement;
    m_hasPlacement = 1;
}

void CBaseAppFrame::SetLockState(std::uint32_t state) { m_lockState = state; }

void CBaseAppFrame::SetViewTypeGuid(const GUID* guid) {
    if (guid) m_dockGuid = *guid;
}

void CBaseAppFrame::SetTitle(const CString& title) { m_title = title; }

void CBaseAppFrame::GetIdentity(FrameIdentity* out) {
    if (!out) return;
    out->first = m_identity[0];
    out->second = m_identity[1];
    out->dockGuid = m_dockGuid;
}

CBaseAppDockingFrame::CBaseAppDockingFrame() : CBaseAppFrame(kFloatingHostGuid) {}

BOOL CBaseAppDockingFrame::SaveFrameState(CFile* file) {
    CaptureWindowPlacement(&m_placement);
    m_placement.length = io::kPlacementBytes;
    return (io::writeGuid(file, kDockingFrameTag) && io::writeU32(file, kDockingVersion) && io::writeU32(file, 1) &&
            io::writePlacement(file, m_placement) && io::writeU32(file, m_lockState))
               ? TRUE
               : FALSE;
}

BOOL CBaseAppDockingFrame::LoadFrameState(CFile* file) {
    const std::int64_t start = io::tell(file);
    GUID tag{};
    std::uint32_t version = 0;
    std::uint32_t flag = 0;
    WINDOWPLACEMENT placement = m_placement;
    std::uint32_t lock = m_lockState;
    // Nothing is taken over until the whole record has been read.
    const bool ok = readTag(file, &tag) && io::sameGuid(tag, kDockingFrameTag) && io::readU32(file, &version) &&
                    io::readU32(file, &flag) && (flag == 0 || io::readPlacement(file, &placement)) &&
                    (version <= 1 || io::readU32(file, &lock));
    if (!ok) {
        io::seekTo(file, start);
        return FALSE;
    }
    m_hasPlacement = flag;
    if (flag) {
        // A show command this program does not know restores the window normally.
        if (placement.showCmd > kMaxShowCommand) placement.showCmd = 1;
        m_placement = placement;
    }
    m_lockState = lock;
    return TRUE;
}

void CBaseAppDockingFrame::ShowFrame() {
    if (!m_hasPlacement && IsAppHostRegistered(&m_dockGuid)) {
        AttachToHost(&m_dockGuid);
        return;
    }
    RECT rect = m_placement.rcNormalPosition;
    if (rect.left == -1 && rect.top == -1 && rect.right == -1 && rect.bottom == -1) GetDefaultFloatRect(&rect);
    FloatAt(&rect);
}

CBaseAppMDIFrame::CBaseAppMDIFrame() : CBaseAppFrame(kMdiHostGuid) {}

BOOL CBaseAppMDIFrame::SaveFrameState(CFile* file) {
    return (io::writeGuid(file, kMdiFrameTag) && io::writeU32(file, kMdiVersion) && io::writeU32(file, m_lockState))
               ? TRUE
               : FALSE;
}

BOOL CBaseAppMDIFrame::LoadFrameState(CFile* file) {
    const std::int64_t start = io::tell(file);
    GUID tag{};
    if (!readTag(file, &tag)) {
        io::seekTo(file, start);
        return FALSE;
    }
    if (io::sameGuid(tag, kOldMdiFrameTag)) {
        const std::int64_t end = io::length(file);
        if (end < 0 || start + 16 + kOldMdiBody > end) {
            io::seekTo(file, start);
            return FALSE;
        }
        io::seekTo(file, start + 16 + kOldMdiBody);
        return TRUE;
    }
    if (io::sameGuid(tag, kMdiFrameTag)) {
        std::uint32_t version = 0;
        std::uint32_t lock = 0;
        if (!io::readU32(file, &version) || !io::readU32(file, &lock)) {
            io::seekTo(file, start);
            return FALSE;
        }
        m_lockState = lock;
        return TRUE;
    }
    if (io::sameGuid(tag, kDockingFrameTag)) {
        // Saved while floating, restored in an MDI frame: the docking record is read and dropped.
        io::seekTo(file, start);
        CDummyDockingFrame dummy;
        if (dummy.LoadFrameState(file)) return TRUE;
    }
    io::seekTo(file, start);
    return FALSE;
}
