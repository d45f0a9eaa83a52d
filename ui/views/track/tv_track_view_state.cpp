// The track pane's view state: the display options, the hide flags of every row and the
// strips' own records, written after the frame's record into the window-state stream and read
// back into a kept block that every rebuild applies.
#include <algorithm>
#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_view_state_io.h"

namespace {

using tv_view_state::ReadViewStateBody;
using tv_view_state::SwapMeterBits;
using tv_view_state::ViewStateIo;

// Passes over what a track strip wrote of itself: its kinds' records, each with a size, up to
// and including the strip base's record. False, with the file where it stood, when that is
// not what follows.
bool SkipTrackStripData(CFile* file) {
    std::uint64_t passed = 0;
    for (int records = 0; records < 16; ++records) {
        std::uint8_t head[24];
        const std::uint32_t got = file->Read(head, 24);
        passed += got;
        std::uint64_t read = 0;
        const bool whole = got == 24 && ReadViewStateBody(file, StripRecordWord(head + 20), nullptr, &read);
        passed += read;
        if (!whole)
            break;
        if (std::memcmp(head, &CTVStripBase::kStateId, 16) == 0)
            return true;
    }
    file->Seek(-static_cast<std::int64_t>(passed));
    return false;
}

}  // namespace

BOOL CTrackView::SaveViewState(CFile* file, int mode) {
    if (!file)
        return FALSE;
    ViewStateIo io(file);
    DisplayOptions& o = m_options;
    // The two meter switches are the base's, which the header's meter button sets.
    o.meterSwitch1 = m_playbackMeters;
    o.meterSwitch2 = m_recordMeters;
    if (file->Write(&kViewStateId, 16) != S_OK)
        return FALSE;
    const std::int64_t lengthAt = io.Position();
    io.PutU32(0);
    o.meterBitsSaved = SwapMeterBits(o.meterBits);
    o.audioMeterBitsSaved = SwapMeterBits(o.audioMeterBits);
    io.PutU32(kViewStateVersion);
    io.PutI32(o.meterSwitch1);
    io.PutI32(o.audioMeterSwitch);
    io.PutI32(o.settingC);
    io.PutI32(o.audioSettingC);
    io.PutI32(GetMeterRangeDb(o.meterRange));
    io.PutI32(GetMeterRangeDb(o.audioMeterRange));
    io.PutI32(o.legacySize);
    io.PutI32(o.audioLegacySize);
    io.PutU32(o.meterBitsSaved);
    io.PutU32(o.audioMeterBitsSaved);
    io.PutI32(GetProjectDocument() ? o.documentValue : 1);
    auto finish = [&](BOOL result) {
        // The length counts from the length word to the end, also for a record that stopped
        // early, so that a reader can pass over it.
        const std::int64_t end = io.Position();
        io.Patch(lengthAt, static_cast<std::uint32_t>(end - lengthAt));
        return result;
    };
    if (!m_manager)
        return finish(FALSE);
    std::int32_t layoutValue = -1;
    m_manager->GetNameWidth(0, &layoutValue);
    io.PutI32(layoutValue);
    CQuorvaneDoc* doc = GetProjectDocument();
    io.PutI32(mode == 0 && doc ? doc->GetTrackCount(FALSE) : 0);
    if (mode == 0)
        for (std::size_t row = 0; row < m_strips.size(); ++row) {
            CTVStripBase* strip = m_strips[row];
            if (!strip || strip->GetStripKind() == kStripFolder)
                continue;
            CStripSizeInfo info;
            if (SUCCEEDED(m_manager->GetRowState(0, static_cast<std::int32_t>(row), &info))) {
                strip->SetVisible((info.hideFlags & CStripSizeInfo::kHiddenByUser) ? FALSE : TRUE, FALSE);
                strip->SetStripSizeState(strip->GetStripSize(), info.sizeState);
            }
            io.PutU32(static_cast<std::uint32_t>(strip->GetObjectId()));
            strip->SaveState(file);
        }
    io.PutI32(o.sizeMode);
    io.PutI32(o.audioSizeMode);
    io.PutI32(o.settingA);
    io.PutI32(o.settingB);
    io.PutI32(o.meterSwitch2);
    io.PutU32(o.meterBits);
    io.PutU32(o.audioMeterBits);
    const std::uint32_t rows = mode == 0 ? static_cast<std::uint32_t>(m_strips.size()) : 0;
    io.PutU32(rows);
    for (std::uint32_t row = 0; row < rows; ++row) {
        CStripSizeInfo info;
        if (FAILED(m_manager->GetRowState(0, static_cast<std::int32_t>(row), &info)))
            info = CStripSizeInfo();
        io.PutU16(info.hideFlags);
    }
    const std::int64_t folderCountAt = io.Position();
    io.PutU32(0);
    std::uint32_t folders = 0;
    if (mode == 0)
        for (CTVStripBase* strip : m_strips)
            if (strip && strip->GetStripKind() == kStripFolder) {
                io.PutU32(static_cast<std::uint32_t>(strip->GetObjectId()));
                strip->SaveState(file);
                ++folders;
            }
    io.Patch(folderCountAt, folders);
    return finish(file->GetLastError() == S_OK ? TRUE : FALSE);
}

BOOL CTrackView::LoadViewState(CFile* file, int mode) {
    if (!file)
        return TRUE;
    std::uint8_t id[16];
    const std::uint32_t got = file->Read(id, 16);
    if (got < 16 || std::memcmp(id, &kViewStateId, 16) != 0) {
        file->Seek(-static_cast<std::int64_t>(got));
        return TRUE;
    }
    ViewStateIo io(file);
    std::uint32_t length = 0;
    if (!io.U32(&length))
        return TRUE;
    // A length below 4 has no body: the record ends after its length word.
    if (length < 4)
        return TRUE;
    const bool keep = mode >= 0 && mode <= 2;
    std::vector<std::uint8_t> body;
    std::uint64_t read = 0;
    if (!ReadViewStateBody(file, length - 4, keep ? &body : nullptr, &read)) {
        // A length past the bytes left: the record is refused and the file stands where the
        // record began.
        file->Seek(-static_cast<std::int64_t>(20 + read));
        return TRUE;
    }
    if (keep) {
        m_viewState = std::move(body);
        m_layoutCurrent = FALSE;
        m_loadMode = mode;
    }
    return TRUE;
}

void CTrackView::ApplyViewState(const std::vector<std::uint8_t>& block) {
    platform::com::ComPtr<IStream> stream;
    if (block.empty() || FAILED(platform::com::CreateMemoryStream(block, stream.GetAddressOf()))) {
        LoadStripSettings(nullptr);
        return;
    }
    CFile file(stream.Get());
    LoadStripSettings(&file);
}

void CTrackView::LoadStripSettings(CFile* file) {
    SyncStripsWithTracks();
    if (file)
        ApplyViewStateFields(file);
}

void CTrackView::ApplyViewStateFields(CFile* file) {
    ViewStateIo io(file);
    DisplayOptions& o = m_options;
    // A switch the record does not reach keeps the value the pane shows.
    o.meterSwitch1 = m_playbackMeters;
    o.meterSwitch2 = m_recordMeters;
    CQuorvaneDoc* doc = GetProjectDocument();
    const int trackCount = doc ? doc->GetTrackCount(FALSE) : 0;
    std::uint32_t version = 1;
    io.U32(&version);
    if (version == 0)
        version = 1;
    io.I32(&o.meterSwitch1);
    io.I32(&o.audioMeterSwitch);
    io.I32(&o.settingC);
    io.I32(&o.audioSettingC);
    int span = 60;
    io.I32(&span);
    o.meterRange = MeterRangeIndexFromDb(span);
    int audioSpan = span;
    io.I32(&audioSpan);
    o.audioMeterRange = MeterRangeIndexFromDb(audioSpan);
    if (io.I32(&o.legacySize)) {
        if (o.legacySize == 0 || o.legacySize == 1)
            o.sizeMode = 0;
        else if (o.legacySize == 2)
            o.sizeMode = 2;
    }
    io.I32(&o.audioLegacySize);
    io.U32(&o.meterBitsSaved);
    io.U32(&o.audioMeterBitsSaved);
    if (version < 8) {
        o.meterBits = SwapMeterBits(o.meterBitsSaved);
        o.audioMeterBits = SwapMeterBits(o.audioMeterBitsSaved);
    }
    if (m_heightRatio > 0) {
        const int height =
            std::max(kMinimizedStripHeight, static_cast<int>(ClientHeight() * 0.03125 * m_heightRatio + 0.5));
        for (CTVStripBase* strip : m_strips)
            if (strip && strip->GetStripKind() != kStripFolder)
                strip->SetStripSizeState(SIZE{strip->GetStripSize().cx, height}, kStripUserSized);
    }
    SetMeterRange(o.meterRange);
    auto push = [&] {
        SetInputControlsShown(o.settingA);
        SetAltNameLayout(o.settingB);
        SetPlaybackMeters(o.meterSwitch1);
        SetMeterMode(o.settingC);
        SetMeterDisplayFlags(static_cast<int>(o.meterBits));
        SetRecordMeters(o.meterSwitch2);
    };
    if (version == 2 || version == 3) {
        std::uint32_t count = 0;
        if (io.U32(&count) && m_loadMode == 0 && static_cast<int>(count) == trackCount)
            for (std::size_t i = 0; i < m_strips.size(); ++i) {
                std::uint32_t index = 0;
                if (!io.U32(&index))
                    break;
                if (index >= m_strips.size() || !m_strips[index]) {
                    // An index outside the list reaches no strip; its record is passed over.
                    if (!SkipTrackStripData(file))
                        break;
                    continue;
                }
                if (m_strips[index]->GetStripKind() == kStripFolder)
                    return;
                m_strips[index]->LoadState(file);
            }
    }
    if (version >= 3)
        io.I32(&o.documentValue);
    if (version >= 4) {
        std::int32_t layoutValue = -1;
        if (io.I32(&layoutValue) && m_manager) {
            m_manager->SetNameWidth(0, layoutValue);
            ApplyNameWidth();
        }
        std::uint32_t count = 0;
        io.U32(&count);
        // The strips read their records only in load mode 0 and while the track count is the
        // one written; otherwise the records are passed over, so that the rows and folders
        // after them are still found.
        const bool read = m_loadMode == 0 && static_cast<int>(count) == trackCount;
        std::size_t next = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t trackId = 0;
            if (!io.U32(&trackId))
                break;
            while (read && next < m_strips.size() && (!m_strips[next] || m_strips[next]->GetStripKind() == kStripFolder))
                ++next;
            if (read && next < m_strips.size()) {
                m_strips[next++]->LoadState(file);
            } else if (!SkipTrackStripData(file)) {
                break;
            }
        }
    }
    if (version >= 5) {
        io.I32(&o.sizeMode);
        io.I32(&o.audioSizeMode);
    }
    if (version >= 6) {
        io.I32(&o.settingA);
        io.I32(&o.settingB);
    }
    if (version >= 7)
        io.I32(&o.meterSwitch2);
    if (version >= 8) {
        io.U32(&o.meterBits);
        io.U32(&o.audioMeterBits);
    }
    if (version >= 9) {
        std::uint32_t rows = 0;
        io.U32(&rows);
        for (std::uint32_t row = 0; row < rows; ++row) {
            std::uint16_t flags = 0;
            if (!io.U16(&flags))
                break;
            if (!m_manager)
                continue;
            CStripSizeInfo info;
            if (FAILED(m_manager->GetRowState(0, static_cast<std::int32_t>(row), &info)))
                info = CStripSizeInfo();
            info.hideFlags = flags;
            m_manager->SetRowState(0, static_cast<std::int32_t>(row), info);
        }
    }
    if (version >= 10) {
        std::uint32_t folders = 0;
        io.U32(&folders);
        for (std::uint32_t i = 0; i < folders; ++i) {
            std::uint32_t folderId = 0;
            if (!io.U32(&folderId))
                break;
            const int row = RowOfItem(static_cast<std::int32_t>(folderId));
            if (row >= 0 && static_cast<std::size_t>(row) < m_strips.size() && m_strips[row])
                m_strips[static_cast<std::size_t>(row)]->LoadState(file);
        }
    }
    push();
}
