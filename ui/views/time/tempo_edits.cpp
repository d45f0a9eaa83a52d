/*
 * Writes a ramp of tempo entries over a tick range and keeps clips from starting before time zero
 * once the tempo map has changed. The dialog's values go to ApplySeriesOfTempos, which edits the
 * map held by an undo record, recalculates it and hands the record's journal to
 * FixClipStartsAfterTempoChange. The trimmed clips and the new tempos therefore go in with one
 * commit. The order is fixed: entries, recalculation, clip trimming, commit.
 */
#include "ui/views/time/tempo_edits.h"

#include <memory>
#include <vector>

#include "interfaces/change_journal.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "model/undo/undo_services.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/clip_crop.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/selection.h"
#include "ui/commands/series_dialogs.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_doc.h"

namespace {

constexpr std::uint32_t kIdsSeriesUndo = 16543;
constexpr UINT kIdsTempoNotStored = 17146;
constexpr std::int32_t kMinTempo = 800, kMaxTempo = 100000;
constexpr std::int32_t kMaxTick = 0x7FFFFFFF;

struct WaitCursor {
    HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
    ~WaitCursor() { ::SetCursor(old); }
};

// The 64-bit tick count carries 16 fraction bits, which the shift drops: 0x18000 (one and a half
// ticks) gives 1. Negative times become 0 and large ones stop at kMaxTick, so the cast cannot
// overflow.
std::int32_t WholeTick(const CXTime& t) {
    const std::int64_t ticks = t.GetTicks64() >> 16;
    return ticks < 0 ? 0 : ticks > kMaxTick ? kMaxTick : static_cast<std::int32_t>(ticks);
}

// The crop that makes a stream start at zero and keeps its end, all in the edited map.
struct ZeroStartCrop {
    CXTime offset, start, length;
    // Its Edge holds the addresses of the three times above, so a ZeroStartCrop must stay where it
    // is once they are set. That is why each one is allocated on its own and not stored by value
    // in a growing vector.
    commands::CROP_ITEM item;
};

}  // namespace

void FixClipStartsAfterTempoChange(CSeq* seq, IChangeJournal* journal) {
    CSeq* edited = journal ? journal->GetPrivateSeq() : nullptr;
    if (!seq || !edited)
        return;
    ITimeConvert* converter = edited->GetTimeServer();
    const std::int32_t tracks = seq->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < tracks; ++position) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(position, &track)) || !track)
            return;
        // Late clips are gathered before the first one is duplicated, so the journal is not
        // written to while this track's streams are being walked.
        std::vector<CStream*> late;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* stream = track->GetStreamAt(i);
            if (!stream)
                continue;
            // Offset and start are local copies. Giving them the edited map's converter tests the
            // clip under the new tempos and leaves the stream itself alone.
            CXTime offset(stream->GetAbsOffset());
            CXTime start(stream->GetStart());
            offset.SetConverter(converter);
            start.SetConverter(converter);
            if ((offset + start).IsNegative())
                late.push_back(stream);
        }
        if (late.empty())
            continue;
        // The times live here until the crop has read them.
        std::vector<std::unique_ptr<ZeroStartCrop>> crops;
        std::vector<commands::CROP_ITEM> items;
        for (CStream* stream : late) {
            CStream* duplicate = nullptr;
            // A clip that cannot be duplicated is passed over, and the other clips of the track
            // are still cropped.
            if (!journal->DupeStream(stream, &duplicate) || !duplicate)
                continue;
            auto crop = std::make_unique<ZeroStartCrop>();
            crop->offset = duplicate->GetAbsOffset();
            crop->offset.SetConverter(duplicate->GetConverter());
            // A window start of minus the origin, in the start's own form, puts the start at
            // zero; the length is then the whole way to the old end.
            crop->start = duplicate->GetStart();
            // Subtracting the start from itself leaves zero in the start's own time form; taking
            // off the offset then gives its negative. In equal units, offset -500 and start 200
            // begin at -300; the new start is 500, and -500 + 500 is 0.
            crop->start -= duplicate->GetStart();
            crop->start -= crop->offset;
            crop->length = duplicate->GetAbsEnd();
            crop->item.Stream = duplicate;
            crop->item.Edge.NewOffset = &crop->offset;
            crop->item.Edge.NewStart = &crop->start;
            crop->item.Edge.NewLength = &crop->length;
            commands::ReadClipFades(duplicate, &crop->item.Edge.FadeIn, &crop->item.Edge.FadeOut);
            items.push_back(crop->item);
            crops.push_back(std::move(crop));
        }
        if (items.empty())
            continue;
        // The change belongs to the caller's journal: the command object is not kept.
        delete commands::CCmdCropStream::Build(GetDocFromSeq(seq), items, nullptr);
    }
}

HRESULT ApplySeriesOfTempos(CQuorvaneDoc* doc, std::int32_t fromTick, std::int32_t thruTick,
                            std::int32_t startTempo, std::int32_t endTempo, std::int32_t step) {
    // The ramp is counted in steps: a step below one would divide by zero or run backwards.
    if (step < 1)
        return E_INVALIDARG;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq)
        return E_FAIL;
    CTempoMap* map = nullptr;
    CUndoDupeAndSwap* record = CUndoDupeAndSwap::CreateForTempoMap(kIdsSeriesUndo, doc->GetSelection(), seq, &map);
    if (!record || !map) {
        // Deleting covers the case of a record made without a map; deleting a null record does
        // nothing.
        delete record;
        return E_FAIL;
    }
    WaitCursor wait;
    map->CutRange(nullptr, nullptr, fromTick, thruTick + 1, false, nullptr);
    bool stored = true;
    const auto insert = [&](std::int32_t tempo, std::int32_t tick) {
        CTempoEntry entry;
        entry.tempo = tempo;
        entry.tick = tick;
        int index = 0;
        if (!map->InsertEntry(nullptr, entry, &index))
            stored = false;
    };
    // Both cases must stay out of the ramp: equal tempos make rise, the divisor below, zero, and
    // an empty range would put the whole ramp on one tick.
    if (startTempo == endTempo || fromTick == thruTick) {
        insert(startTempo, fromTick);
    } else {
        // 64-bit throughout: the product of a span and a rise may pass 32 bits; the quotient is
        // truncated toward zero.
        const std::int64_t rise = std::int64_t{endTempo} - startTempo;
        // From 10000 to 11000 in steps of 300 the count is 3, so the last tempo is 10900. From
        // 10000 to 12000 by 500 over ticks 0 to 1920, k = 1 gives 10500 at 1920 * 500 / 2000 =
        // 480. Falling ramps have both signedStep and rise negative, so ticks still run forward.
        const std::int64_t count = (rise < 0 ? -rise : rise) / step;
        const std::int64_t signedStep = rise < 0 ? -step : step;
        const std::int64_t span = std::int64_t{thruTick} - fromTick;
        std::int32_t previous = fromTick;
        for (std::int64_t k = 0; k <= count && stored; ++k) {
            const auto tempo = static_cast<std::int32_t>(startTempo + k * signedStep);
            const auto tick = static_cast<std::int32_t>(fromTick + span * (k * signedStep) / rise);
            // The first entry shares its tick with previous and passes through the startTempo
            // test. Over ticks 0 to 2, from 10000 to 11000 by 100, this keeps 10000 at 0, 10500 at
            // 1 and 11000 at 2.
            if (tick != previous || tempo == startTempo || tempo == endTempo)
                insert(tempo, tick);
            previous = tick;
        }
    }
    // Up to the commit the edits sit in the record's map, so deleting the record drops them.
    if (!stored) {
        delete record;
        if (CBaseApp* app = GetBaseApp())
            app->ShowMessageById(kIdsTempoNotStored, 0);
        return E_OUTOFMEMORY;
    }
    map->Recalculate(nullptr, 0);
    FixClipStartsAfterTempoChange(seq, record->GetJournal());
    // After a successful commit the record is no longer this function's to delete; after a failed
    // one it still is.
    if (!record->Commit()) {
        delete record;
        return E_FAIL;
    }
    return S_OK;
}

BOOL RunSeriesOfTemposDialog(CQuorvaneDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!seq || !selection)
        return FALSE;
    // The values of the last use, kept for the rest of the run.
    static CPropIntFix100 startTempo(10000, kMinTempo, kMaxTempo, 1, 10);
    // Tempos are in hundredths: the start value 10000 is 100.00 beats per minute, between 8.00 and
    // 1000.00. The step runs from 0.01 to 1.00.
    static CPropIntFix100 endTempo(10000, kMinTempo, kMaxTempo, 1, 10);
    static CPropIntFix100 step(100, 1, 100, 1, 10);
    static CPropBool followUp(TRUE);
    // Unlike the tempos, the range is read afresh from the selection at each call.
    CPropTime from(static_cast<CBaseDocument*>(doc), WholeTick(selection->GetFrom()), 0, kMaxTick, FALSE);
    CPropTime thru(static_cast<CBaseDocument*>(doc), WholeTick(selection->GetThru()), 0, kMaxTick, FALSE);
    CSeriesOfTemposDlg dialog(&from, &thru, &startTempo, &endTempo, &step, &followUp, GetMainFrame());
    if (dialog.DoModal() != IDOK)
        return FALSE;
    return SUCCEEDED(ApplySeriesOfTempos(doc, from.Get(), thru.Get(), startTempo.Get(), endTempo.Get(), step.Get()));
}
