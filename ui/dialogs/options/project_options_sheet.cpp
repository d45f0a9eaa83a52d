/*
 * Copies a project's clock, metronome, MIDI output, sync and surround settings into five pages,
 * runs them as one sheet and, on OK, writes the values back. The old clock, format, timebase and
 * offset are kept from before the run, so that each of these is set only when it differs. Changes
 * of time come first, since moving the SMPTE offset needs the old frame rate beside the new one
 * and may ask about locked markers. The output settings follow, and the metronome and surround
 * changes come last with the transport paused.
 */
#include "ui/dialogs/options/project_options_sheet.h"

#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/metronome_audio.h"
#include "audio/graph/surround_config.h"
#include "interfaces/topology_manager.h"
#include "midi/click/metronome_audio.h"
#include "midi/ports/port_selection.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/win_app.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/dialogs/options/clock_prop_page.h"
#include "ui/dialogs/options/metro_prop_page.h"
#include "ui/dialogs/options/midi_out_prop_page.h"
#include "ui/dialogs/options/surround_prop_page.h"
#include "ui/dialogs/options/sync_prop_page.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/shell/quorvane_doc.h"

namespace options {

namespace {

// Shared by every project and kept only in memory, so it starts at the first page in each run of
// the program.
int gProjectOptionsLastPage = 0;

constexpr std::int32_t kInternalClock = 0, kAudioClock = 3;

void CopyPorts(const std::vector<std::uint8_t>& from, std::uint8_t* to, std::uint32_t* count) {
    // Ports beyond the fixed array's size are dropped. The whole array is cleared first so that no
    // port of a longer, earlier list stays behind the new count.
    const std::size_t n = std::min<std::size_t>(from.size(), CSeqOutputProps::kListBytes);
    std::fill(to, to + CSeqOutputProps::kListBytes, std::uint8_t{0});
    std::copy_n(from.begin(), n, to);
    *count = static_cast<std::uint32_t>(n);
}

std::vector<std::uint8_t> PortsOf(const std::uint8_t* ports, std::uint32_t count) {
    // The stored count is capped at the array's size, so a larger one cannot lead to reading past
    // its end.
    return std::vector<std::uint8_t>(ports, ports + std::min<std::uint32_t>(count, CSeqOutputProps::kListBytes));
}

// The metronome page's values into the project: the settings, then the audio click player, which
// is taken out of the graph while nothing would sound and brought in line otherwise; a project
// on the internal clock switches to the audio clock for an audio click.
void ApplyMetronome(CQuorvaneMFCDoc* doc, CSeq* seq, const CMetroPropPage& page) {
    CMetronome* m = seq->GetMetronome();
    if (!m)
        return;
    // The record must be updated first, because the test for sound below and the player's LoadFrom
    // both read from it.
    page.StoreTo(m);
    ITopologyManager* topology = seq->GetTopology();
    // Null when the metronome has no player or one of another type; each use below allows for
    // that.
    auto* player = dynamic_cast<CMetronomeAudio*>(m->GetAudio());
    // Takes the player out of the graph; the record forgets the removed source node, so that the
    // next set-up makes a fresh one.
    const auto removePlayer = [&] {
        // Noted before TearDown, whose effect on the player would otherwise hide the answer. The
        // record's entry is cleared only if the player had been set up and came out without an
        // error.
        const bool wasSetUp = player && player->IsSetUp();
        if (player && topology && SUCCEEDED(player->TearDown(topology->GetClickGraph())) && wasSetUp)
            m->m_selections[0] = -1;
    };
    const std::int32_t output = page.GetSelectedOutputId();
    // One source of clicks is enough: with both click flags off, a count-in length of 1 still
    // sounds and 0 does not.
    const bool sounds = m->m_clickWhilePlaying || m->m_clickWhileRecording || m->m_countInLength >= 1;
    if (!page.UsesAudioClick() || !sounds) {
        m->m_audioClickOn = 0;
        removePlayer();
        // An output of -1 means none is selected on the page, and the stored one is then kept.
        if (output != -1)
            m->m_selections[1] = output;
        if (player)
            player->LoadFrom(m);
        return;
    }
    m->m_audioClickOn = 1;
    // Another output: the player is taken out and set up again on the new one.
    if (player && output != -1 && player->GetOutputNode() != output) {
        removePlayer();
        m->m_selections[1] = output;
        player->LoadFrom(m);
    }
    doc->ApplyMetronomeSettings();
    if (seq->GetClockSource() == kInternalClock)
        seq->SetClockSource(kAudioClock);
}

// The surround page's configuration into the project's topology (which rebuilds from it), and
// kept as the default for new projects; on every OK, also when the page never opened.
void ApplySurround(CSeq* seq, const CAudCfgSurroundPropPage& page) {
    ITopologyManager* topology = seq->GetTopology();
    // Without a topology nothing is saved as the default either.
    if (!topology)
        return;
    CSurroundConfig config(page.Config());
    topology->SetSurroundConfig(&config);
    SaveDefaultSurroundConfig(static_cast<IPersistStreamInit*>(&config));
}

}  // namespace

int GetProjectOptionsLastPage() { return gProjectOptionsLastPage; }
void SetProjectOptionsLastPage(int page) { gProjectOptionsLastPage = page; }

// Moves the project to a new offset, asking first if SMPTE-locked markers exist. The new rate is
// read from the tempo map, so a caller must already have set a new format and must pass the rate
// from before it. Returns 0 with the offset untouched when there is no tempo map or the user
// cancels, otherwise 1.
int ApplySmpteOffsetChange(CQuorvaneMFCDoc* doc, std::int32_t newOffset, std::int32_t oldOffset, double oldRate) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
    if (!tempo)
        return 0;
    CMarkerMap* markers = seq->GetMarkerMap();
    const bool unchanged = newOffset == oldOffset;
    const double newRate = tempo->GetFrameRate();
    bool moving = false;
    if (!unchanged) {
        // The first locked marker found decides which question is asked, and the one answer holds
        // for all of them; the break ends the search.
        for (int i = 0; markers && i < markers->GetCount(); ++i) {
            const CMarker* marker = markers->GetMarker(i);
            if (!marker || marker->kind != CMarker::kSmpteLocked)
                continue;
            const std::int64_t fixed = markers->GetMarkerTicks(*marker);
            // Rounds 16.16 fixed point to the nearest whole tick by adding the top bit of the
            // fraction: 0x28000 (2.5) gives 2 + 1 = 3, while 0x27FFF gives 2.
            const auto ticks = static_cast<std::int32_t>((fixed >> 16) + ((fixed >> 15) & 1));
            const std::int32_t frames = tempo->TicksToFrames(ticks, 0);
            int answer = IDCANCEL;
            // An offset beyond the marker offers only OK or Cancel. With a marker at frame 200, a
            // new offset of 300 takes this branch, and 150 asks Yes, No or Cancel.
            if (newOffset > frames)
                answer = dialogs::MessageBoxOkCancelById(kOffsetPastMarker, MB_ICONEXCLAMATION);
            else
                answer = dialogs::MessageBoxYesNoCancel(LoadResString(kOffsetMovesMarkers), MB_ICONEXCLAMATION, 0);
            if (answer == IDCANCEL)
                return 0;
            moving = answer == IDOK || answer == IDYES;
            break;
        }
        tempo->SetSmpteOffset(newOffset);
    }
    // After a No, with the frame rate unchanged, the markers are not rescaled. A different rate
    // rescales them whatever the answer was, and so does a call with an unchanged offset.
    if ((moving || unchanged || oldRate != newRate) && markers)
        markers->RescaleSmpteMarkers(oldRate, newRate, oldOffset, newOffset);
    if (markers)
        markers->Sort();
    doc->Notify(nullptr, kHintProject, 0);
    return 1;
}

// A startPage of -1 opens the page used last. The function itself writes nothing to the project
// until the sheet has returned IDOK.
void RunProjectOptionsSheet(CQuorvaneMFCDoc* doc, int startPage) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
    if (!tempo)
        return;

    CClockPropPage clock;
    clock.SetTimeHost(doc);
    const std::int32_t oldClock = seq->GetClockSource();
    const auto oldFormat = static_cast<std::int32_t>(tempo->GetSmpteFormat());
    const int oldTimebaseIndex = TimebaseToIndex(seq->GetTimebase());
    const std::int32_t oldTimebase = seq->GetTimebase();
    const std::int32_t oldOffset = tempo->GetSmpteOffset();
    clock.m_clock = CPropEnum<CClockPropPage::EClock>(static_cast<CClockPropPage::EClock>(std::clamp(oldClock, 0, 3)),
                                                      CClockPropPage::kInternal, CClockPropPage::kAudio);
    clock.m_timebase = CPropEnum<CClockPropPage::ETimebase>(static_cast<CClockPropPage::ETimebase>(oldTimebaseIndex),
                                                            CClockPropPage::kFirstTimebase, CClockPropPage::kLastTimebase);
    clock.m_format = CPropEnum<ESmpteFormat>(static_cast<ESmpteFormat>(std::clamp(oldFormat, 0, 5)), kSmpteFormat24,
                                             kSmpteFormat2997);
    clock.m_offset = CPropFrames(doc, oldOffset, 0, 0x7FFFFFFF, TRUE);

    // A copy of the whole record: the pages change some of its fields, and the rest go back as
    // they were when it is stored at the end.
    CSeqOutputProps output(seq->GetOutputProps());
    CMidiOutPropPage midiOut;
    midiOut.m_chase = CPropBool(output.ChaseOnPlay);
    midiOut.m_zeroControllers = CPropBool(output.ZeroControllersOnStop);
    midiOut.m_sendSetup = CPropBool(output.SendMmc);
    midiOut.m_deviceId = CPropInt(std::clamp(output.MmcDeviceId, 0, 127), 0, 127);

    CSyncPropPage sync;
    sync.m_sendClock = CPropBool(output.SendMidiClock);
    sync.m_sendStart = CPropBool(output.SendContinue);
    sync.m_sendSongPosition = CPropBool(output.SendSongPosition);
    sync.m_songPositionDelay = CPropInt(std::max(output.SongPositionDelay, 0), 0, 0x7FFFFFFF);
    sync.m_sendMtc = CPropBool(output.SendMtc);
    sync.m_format = oldFormat;
    sync.m_clockPorts = PortsOf(output.MidiClockPorts, output.MidiClockPortCount);
    sync.m_mtcPorts = PortsOf(output.MtcPorts, output.MtcPortCount);
    // Each page is given the address of the other's format, so both objects have to live until the
    // sheet has closed.
    clock.SetSyncFormat(&sync.m_format);
    sync.SetClockFormat(&clock.m_format);

    CMetroPropPage metronome(GetClickSoundFolder());
    if (CMetronome* m = seq->GetMetronome())
        metronome.LoadFrom(*m, GetMidiOutPortCount());
    metronome.FillOutputList(seq->GetTopology());
    metronome.ScanClickFiles();

    CAudCfgSurroundPropPage surround(doc, nullptr);

    CGenPropertySheet sheet(LoadResString(kSheetCaption), AfxGetMainWnd(), 0);
    // The sheet takes addresses of local pages, which must outlive DoModal; their values are read
    // after it returns.
    sheet.AddPage(&clock);
    sheet.AddPage(&metronome);
    sheet.AddPage(&midiOut);
    sheet.AddPage(&sync);
    sheet.AddPage(&surround);
    sheet.SetActivePage(startPage == -1 ? gProjectOptionsLastPage : startPage);
    const LONG_PTR answer = sheet.DoModal();
    // The page is remembered after Cancel too, but a caller that asked for a particular page does
    // not change it.
    if (startPage == -1 && sheet.GetActiveIndex() >= 0)
        gProjectOptionsLastPage = sheet.GetActiveIndex();
    if (answer != IDOK)
        return;

    // The offset as hours, minutes, seconds and frames of the format it was shown in.
    const double oldRate = tempo->GetFrameRate();
    std::int32_t h = 0, mi = 0, s = 0, f = 0;
    // This has to run before SetSmpteFormat below changes how frames are counted. An offset of
    // 86400 frames at 24 per second reads as 1 hour; counted again at 25 per second it becomes
    // 90000 frames.
    tempo->FramesToHmsf(clock.m_offset.Get(), &h, &mi, &s, &f);
    if (clock.m_clock.Get() != oldClock)
        seq->SetClockSource(clock.m_clock.Get());
    const bool formatChanged = clock.m_format.Get() != oldFormat;
    if (formatChanged) {
        tempo->SetSmpteFormat(static_cast<std::uint32_t>(clock.m_format.Get()));
        doc->Notify(nullptr, kHintProject, 0);
    }
    // A format change alone keeps the offset's h:m:s:f and recomputes its frames.
    const std::int32_t newOffset = tempo->HmsfToFrames(h, mi, s, f, false);
    // A new format counts even when the frame number stays equal, as it does for an offset of 0,
    // because the locked markers still need rescaling to the new rate.
    if (newOffset != oldOffset || formatChanged)
        ApplySmpteOffsetChange(doc, newOffset, oldOffset, oldRate);
    if (clock.m_timebase.Get() != oldTimebaseIndex) {
        const std::int32_t timebase = IndexToTimebase(clock.m_timebase.Get());
        seq->SetTimebase(timebase);
        // Packs both timebases into one value, the new one above bit 16 and the old one below:
        // going from 480 to 960 gives 960 * 65536 + 480 = 62915040.
        doc->Notify(nullptr, kHintTimebase, (static_cast<std::intptr_t>(timebase) << 16) + oldTimebase);
    }
    doc->RefreshCurrentTrackStrip(doc->GetCurrentTrack());

    output.SendMidiClock = sync.m_sendClock.Get();
    output.SendContinue = sync.m_sendStart.Get();
    output.SendSongPosition = sync.m_sendSongPosition.Get();
    output.SongPositionDelay = sync.m_songPositionDelay.Get();
    output.SendMtc = sync.m_sendMtc.Get();
    CopyPorts(sync.m_clockPorts, output.MidiClockPorts, &output.MidiClockPortCount);
    CopyPorts(sync.m_mtcPorts, output.MtcPorts, &output.MtcPortCount);
    output.ChaseOnPlay = midiOut.m_chase.Get();
    output.ZeroControllersOnStop = midiOut.m_zeroControllers.Get();
    output.SendMmc = midiOut.m_sendSetup.Get();
    output.MmcDeviceId = midiOut.m_deviceId.Get();
    seq->SetOutputProps(output);

    // Lives to the end of the function, so the player and the surround configuration change while
    // the transport is paused.
    CTransportPauser pause(seq);
    ApplyMetronome(doc, seq, metronome);
    ApplySurround(seq, surround);
    // Set on every OK, even if no value was changed.
    doc->SetModifiedFlag(TRUE);
}

}  // namespace options
