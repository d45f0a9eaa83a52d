/*
 * Fills a time range on MIDI tracks with a ramp of controller, pitch wheel, RPN or NRPN values,
 * replacing events of the same sort found there. The dialog and the script call both write the
 * shared settings and call Do. Prepare must come before DoIt: it copies the touched tracks with
 * all their streams into the journal, and when the selection touches none it writes to the current
 * track, or a new one, at once. DoIt visits the selected tracks of the working selection. Both
 * ways end in FillTrack, which deletes the old events and inserts the ramp.
 */
#include "ui/commands/cmd_insert_controllers.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "interfaces/project_document.h"
#include "interfaces/time_property_host_provider.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/ui/dialog.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/script_args.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/quorvane_app.h"

namespace {

// Created on first use by Settings and kept until the program ends, so a run starts with the
// values of the one before.
std::unique_ptr<CInsertControllersSettings>& InsertSettingsSlot() {
    static std::unique_ptr<CInsertControllersSettings> settings;
    return settings;
}

void ShowInsertFailure() {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(CCmdInsertControllers::kNoMemoryText, 0);
}

// The kind byte of a controller kind without its channel; 0 for a kind out of range.
std::uint8_t KindByteOf(EInsertControllerType type) {
    switch (type) {
    case EInsertControllerType::kWheel:
        return CEvent::WHEEL;
    case EInsertControllerType::kController:
        return CEvent::CONTROL;
    case EInsertControllerType::kRpn:
        return CEvent::RPN;
    case EInsertControllerType::kNrpn:
        return CEvent::NRPN;
    }
    return 0;
}

// The track ids a selection touches: whole tracks and tracks of streams with selected events.
std::set<std::int32_t> TouchedTracks(CSelection* selection) {
    std::set<std::int32_t> ids;
    // A selection of another type gives an empty set, which Prepare treats as no track touched.
    auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
    if (!events)
        return ids;
    ids = events->GetSelectedTracks();
    for (CStream* stream : events->GetStreams()) {
        if (!events->HasSelectedEvents(stream))
            continue;
        IStreamTrack* home = stream->GetTrack();
        if (home)
            ids.insert(home->GetTrackId());
    }
    return ids;
}

// Every stream of the project track goes into the journal; false when one cannot.
bool DupeStreamsOf(CTrack* track, CDuperSwapper* journal, bool* none) {
    // Whole tracks are copied because FillTrack deletes from every stream of a track, not just the
    // selected ones. The pointers are gathered first so that the loop does not depend on the
    // track's list while the journal works.
    std::vector<CStream*> streams;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
        streams.push_back(track->GetStreamAt(i));
    for (CStream* stream : streams)
        if (!journal->DupeStream(stream, nullptr))
            return false;
    if (none)
        *none = streams.empty();
    return true;
}

std::int32_t RoundedTickOf(std::int64_t uticks) { return static_cast<std::int32_t>((uticks + 0x8000) >> 16); }

}  // namespace

CInsertControllersSettings& CCmdInsertControllers::Settings() {
    std::unique_ptr<CInsertControllersSettings>& slot = InsertSettingsSlot();
    if (!slot)
        slot = std::make_unique<CInsertControllersSettings>();
    return *slot;
}

BOOL CCmdInsertControllers::RunInteractive(CSelection* selection) {
    if (!selection || !selection->GetSeq())
        return FALSE;
    CInsertControllersSettings& settings = Settings();
    const std::int64_t from = selection->GetFrom().GetTicks64();
    const std::int64_t thru = selection->GetThru().GetTicks64();
    // A selection with a real span overrides the remembered times, and they are also replaced
    // while both are 0. A mere point, from equal to thru, keeps them: with 0 to 3840 remembered
    // and the selection at 1920, the dialog gets 0 to 3840.
    if ((settings.from.Get() == 0 && settings.thru.Get() == 0) || from != thru) {
        auto* host = dynamic_cast<ITimePropertyHostProvider*>(selection->GetDocument());
        settings.from = CPropTime(host, RoundedTickOf(from), 0, 0x7FFFFFFF, FALSE);
        settings.thru = CPropTime(host, RoundedTickOf(thru), 0, 0x7FFFFFFF, FALSE);
    } else {
        // Bound to this document's times, values kept.
        auto* host = dynamic_cast<ITimePropertyHostProvider*>(selection->GetDocument());
        settings.from = CPropTime(host, settings.from.Get(), 0, 0x7FFFFFFF, FALSE);
        settings.thru = CPropTime(host, settings.thru.Get(), 0, 0x7FFFFFFF, FALSE);
    }
    CSeriesOfControllersDlg dialog(dynamic_cast<CTrkEvtSelection*>(selection), &settings, nullptr);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    // The recorded line carries six values and no type, the form that RunFromScript reads as a
    // plain controller, so the other types are not recorded.
    if (settings.type.Get() == EInsertControllerType::kController)
        RecordScriptCommand(u"(%s %d %d %d %d %d %d)", GetScriptName().GetString(), settings.from.Get(),
                            settings.thru.Get(), settings.controller.Get(), settings.channel.Get(),
                            settings.startValue.Get(), settings.endValue.Get());
    return Do(selection);
}

CScriptValue CCmdInsertControllers::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                                  CScriptContext* context) {
    CInsertControllersSettings& settings = Settings();
    // argc is one more than the number of values. The six-value form sets the type itself, because
    // the shared settings may still hold another type from an earlier run.
    if (argc == 7) {
        SetPropsFromScriptArgs(argc, argv, context,
                               {&settings.from, &settings.thru, &settings.controller, &settings.channel,
                                &settings.startValue, &settings.endValue});
        settings.type = CPropEnum<EInsertControllerType>(EInsertControllerType::kController,
                                                         EInsertControllerType::kWheel, EInsertControllerType::kNrpn);
    } else {
        SetPropsFromScriptArgs(argc, argv, context,
                               {&settings.from, &settings.thru, &settings.controller, &settings.channel,
                                &settings.startValue, &settings.endValue, &settings.type});
    }
    // A controller's number is a 7-bit field, a parameter number a 14-bit one: a number that does
    // not fit would be written cut off, to another controller.
    const std::int32_t number = settings.controller.Get();
    const std::int32_t highest = settings.type.Get() == EInsertControllerType::kController ? 127 : 16383;
    if (settings.type.Get() != EInsertControllerType::kWheel && (number < 0 || number > highest)) {
        CString text;
        text.Format(u"%d", number);
        ThrowScriptError(CScriptContext::kErrBadValue, text);
    }
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdInsertControllers::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!selection || !journal || !selection->GetSeq())
        return FALSE;
    CSeq* seq = selection->GetSeq();
    const std::set<std::int32_t> touched = TouchedTracks(selection);
    if (touched.empty()) {
        auto* document = dynamic_cast<CBaseDocument*>(selection->GetDocument());
        std::int32_t id = document ? document->GetCurrentTrack() : -1;
        CTrack* target = nullptr;
        // Without a usable current track a new one is made in the journal's private sequence,
        // under an id from the topology, and placed after the existing tracks.
        if (id < 0 || !seq->HasTrackId(id)) {
            ITopologyManager* topology = seq->GetTopology();
            if (!topology || FAILED(topology->GetNextTrackId(&id, TRUE)))
                return FALSE;
            target = CTrack::CreateTrack(journal->GetPrivateSeq(), id, 0, 1);
            if (!target)
                return FALSE;
            JournalAddNewTrack(target, seq->GetTrackCount(FALSE));
            CStream* stream = CStream::CreateStream(target, 0, CStream::kTrackStream);
            if (!stream)
                return FALSE;
            JournalAddNewStream(stream);
        } else {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrackById(id, &track)) || !track || !journal->DupeTrack(id, &target) || !target)
                return FALSE;
            bool none = false;
            if (!DupeStreamsOf(track, journal, &none))
                return FALSE;
            if (none) {
                CStream* stream = CStream::CreateStream(target, 0, CStream::kTrackStream);
                if (!stream)
                    return FALSE;
                JournalAddNewStream(stream);
            }
        }
        // FillTrack also returns 0 for a track it skips, so an audio track as the current track
        // counts as success with nothing written.
        return FillTrack(target) == 0 ? TRUE : FALSE;
    }
    std::vector<std::int32_t> ids;
    seq->GetTrackIds(&ids, TRUE);
    for (const std::int32_t id : ids) {
        if (!touched.count(id))
            continue;
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track)
            continue;
        CTrack* duplicate = nullptr;
        if (!journal->DupeTrack(id, &duplicate) || !DupeStreamsOf(track, journal, nullptr))
            return FALSE;
    }
    return TRUE;
}

BOOL CCmdInsertControllers::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    // The current-track case was written in Prepare: the working selection holds no track.
    return working->ForEachSelectedTrack(this);
}

int CCmdInsertControllers::Visit(CSelection*, CTrack* track) { return FillTrack(track); }

// Returns 0 when the track is done or skipped, and kStop when the kind is out of range or an event
// or stream cannot be added. Skipped are the special track, audio tracks and tracks without an
// output port.
int CCmdInsertControllers::FillTrack(CTrack* track) {
    if (!track || track->GetTrackId() == CTrack::kSpecialId || track->IsAudioTrack() ||
        track->GetStrip().GetOutputPort() < 0)
        return 0;
    CInsertControllersSettings& settings = Settings();
    const EInsertControllerType type = settings.type.Get();
    const std::uint8_t kind = KindByteOf(type);
    if (kind == 0)
        return IForEachTrack::kStop;
    // Channels are set from 1 but stored from 0 in the low four bits of the kind byte: channel 10
    // becomes 9.
    const std::uint8_t channel = static_cast<std::uint8_t>((settings.channel.Get() - 1) & 0x0F);
    const std::int32_t number = settings.controller.Get();
    std::int32_t b = settings.startValue.Get();
    std::int32_t e = settings.endValue.Get();
    // The wheel setting is centred on 0, the event's value on 8192: -8192 becomes 0 and 8191
    // becomes 16383.
    if (type == EInsertControllerType::kWheel) {
        b += 8192;
        e += 8192;
    }
    const std::int32_t from = settings.from.Get();
    const std::int32_t thru = settings.thru.Get();

    std::vector<CStream*> streams;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
        streams.push_back(track->GetStreamAt(i));
    for (CStream* stream : streams) {
        // Old events between from and thru, both included, go first, or they would stay mixed in
        // with the ramp. After a deletion the next event moves into index i, so i advances only
        // past events that stay.
        for (std::int32_t i = stream->FindEventIndexAtTick(from, false); i < stream->GetEventCount();) {
            std::int32_t tick = 0;
            const CEvent* event = stream->GetEventAndTick(i, &tick);
            if (tick > thru)
                break;
            const bool match = event->GetKind() == kind && event->GetChannel() == channel &&
                               (type == EInsertControllerType::kWheel || event->GetControlNumber() == number);
            if (match)
                stream->DeleteEvents(i, 1);
            else
                ++i;
        }
    }

    CStream* target = nullptr;
    // The first stream that contains from wins; if none does, the first usable one is taken. Audio
    // and automation streams are passed over.
    for (CStream* stream : streams) {
        if (stream->IsStreamClass(CStream::kClassAudio) || stream->IsStreamClass(CStream::kClassAutomation))
            continue;
        if (!target)
            target = stream;
        if (stream->ContainsTime(CXTime(stream->GetConverter(), from))) {
            target = stream;
            break;
        }
    }
    if (!target) {
        target = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (!target) {
            ShowInsertFailure();
            return IForEachTrack::kStop;
        }
        JournalAddNewStream(target);
    }
    ITimeConvert* converter = target->GetConverter();
    const auto insert = [&](std::int32_t tick, std::int32_t value) {
        CEvent event(static_cast<std::uint8_t>(kind | channel), CXTime(converter, tick));
        if (type == EInsertControllerType::kWheel) {
            event.SetWheelValue(value);
        } else {
            event.SetControlNumber(number);
            event.SetControlValue(value, 0);
        }
        return target->AddEvent(target->FindEventIndexAfterTick(tick), event) != 0;
    };
    // A flat ramp or an empty span needs one event, the start value at from. This also keeps d
    // from being zero in the division below.
    if (b == e || from == thru) {
        if (!insert(from, b)) {
            ShowInsertFailure();
            return IForEachTrack::kStop;
        }
        return 0;
    }
    const std::int64_t d = static_cast<std::int64_t>(e) - b;
    const std::int64_t n = std::llabs(d);
    const std::int64_t s = b < e ? 1 : -1;
    const std::int64_t width = static_cast<std::int64_t>(thru) - from;
    std::int64_t previous = from;
    // One step per value, with the tick in proportion: 0 to 4 over ticks 0 to 480 puts value 1 at
    // 480 * 1 / 4 = 120. Falling ramps work alike, since s and d are both negative: 4 to 0 puts
    // value 3 at 480 * -1 / -4 = 120.
    for (std::int64_t k = 0; k <= n; ++k) {
        const std::int32_t v = static_cast<std::int32_t>(b + k * s);
        const std::int64_t t = from + width * (k * s) / d;
        // When there are more values than ticks, the first value to reach a tick stands for it:
        // for 0 to 127 over 10 ticks from 0, steps 1 to 12 still give tick 0 and are dropped, and
        // step 13 gives 130 / 127 = 1. The start value passes because k is 0, and the end value is
        // exempt.
        if (k > 0 && t == previous && v != b && v != e)
            continue;
        previous = t;
        if (!insert(static_cast<std::int32_t>(t), v)) {
            ShowInsertFailure();
            return IForEachTrack::kStop;
        }
    }
    return 0;
}
