/*
 * Builds MIDI Machine Control messages and sends them to the output ports, so that external
 * machines follow the transport. Each command first checks that the project follows time code and
 * wants these messages, and does nothing otherwise. It then fills a message and hands it to Send,
 * which closes it, keeps the gap to the one before and picks the ports. The strobe flag records
 * whether the last record command switched recording on; stop and the punch update rely on it. One
 * shared object serves all callers, with options read once at its first use.
 */
#include "midi/engine/mmc_output.h"

#include <algorithm>
#include <thread>

#include "interfaces/engine_state.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/time/tempo_map.h"
#include "platform/system/clock.h"

namespace {

// Clock source of a project that follows SMPTE/MIDI time code.
constexpr std::int32_t kTimeCodeClock = 2;

// Commands.
constexpr std::uint8_t kStop = 0x01;
constexpr std::uint8_t kDeferredPlay = 0x03;
constexpr std::uint8_t kRecordStrobe = 0x06;
constexpr std::uint8_t kRecordExit = 0x07;
constexpr std::uint8_t kPause = 0x09;
constexpr std::uint8_t kReset = 0x0D;
constexpr std::uint8_t kWrite = 0x40;
constexpr std::uint8_t kLocate = 0x44;
constexpr std::uint8_t kAssignSystemMaster = 0x49;
constexpr std::uint8_t kTimeCodeCommand = 0x4B;
constexpr std::uint8_t kEvent = 0x51;

// The rate sits in bits 5 and 6, above the five bits of the hour: hour 1 at 25 frames is sent as
// 0x21. Both drop-frame formats share one code, and formats not named here get 0x60.
std::uint8_t RateBits(std::uint32_t format) {
    switch (format) {
        case CTempoMap::kSmpte24: return 0x00;
        case CTempoMap::kSmpte25: return 0x20;
        case CTempoMap::kSmpte30Drop:
        case CTempoMap::kSmpte2997Drop: return 0x40;
        default: return 0x60;
    }
}

// Needs a project; the callers have passed IsMmcProject by then, which refuses null.
std::int32_t MmcDevice(CSeq* seq) {
    return static_cast<std::int32_t>(seq->GetOutputProps().MmcDeviceId);
}

}  // namespace

// A device number below 0, or from kAllCall up, addresses all machines.
CMmcMessage::CMmcMessage(std::int32_t device) {
    Append(0xF0);
    Append(0x7F);
    Append(device >= 0 && device < kAllCall ? static_cast<std::uint8_t>(device) : kAllCall);
    Append(0x06);
}

// Bytes beyond kMaxBytes are dropped without a sign. The longest message built here, the punch
// times with their events, takes 35 bytes with its closing byte.
void CMmcMessage::Append(std::uint8_t byte) {
    if (m_count < kMaxBytes)
        m_bytes[m_count++] = byte;
}

void CMmcMessage::AppendTime(const std::uint8_t time[5]) {
    for (int i = 0; i < 5; ++i)
        Append(time[i]);
}

// Only the first call adds the end byte, so a message that is sent twice is not closed twice.
void CMmcMessage::Finish() {
    if (!m_finished) {
        Append(0xF7);
        m_finished = true;
    }
}

MmcOptions MmcOptions::FromSeqOptions() {
    MmcOptions o;
    o.delayMsec = GetSeqOptionInt(u"MMCDelayMsecs", 100);
    // Without its own option the pre-roll follows ChaseDelay, and without that it is 20.
    o.preRoll = GetSeqOptionInt(u"MMCPreRoll", GetSeqOptionInt(u"ChaseDelay", 20));
    // Anything below -1 becomes -1, which stands for every open port.
    o.port = std::max(GetSeqOptionInt(u"MMCPort", -1), -1);
    o.useEvent = GetSeqOptionInt(u"MMCUseEvent", 1) != 0;
    return o;
}

// Without a project or a tempo map the result is time zero at the kSmpte30 rate.
void MmcStandardTime(CSeq* seq, std::int32_t tick, std::int32_t preRoll, std::uint8_t out[5]) {
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    std::uint32_t format = CTempoMap::kSmpte30;
    if (CTempoMap* map = seq ? seq->GetTempoMap() : nullptr) {
        // A time before the start of time code is sent as its start, never as negative fields.
        const std::int32_t frames = std::max(map->TicksToFrames(tick, CTempoMap::kRoundDown), 0);
        map->FramesToHmsf(frames, &h, &m, &s, &f);
        format = map->GetSmpteFormat();
    }
    if (preRoll > 0) {
        std::int64_t total = (static_cast<std::int64_t>(h) * 60 + m) * 60 + s;
        // The pre-roll counts tenths of a second, rounded up to whole seconds: 20 takes off 2
        // seconds, 21 takes off 3. With 20, 01:00:01 and 12 frames becomes 00:59:59 and 0 frames.
        // A time too near the start stops at zero.
        total = std::max<std::int64_t>(total - (preRoll + 9) / 10, 0);
        h = static_cast<std::int32_t>(total / 3600);
        m = static_cast<std::int32_t>(total / 60 % 60);
        s = static_cast<std::int32_t>(total % 60);
        f = 0;
    }
    out[0] = static_cast<std::uint8_t>((h & 0x1F) | RateBits(format));
    out[1] = static_cast<std::uint8_t>(m & 0x3F);
    out[2] = static_cast<std::uint8_t>(s & 0x3F);
    out[3] = static_cast<std::uint8_t>(f & 0x1F);
    out[4] = 0;
}

bool CMmcOutput::IsMmcProject(CSeq* seq) {
    return seq != nullptr && seq->GetClockSource() == kTimeCodeClock &&
           seq->GetOutputProps().SendMmc != 0;
}

void CMmcOutput::Send(CMmcMessage& message) {
    message.Finish();
    if (m_options.delayMsec > 0) {
        // The machines need a gap between messages; the wait follows the
        // installed clock and lets other threads run meanwhile.
        if (m_sentBefore) {
            // Holds the calling thread: with a delay of 100, a message that comes 30 ms after the
            // last one waits about 70 ms more.
            while (GetTickCount() - m_lastSend < static_cast<std::uint32_t>(m_options.delayMsec))
                std::this_thread::yield();
        }
        // Taken before the ports are written, so the gap runs from the start of one send to the
        // start of the next.
        m_lastSend = GetTickCount();
        m_sentBefore = true;
    }
    if (m_options.port == -1) {
        const std::int32_t count = GetMidiOutPortCount();
        for (std::int32_t i = 0; i < count; ++i) {
            CMidiOutDev* port = GetMidiOutPort(i);
            if (port && port->IsOpen())
                port->SendLongMsg(message.Bytes(), message.Size());
        }
        return;
    }
    // A port number past the last port sends nothing.
    if (m_options.port < GetMidiOutPortCount())
        if (CMidiOutDev* port = GetMidiOutPort(m_options.port))
            port->SendLongMsg(message.Bytes(), message.Size());
}

void CMmcOutput::SendReset(CSeq* seq) {
    if (!IsMmcProject(seq) || m_resetSent)
        return;
    // Set only for a project that uses these messages, so a call for another project does not use
    // up the reset.
    m_resetSent = true;
    CMmcMessage message(CMmcMessage::kAllCall);
    message.Append(kReset);
    Send(message);
}

void CMmcOutput::SendSetup(CSeq* seq) {
    if (!IsMmcProject(seq))
        return;
    const std::int32_t device = MmcDevice(seq);
    CMmcMessage master(CMmcMessage::kAllCall);
    // The byte after such a command counts the data bytes that follow it: 1 here, 4 in the write
    // below. Whoever adds or removes data must change the count too.
    for (std::uint8_t b : {kAssignSystemMaster, std::uint8_t{1}, static_cast<std::uint8_t>(device & 0x7F)})
        master.Append(b);
    Send(master);
    // The assignment above goes to all machines; the next two messages are for the one device, and
    // an all-call number names none.
    if (device == CMmcMessage::kAllCall)
        return;
    CMmcMessage write(device);
    for (std::uint8_t b : {kWrite, std::uint8_t{4}, std::uint8_t{0x5F}, std::uint8_t{0x02},
                           std::uint8_t{0x00}, std::uint8_t{0x01}})
        write.Append(b);
    Send(write);
    CMmcMessage timeCode(device);
    for (std::uint8_t b : {kTimeCodeCommand, std::uint8_t{1}, std::uint8_t{0x02}})
        timeCode.Append(b);
    Send(timeCode);
}

void CMmcOutput::SendLocate(CSeq* seq, std::int32_t tick) {
    if (!IsMmcProject(seq))
        return;
    std::uint8_t time[5];
    MmcStandardTime(seq, tick, m_options.preRoll, time);
    CMmcMessage message(CMmcMessage::kAllCall);
    for (std::uint8_t b : {kLocate, std::uint8_t{6}, std::uint8_t{0x01}})
        message.Append(b);
    // These five bytes and the 0x01 before them make up the count of 6.
    message.AppendTime(time);
    Send(message);
}

void CMmcOutput::SendPunchEvents(CSeq* seq, std::int32_t in, std::int32_t out) {
    if (!IsMmcProject(seq))
        return;
    CMmcMessage message(CMmcMessage::kAllCall);
    // Two zeros stand for no punch range: SendPlay passes them when the engine has none, and
    // SendStop whenever events are in use. The short message then carries no times.
    if (in == 0 && out == 0) {
        for (std::uint8_t b : {kEvent, std::uint8_t{2}, std::uint8_t{1}, std::uint8_t{1}, kEvent,
                               std::uint8_t{2}, std::uint8_t{1}, std::uint8_t{2}})
            message.Append(b);
        Send(message);
        return;
    }
    std::uint8_t inTime[5];
    std::uint8_t outTime[5];
    // No pre-roll here: it would move the punch points and set their frames to 0.
    MmcStandardTime(seq, in, 0, inTime);
    MmcStandardTime(seq, out, 0, outTime);
    message.Append(kWrite);
    // Two fields of 6 bytes each, a field number and five time bytes.
    message.Append(12);
    message.Append(0x09);
    message.AppendTime(inTime);
    message.Append(0x0A);
    message.AppendTime(outTime);
    // The two event groups differ in three bytes: event 1 ties the in time in field 0x09 to the
    // record strobe 0x06, event 2 ties the out time in field 0x0A to the record exit 0x07.
    for (std::uint8_t b : {kEvent, std::uint8_t{6}, std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{0},
                           std::uint8_t{1}, std::uint8_t{0x09}, std::uint8_t{0x06}})
        message.Append(b);
    for (std::uint8_t b : {kEvent, std::uint8_t{6}, std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{0},
                           std::uint8_t{1}, std::uint8_t{0x0A}, std::uint8_t{0x07}})
        message.Append(b);
    Send(message);
}

void CMmcOutput::SendPlay(CSeq* seq) {
    if (!IsMmcProject(seq))
        return;
    if (m_options.useEvent) {
        std::int32_t in = 0, out = 0;
        ISeqEngineState* engine = GetSeqEngineState();
        if (!engine || !engine->GetPunchRange(&in, &out))
            in = out = 0;
        // Sent ahead of the play command, so that the machines hold the punch events before they
        // start to roll.
        SendPunchEvents(seq, in, out);
    }
    CMmcMessage message(CMmcMessage::kAllCall);
    message.Append(kDeferredPlay);
    Send(message);
}

void CMmcOutput::SendRecord(CSeq* seq, BOOL on, BOOL force) {
    if (!IsMmcProject(seq))
        return;
    // With events in use the machines switch recording at the punch times themselves; only a
    // forced call still sends the command.
    if (!force && m_options.useEvent)
        return;
    CMmcMessage message(CMmcMessage::kAllCall);
    message.Append(on ? kRecordStrobe : kRecordExit);
    m_strobe = on != 0;
    Send(message);
}

void CMmcOutput::SendPause(CSeq* seq) {
    if (!IsMmcProject(seq))
        return;
    CMmcMessage message(CMmcMessage::kAllCall);
    message.Append(kPause);
    Send(message);
}

void CMmcOutput::SendStop(CSeq* seq) {
    if (!IsMmcProject(seq))
        return;
    // Ends a recording that is still on before the machines stop. The call is forced, as it would
    // otherwise send nothing while events are in use.
    if (m_strobe)
        SendRecord(seq, 0, 1);
    CMmcMessage message(CMmcMessage::kAllCall);
    message.Append(kStop);
    Send(message);
    if (m_options.useEvent)
        SendPunchEvents(seq, 0, 0);
}

void CMmcOutput::UpdatePunch(CSeq* seq) {
    if (!IsMmcProject(seq))
        return;
    ISeqEngineState* engine = GetSeqEngineState();
    if (!engine || !engine->IsRecording()) {
        // Recording ended while the strobe was on, so the exit is sent once; SendRecord clears the
        // flag and later calls do nothing.
        if (m_strobe)
            SendRecord(seq, 0, 1);
        return;
    }
    std::int32_t in = 0, out = 0;
    const bool punch = engine->GetPunchRange(&in, &out) != 0;
    if (punch) {
        if (m_options.useEvent)
            return;
        const std::int32_t t = seq->GetNowWholeTicks();
        // The out tick is already outside: with a range of 960 to 1920 the strobe goes out at the
        // first call from 960 on, and the exit at the first call from 1920 on.
        const bool inside = in <= t && t < out;
        if (m_strobe && inside)
            return;
        if (!m_strobe && !inside)
            return;
    } else if (m_strobe) {
        return;
    }
    // Reached only when the state has to change: on without a punch range or on entering it, off
    // on leaving it. Repeated calls in between send nothing.
    SendRecord(seq, !punch || !m_strobe ? 1 : 0, 1);
}

CMmcOutput& MmcOutput() {
    static CMmcOutput output(MmcOptions::FromSeqOptions());
    return output;
}
