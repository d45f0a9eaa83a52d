// The bus pane's view state: its display settings and each bus strip's own record under the
// bus's id, written into the track view's window-state stream and read back into a kept block
// that every rebuild applies.
#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/views/track/tv_bus_strip.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_view_state_io.h"

namespace {

// The place of a record's start, for going back to it when the record is refused.
void ReturnTo(CFile* file, std::int64_t at) { file->Seek(at - file->Seek(0)); }

}  // namespace

CMainsView::ViewOptions CMainsView::GetViewOptions() const {
    ViewOptions o;
    o.meterSwitch1 = m_playbackMeters;
    o.meterSwitch2 = m_recordMeters;
    o.settingA = m_inputControlsShown;
    o.settingB = m_altNameLayout;
    o.settingC = m_meterMode;
    o.meterRange = m_meterRange;
    o.meterBits = m_meterDisplayFlags;
    o.legacySize = m_legacySize;
    o.sizeMode = m_sizeMode;
    return o;
}

void CMainsView::SetViewOptions(const ViewOptions& o) {
    m_legacySize = o.legacySize;
    SetMeterRange(o.meterRange);
    SetInputControlsShown(o.settingA);
    SetAltNameLayout(o.settingB);
    SetPlaybackMeters(o.meterSwitch1);
    m_sizeMode = o.sizeMode;
    SetMeterMode(o.settingC);
    SetMeterDisplayFlags(o.meterBits);
    SetRecordMeters(o.meterSwitch2);
}

BOOL CMainsView::SaveViewState(CFile* file, BOOL noStrips) {
    if (!file)
        return FALSE;
    tv_view_state::ViewStateIo io(file);
    if (file->Write(&kViewStateId, 16) != S_OK)
        return FALSE;
    // Each length word counts the bytes after it up to its section's end; it is patched when
    // the section ends, also when the record stops early, so that a reader can pass over it.
    auto close = [&io](std::int64_t at) { io.Patch(at, static_cast<std::uint32_t>(io.Position() - at - 4)); };
    const std::int64_t blockAt = io.Position();
    io.PutU32(0);
    const ViewOptions o = GetViewOptions();
    io.PutU32(kViewStateVersion);
    io.PutI32(o.meterSwitch1);
    io.PutI32(o.settingC);
    io.PutI32(GetMeterRangeDb(o.meterRange));
    io.PutI32(o.legacySize);
    io.PutU32(tv_view_state::SwapMeterBits(static_cast<std::uint32_t>(o.meterBits)));
    std::int32_t layoutValue = -1;
    if (m_manager)
        m_manager->GetNameWidth(kBusRows, &layoutValue);
    io.PutI32(layoutValue);
    const std::int64_t listAt = io.Position();
    io.PutU32(0);
    std::vector<CTVStripBase*> strips;
    if (!noStrips)
        for (CTVStripBase* strip : m_strips)
            if (dynamic_cast<CTVBusStrip*>(strip))
                strips.push_back(strip);
    io.PutU32(static_cast<std::uint32_t>(strips.size()));
    if (!m_manager) {
        close(listAt);
        close(blockAt);
        return FALSE;
    }
    for (CTVStripBase* strip : strips) {
        // The strip's record carries its row's visibility and size state.
        CStripSizeInfo info;
        if (SUCCEEDED(m_manager->FindStripState(kBusRows, strip->GetObjectId(), &info))) {
            strip->SetVisible((info.hideFlags & CStripSizeInfo::kHiddenByUser) ? FALSE : TRUE, FALSE);
            strip->SetStripSizeState(strip->GetStripSize(), info.sizeState);
        }
        io.PutU32(static_cast<std::uint32_t>(strip->GetObjectId()));
        const std::int64_t nestedAt = io.Position();
        io.PutU32(0);
        strip->SaveState(file);
        close(nestedAt);
    }
    close(listAt);
    io.PutI32(o.sizeMode);
    io.PutI32(o.settingA);
    io.PutI32(o.settingB);
    io.PutI32(o.meterSwitch2);
    close(blockAt);
    return file->GetLastError() == S_OK ? TRUE : FALSE;
}

BOOL CMainsView::LoadViewState(CFile* file, int flag) {
    if (!file)
        return FALSE;
    const std::int64_t start = file->Seek(0);
    std::uint8_t id[16];
    if (file->Read(id, 16) != 16) {
        ReturnTo(file, start);
        return FALSE;
    }
    tv_view_state::ViewStateIo io(file);
    std::uint32_t length = 0;
    if (std::memcmp(id, &kOldViewStateId, 16) == 0) {
        // An old record's length counts itself.
        if (!io.U32(&length) || length < 4 ||
            !tv_view_state::ReadViewStateBody(file, length - 4, nullptr, nullptr)) {
            ReturnTo(file, start);
            return FALSE;
        }
        return TRUE;
    }
    if (std::memcmp(id, &kViewStateId, 16) != 0) {
        ReturnTo(file, start);
        return FALSE;
    }
    // The length counts what follows it; a record without its version word, or longer than
    // the bytes left, is refused and the file stands where it began.
    std::vector<std::uint8_t> block(id, id + 16);
    if (!io.U32(&length) || length < 4) {
        ReturnTo(file, start);
        return FALSE;
    }
    for (int i = 0; i < 4; ++i)
        block.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    if (!tv_view_state::ReadViewStateBody(file, length, &block, nullptr)) {
        ReturnTo(file, start);
        return FALSE;
    }
    m_viewState = std::move(block);
    m_viewStateFlag = flag;
    return TRUE;
}

void CMainsView::ApplyViewState(const std::vector<std::uint8_t>& block) {
    platform::com::ComPtr<IStream> stream;
    if (block.empty() || FAILED(platform::com::CreateMemoryStream(block, stream.GetAddressOf()))) {
        LoadStripSettings(nullptr);
        return;
    }
    CFile file(stream.Get());
    LoadStripSettings(&file);
}

void CMainsView::LoadStripSettings(CFile* file) {
    SyncStripsWithBuses();
    // The kept block begins with the record's identifier and length.
    std::uint8_t head[20] = {};
    if (!file || file->Read(head, sizeof head) != sizeof head || std::memcmp(head, &kViewStateId, 16) != 0)
        return;
    ApplyViewStateFields(file);
}

void CMainsView::ApplyViewStateFields(CFile* file) {
    tv_view_state::ViewStateIo io(file);
    ViewOptions o = GetViewOptions();
    std::uint32_t version = 1;
    io.U32(&version);
    io.I32(&o.meterSwitch1);
    io.I32(&o.settingC);
    int span = 60;
    io.I32(&span);
    o.meterRange = MeterRangeIndexFromDb(span);
    int legacy = 0;
    if (io.I32(&legacy)) {
        o.legacySize = legacy;
        if (legacy >= 4 && legacy <= 6)
            o.sizeMode = legacy - 4;
    }
    std::uint32_t bits = 0;
    if (io.U32(&bits))
        o.meterBits = static_cast<int>(tv_view_state::SwapMeterBits(bits));
    if (version >= 6) {
        std::int32_t layoutValue = -1;
        if (io.I32(&layoutValue) && m_manager) {
            m_manager->SetNameWidth(kBusRows, layoutValue);
            ApplyNameWidth();
        }
    }
    if (version >= 2) {
        std::uint32_t sectionLength = 0;
        if (io.U32(&sectionLength)) {
            const std::int64_t sectionAt = file->Seek(0);
            std::uint32_t count = 0;
            io.U32(&count);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t busId = 0;
                std::uint32_t nestedLength = 0;
                if (!io.U32(&busId) || !io.U32(&nestedLength))
                    break;
                const std::int64_t nestedAt = file->Seek(0);
                CTVStripBase* strip = nullptr;
                for (CTVStripBase* s : m_strips)
                    if (dynamic_cast<CTVBusStrip*>(s) && s->GetObjectId() == static_cast<std::int32_t>(busId))
                        strip = s;
                if (strip)
                    strip->LoadState(file);
                // Whatever the strip read, the next entry starts at the nested section's end.
                ReturnTo(file, nestedAt + nestedLength);
                if (file->Seek(0) != nestedAt + static_cast<std::int64_t>(nestedLength))
                    break;
            }
            ReturnTo(file, sectionAt + sectionLength);
        }
    }
    if (version >= 7)
        io.I32(&o.sizeMode);
    if (version >= 8) {
        io.I32(&o.settingA);
        io.I32(&o.settingB);
    }
    if (version >= 9)
        io.I32(&o.meterSwitch2);
    SetViewOptions(o);
}
