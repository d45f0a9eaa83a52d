// The host-service faces of CMidiFxContext: time conversion, port lists,
// immediate output, host facts and properties, and host notifications.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "interfaces/time_server.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/host/midi_fx_context.h"
#include "midi/ports/port_selection.h"
#include "model/events/event.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/time/xtime.h"
#include "platform/com/task_mem.h"

using platform::com::uuidof;

namespace {

constexpr std::int64_t kTicksPerQuarter = 960;
constexpr const WCHAR* kHostName = u"Quorvane VEXIL";

// Reference time, ticks and samples are the formats this file converts between. ToMpValue treats
// whatever it does not recognise as samples, so callers must check a format here before they
// convert.
bool KnownFormat(std::uint32_t format) {
    return format == kMpTimeRefTime || format == kMpTimeTicks || format == kMpTimeSamples;
}

// The copy is handed to a plug-in, which frees it with CoTaskMemFree, so it cannot come from new.
// The extra character holds the terminator. Even empty text yields a block, so null means only
// that memory ran out.
WCHAR* TaskCopy(std::u16string_view text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
    copy[text.size()] = u'\0';
    return copy;
}

// The value as a model time bound to the project's time server.
CXTime FromMpValue(ITimeServer* server, std::int64_t value, std::uint32_t format) {
    // CXTime takes ticks with 16 fraction bits, hence the shift: tick 960 becomes 62914560. The
    // value is first cut to 32 bits, so ticks outside the 32-bit range do not survive.
    if (format == kMpTimeTicks)
        return CXTime(server, static_cast<std::int64_t>(static_cast<std::int32_t>(value)) << 16);
    CXTime time(server, std::int64_t{0});
    // Reference time counts units of 100 nanoseconds, so it can be set as samples at a rate of
    // 10,000,000 per second: a value of 5,000,000 is half a second.
    if (format == kMpTimeRefTime)
        time.SetSamples(value, 10'000'000);
    else
        time.SetSamples(value, 0);
    return time;
}

// The inverse of FromMpValue, except that ticks come back whole, without their fraction.
std::int64_t ToMpValue(const CXTime& time, std::uint32_t format) {
    if (format == kMpTimeRefTime)
        return time.GetRefTime();
    if (format == kMpTimeTicks)
        return time.GetTick();
    return time.GetSamples(nullptr, 0);
}

}  // namespace

// --- IMPTimeInfo ---------------------------------------------------------------------------

HRESULT CMidiFxContext::ConvertTime(MpTime time, std::int64_t* out, std::uint32_t format,
                                    std::uint32_t) {
    const ProjectUse use(*this);
    if (!out)
        return E_POINTER;
    // Both the source and the target format are checked before the project is asked for anything,
    // and on every failure *out keeps its old value.
    if (!KnownFormat(time.format) || !KnownFormat(format))
        return MP_E_TIME_FORMAT;
    ITimeServer* server = use.seq ? use.seq->GetTimeServer() : nullptr;
    if (!server)
        return E_FAIL;
    *out = ToMpValue(FromMpValue(server, time.value, time.format), format);
    return S_OK;
}

HRESULT CMidiFxContext::TimeToMeasureBeat(MpTime time, std::int32_t* measure, std::int32_t* beat,
                                          std::int32_t* tick) {
    const ProjectUse use(*this);
    if (!measure || !beat || !tick)
        return E_POINTER;
    if (!KnownFormat(time.format))
        return E_INVALIDARG;
    // The server belongs to the project, so it may be used only while `use` is alive. After the
    // project is gone use.seq is null and the call ends in E_FAIL.
    ITimeServer* server = use.seq ? use.seq->GetTimeServer() : nullptr;
    if (!server)
        return E_FAIL;
    // Two steps: the time server turns any of the formats into whole ticks, then the meter map
    // splits them. The split therefore follows TickToMbt, including the meter entry the transport
    // may be holding.
    const std::int32_t ticks = FromMpValue(server, time.value, time.format).GetTick();
    return TickToMbt(ticks, measure, beat, tick);
}

HRESULT CMidiFxContext::MeasureBeatToTime(std::int32_t measure, std::int32_t beat,
                                          std::int32_t tick, std::int64_t* out,
                                          std::uint32_t format) {
    const ProjectUse use(*this);
    if (!out)
        return E_POINTER;
    if (!KnownFormat(format))
        return MP_E_TIME_FORMAT;
    ITimeServer* server = use.seq ? use.seq->GetTimeServer() : nullptr;
    if (!server)
        return E_FAIL;
    // The reverse of TimeToMeasureBeat: the meter map gives whole ticks, which then enter the time
    // server as a tick value even when the caller asked for another format.
    const std::int32_t ticks = MbtToTick(measure, beat, tick);
    *out = ToMpValue(FromMpValue(server, ticks, kMpTimeTicks), format);
    return S_OK;
}

HRESULT CMidiFxContext::GetTimeResolution(std::uint32_t format, std::int32_t* value) {
    const ProjectUse use(*this);
    if (!value)
        return E_POINTER;
    // The tick resolution is a constant and is answered even without a project, while the sample
    // rate needs one. Reference time has no entry here and gets MP_E_TIME_FORMAT, although the
    // conversions accept it.
    if (format == kMpTimeTicks) {
        *value = static_cast<std::int32_t>(kTicksPerQuarter);
        return S_OK;
    }
    if (format == kMpTimeSamples && use.seq) {
        *value = use.seq->GetSampleRate();
        return S_OK;
    }
    return MP_E_TIME_FORMAT;
}

// --- IMPClientServices ---------------------------------------------------------------------

HRESULT CMidiFxContext::EnumPorts(std::uint32_t direction, MpPortList* out) {
    if (!out)
        return E_POINTER;
    // The list is emptied first, so a caller that ignores a failure still sees no ports. Having no
    // open port is a success with count 0 and a null array.
    out->count = 0;
    out->ports = nullptr;
    struct Listed {
        std::uint32_t number;
        GUID id;
        std::u16string name;
    };
    // Open ports are gathered first because the array for the caller is allocated once, at its
    // final size.
    std::vector<Listed> listed;
    if (direction == 0) {
        // Numbers are the port index plus one and keep their gaps: with ports 0 and 2 open, the
        // list shows 1 and 3. SendEvent subtracts the one again, so numbering the entries
        // consecutively would send events to the wrong port.
        for (std::int32_t i = 0, n = GetMidiInPortCount(); i < n; ++i)
            if (CMidiInDev* port = GetMidiInPort(i); port && port->IsOpen())
                listed.push_back({static_cast<std::uint32_t>(i + 1), port->GetGuid(),
                                  port->GetName()});
    } else {
        for (std::int32_t i = 0, n = GetMidiOutPortCount(); i < n; ++i)
            if (CMidiOutDev* port = GetMidiOutPort(i); port && port->IsOpen())
                listed.push_back({static_cast<std::uint32_t>(i + 1), port->GetGuid(),
                                  port->GetName()});
    }
    if (listed.empty())
        return S_OK;
    auto* ports = static_cast<MpPort*>(CoTaskMemAllocZeroed(listed.size() * sizeof(MpPort)));
    if (!ports)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        ports[i].number = listed[i].number;
        ports[i].id = listed[i].id;
        ports[i].name = TaskCopy(listed[i].name);
        if (!ports[i].name) {
            // Entry i has no name, so only the names before it are released, then the array. The
            // out fields are still empty at this point, so the caller never sees freed memory.
            for (std::size_t k = 0; k < i; ++k)
                CoTaskMemFree(ports[k].name);
            CoTaskMemFree(ports);
            return E_OUTOFMEMORY;
        }
    }
    // On success the caller owns the array and each name in it, all of them task memory.
    out->count = static_cast<std::uint32_t>(listed.size());
    out->ports = ports;
    return S_OK;
}

// --- IMPAsyncOutput ------------------------------------------------------------------------

HRESULT CMidiFxContext::SendEvent(const MpOutputEvent* e) {
    if (!e)
        return E_POINTER;
    const std::int32_t ports = GetMidiOutPortCount();
    // Port numbers start at 1, as EnumPorts lists them. Zero must be refused before the
    // subtraction below, where it would wrap around.
    if (e->port == 0 || e->port > static_cast<std::uint32_t>(ports))
        return E_INVALIDARG;
    const auto port = static_cast<std::int32_t>(e->port - 1);
    // System exclusive data addresses the whole port, so it is handled and returns before the
    // channel check; the event's channel is ignored for it.
    if (e->kind == kMpSysxF0 || e->kind == kMpSysxF7) {
        CMidiOutDev* device = GetMidiOutPort(port);
        if (!device)
            return E_INVALIDARG;
        // Refused before any copy: a length that cannot grow by the lead
        // byte, or data that is not there.
        if (e->length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() - 1) ||
            (e->length > 0 && !e->sysx))
            return E_INVALIDARG;
        std::vector<std::uint8_t> bytes;
        // The length comes from the plug-in and can ask for almost 2 GB. The exception is turned
        // into a result here because it must not travel through a COM call into the plug-in.
        try {
            bytes.resize(std::size_t{e->length} + 1);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The caller's data excludes the lead byte, which is chosen by kind and put in front: 3
        // data bytes go out as a message of 4.
        bytes[0] = e->kind == kMpSysxF0 ? 0xF0 : 0xF7;
        if (e->length > 0)
            std::memcpy(bytes.data() + 1, e->sysx, e->length);
        device->SendLongMsg(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return S_OK;
    }
    if (e->channel >= 16)
        return E_INVALIDARG;
    const std::uint8_t* d = e->data;
    const auto channel = static_cast<std::uint8_t>(e->channel);
    CEvent event;
    switch (e->kind) {
    case kMpNrpn:
    case kMpRpn:
        // Number and value are each two bytes, high byte first, with a weight of 256 and not 128:
        // data 1, 2, 3, 4 gives number 258 and value 772.
        event = CEvent(e->kind == kMpNrpn ? CEvent::NRPN : CEvent::RPN, d[0] * 256 + d[1],
                       d[2] * 256 + d[3]);
        break;
    case kMpPatchBank:
        event = CEvent(CEvent::PATCH);
        // The bank comes first in the data and the patch third. Bytes 1 and 2 make bank 258; FF FF
        // becomes -1 in 16 bits, the same bank argument the plain patch case below passes.
        event.SetPatch(d[2], 0, static_cast<std::int16_t>(d[0] * 256 + d[1]));
        break;
    case kMpNoteOff:
    case kMpNote:
        event = CEvent(CEvent::NOTE);
        event.SetKey(d[0]);
        // A note-off is sent as a note with velocity 0 and duration 0. For a real note the length
        // field is its duration, whereas for system exclusive data the same field is a byte count.
        event.SetVelocity(e->kind == kMpNote ? d[1] : 0);
        event.SetDuration(e->kind == kMpNote ? static_cast<std::int32_t>(e->length) : 0);
        break;
    case kMpKeyAftertouch:
        event = CEvent(CEvent::KEYAFT, d[0], d[1]);
        break;
    case kMpController:
        event = CEvent(CEvent::CONTROL, d[0], d[1]);
        break;
    case kMpPatch:
        event = CEvent(CEvent::PATCH);
        event.SetPatch(d[0], 0, -1);
        break;
    case kMpChannelAftertouch:
        event = CEvent(CEvent::CHANAFT, d[0]);
        break;
    case kMpWheel:
        // Two 7-bit halves are put together again, which keeps the low 14 bits: 0x2000 stays
        // 0x2000, and bits above 0x3FFF are dropped.
        event = CEvent(CEvent::WHEEL, (e->wheel & 0x7F) | (((e->wheel >> 7) & 0x7F) << 7));
        break;
    default:
        return MP_E_EVENT_KIND;
    }
    SendToPortNow(port, channel, event, 0, 0);
    return S_OK;
}

// --- IMPClientInfo -------------------------------------------------------------------------

HRESULT CMidiFxContext::GetHostInfo(WCHAR** name, std::uint32_t* version) {
    const ProjectUse use(*this);
    if (!name || !version)
        return E_POINTER;
    *name = TaskCopy(kHostName);
    if (!*name)
        return E_OUTOFMEMORY;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const std::int32_t part = use.seq ? use.seq->GetFileVersion(i) : 0;
        // Four parts are packed into one number, first part highest: 6, 2, 0, 1 gives 0x06020001.
        // A negative part counts as 0, and a larger one keeps only its low 8 bits, so 300 becomes
        // 44. Without a project the version is 0.
        v = (v << 8) | static_cast<std::uint8_t>(part < 0 ? 0 : part);
    }
    *version = v;
    return S_OK;
}

HRESULT CMidiFxContext::GetProjectInfo(WCHAR** title, WCHAR** text) {
    const ProjectUse use(*this);
    if (!title || !text)
        return E_POINTER;
    // The text is copied into a local string because the title below is cut from a view of it. A
    // missing project and an empty text both end in E_FAIL, with neither out pointer written.
    const std::u16string whole = use.seq ? use.seq->GetText(0).str() : std::u16string();
    if (whole.empty())
        return E_FAIL;
    *title = TaskCopy(std::u16string_view(whole).substr(0, 259));
    if (!*title)
        return E_OUTOFMEMORY;
    *text = TaskCopy(u"");
    // The call hands over both strings or none: when the second copy fails, the title is freed and
    // its pointer cleared so the caller cannot free it again.
    if (!*text) {
        CoTaskMemFree(*title);
        *title = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CMidiFxContext::GetProperty(const GUID& id, std::uint32_t, std::uint32_t, std::uint32_t,
                                    std::uint32_t size, void* data) {
    const ProjectUse use(*this);
    if (id == MPPROP_Notification)
        return E_NOTIMPL;
    if (id == MPPROP_TransportFlags) {
        if (size != 4)
            return E_INVALIDARG;
        if (!data)
            return E_POINTER;
        // The results of the two queries are ignored on purpose of the starting zeros: with no
        // transport registered the calls fail, and the states read as not playing and not
        // recording.
        std::uint32_t playing = 0;
        std::uint32_t recording = 0;
        GetTransportState(1, &playing);
        GetTransportState(3, &recording);
        std::uint32_t flags = 0;
        if (playing)
            flags |= kMpPlaying;
        if (recording)
            flags |= kMpRecording;
        if (use.seq && use.seq->IsLoopEnabled() && use.seq->GetLoopSetting(0))
            flags |= kMpLooping;
        // Each click setting counts only together with its running state, so a stopped transport
        // never reports clicking, whatever the metronome is set to.
        const CMetronome* click = use.seq ? use.seq->GetMetronome() : nullptr;
        if (click && !click->m_audioClickOn &&
            ((click->m_clickWhilePlaying && playing) || (click->m_clickWhileRecording && recording)))
            flags |= kMpClicking;
        std::memcpy(data, &flags, 4);
        return S_OK;
    }
    // A server exists only when use.seq does, so the branches below test the server alone and may
    // then use the project.
    ITimeServer* server = use.seq ? use.seq->GetTimeServer() : nullptr;
    if (id == MPPROP_NowTime) {
        if (size != sizeof(MpTime))
            return E_INVALIDARG;
        if (!data)
            return E_POINTER;
        // The record goes in and out: the caller fills in the format it wants and gets the value
        // back in it. It is copied through a local because `data` is an untyped pointer with no
        // promised alignment.
        MpTime record;
        std::memcpy(&record, data, sizeof record);
        if (!KnownFormat(record.format))
            return E_INVALIDARG;
        if (!server)
            return E_FAIL;
        record.value = ToMpValue(CXTime(server, use.seq->GetNowTicks()), record.format);
        std::memcpy(data, &record, sizeof record);
        return S_OK;
    }
    if (id == MPPROP_LoopTimes) {
        if (size != sizeof(MpLoopTimes))
            return E_INVALIDARG;
        if (!data)
            return E_POINTER;
        MpLoopTimes record;
        std::memcpy(&record, data, sizeof record);
        if (!KnownFormat(record.format))
            return E_INVALIDARG;
        if (!server)
            return E_FAIL;
        record.start = ToMpValue(CXTime(server, use.seq->GetLoopStart()), record.format);
        record.end = ToMpValue(CXTime(server, use.seq->GetLoopEnd()), record.format);
        std::memcpy(data, &record, sizeof record);
        return S_OK;
    }
    return E_NOTIMPL;
}

namespace {

// A whole-tick time in the transport's record form (format 3, 32-bit ticks).
TimeRecord TickRecord(std::int32_t tick) {
    TimeRecord record;
    record.format = 3;
    std::memcpy(record.value, &tick, sizeof tick);
    return record;
}

}  // namespace

HRESULT CMidiFxContext::SetProperty(const GUID& id, std::uint32_t, std::uint32_t,
                                    std::uint32_t size, const void* data) {
    const ProjectUse use(*this);
    if (id == MPPROP_Notification) {
        if (size != sizeof(MpNotification))
            return E_INVALIDARG;
        if (!data)
            return E_POINTER;
        MpNotification record;
        std::memcpy(&record, data, sizeof record);
        // A plug-in can thus send a notification to every registered sink, its own included if it
        // has advised one.
        return NotifyClients(record.event, record.value1, record.value2);
    }
    ITimeServer* server = use.seq ? use.seq->GetTimeServer() : nullptr;
    if (id == MPPROP_TransportFlags) {
        if (size != 4)
            return E_INVALIDARG;
        if (!data)
            return E_POINTER;
        std::uint32_t flags = 0;
        std::memcpy(&flags, data, 4);
        // The flags describe the complete wanted state: a flag left out switches its state off.
        // The steps run in order (loop, position, recording, playing) and stop at the first
        // failure, leaving the earlier ones in force.
        HRESULT hr = SetTransportState(5, (flags & kMpLooping) ? 1 : 0);
        if (FAILED(hr))
            return hr;
        if ((flags & (kMpNextMeasure | kMpThisMeasure)) && use.seq) {
            const std::int32_t now = use.seq->GetNowWholeTicks();
            std::int32_t measure = 1;
            std::int32_t beat = 1;
            std::int32_t tick = 0;
            TickToMbt(now, &measure, &beat, &tick);
            std::int32_t target = 0;
            // With four quarters to the measure and now at tick 4800 (measure 2, beat 2),
            // this-measure goes to 3840 and next-measure to 7680. When now is already 3840,
            // this-measure steps back to 0, so repeated requests keep moving; in measure 1 it
            // stays at the start. If both flags are set, this-measure wins.
            if (flags & kMpThisMeasure) {
                target = MbtToTick(measure, 1, 0);
                if (target == now && measure >= 2)
                    target = MbtToTick(measure - 1, 1, 0);
            } else {
                target = MbtToTick(measure + 1, 1, 0);
            }
            const TimeRecord record = TickRecord(target);
            hr = SetTransportTime(0, &record);
            if (FAILED(hr))
                return hr;
        }
        // Position and recording are set before playing, so that the transport starts at the new
        // place and in the requested mode.
        hr = SetTransportState(3, (flags & kMpRecording) ? 1 : 0);
        if (FAILED(hr))
            return hr;
        hr = SetTransportState(1, (flags & kMpPlaying) ? 1 : 0);
        if (FAILED(hr))
            return hr;
        // The click cannot be set from here. It is reported only at the end, after the other flags
        // have taken effect, so E_NOTIMPL does not mean that nothing changed.
        return (flags & kMpClicking) ? E_NOTIMPL : hr;
    }
    if (id == MPPROP_NowTime) {
        if (size != sizeof(MpTime))
            return E_INVALIDARG;
        if (!data)
            return E_POINTER;
        MpTime record;
        std::memcpy(&record, data, sizeof record);
        if (!KnownFormat(record.format))
            return E_INVALIDARG;
        if (!server)
            return E_FAIL;
        const TimeRecord time =
            TickRecord(FromMpValue(server, record.value, record.format).GetTick());
        return SetTransportTime(0, &time);
    }
    if (id == MPPROP_LoopTimes) {
        if (size != sizeof(MpLoopTimes))
            return E_INVALIDARG;
        if (!data)
            return E_POINTER;
        MpLoopTimes record;
        std::memcpy(&record, data, sizeof record);
        if (!KnownFormat(record.format))
            return E_INVALIDARG;
        if (!server)
            return E_FAIL;
        // The transport takes whole ticks, so a start or end given in samples or reference time
        // loses its fraction of a tick.
        const TimeRecord start =
            TickRecord(FromMpValue(server, record.start, record.format).GetTick());
        // Start and end are two separate transport calls; if the second fails, the new start
        // remains.
        HRESULT hr = SetTransportTime(1, &start);
        if (FAILED(hr))
            return hr;
        const TimeRecord end = TickRecord(FromMpValue(server, record.end, record.format).GetTick());
        return SetTransportTime(2, &end);
    }
    return E_NOTIMPL;
}

// --- connection point ----------------------------------------------------------------------

HRESULT CMidiFxContext::EnumConnectionPoints(IUnknown** out) {
    return out ? E_NOTIMPL : E_POINTER;
}

HRESULT CMidiFxContext::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid != uuidof<IMPNotifySink>())
        return CONNECT_E_NOCONNECTION;
    // The pointer handed out carries its own reference, which the caller releases. The cast
    // matters because each face sits at its own address within the object.
    AddRef();
    *out = static_cast<IConnectionPoint*>(this);
    return S_OK;
}

HRESULT CMidiFxContext::GetConnectionInterface(IID* out) {
    if (!out)
        return E_POINTER;
    *out = uuidof<IMPNotifySink>();
    return S_OK;
}

HRESULT CMidiFxContext::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out)
        return E_POINTER;
    AddRef();
    *out = static_cast<IConnectionPointContainer*>(this);
    return S_OK;
}

HRESULT CMidiFxContext::Advise(IUnknown* sink, std::uint32_t* cookie) {
    std::lock_guard<std::recursive_mutex> hold(m_sinkLock);
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = m_nextCookie;
    // The sink is referenced only once it is in the map, so a refused insertion leaks nothing, and
    // the counter moves on only after success. The first cookie is 0, so callers cannot use 0 to
    // mean "not connected".
    if (!m_sinks.emplace(m_nextCookie, sink).second)
        return E_FAIL;
    sink->AddRef();
    ++m_nextCookie;
    return S_OK;
}

HRESULT CMidiFxContext::Unadvise(std::uint32_t cookie) {
    std::lock_guard<std::recursive_mutex> hold(m_sinkLock);
    auto it = m_sinks.find(cookie);
    if (it == m_sinks.end())
        return CONNECT_E_NOCONNECTION;
    IUnknown* sink = it->second;
    // The entry goes before the reference does: Release may destroy the sink, whose code may call
    // back into this object, and must not find itself still listed.
    m_sinks.erase(it);
    sink->Release();
    return S_OK;
}

HRESULT CMidiFxContext::EnumConnections(IUnknown** out) {
    return out ? E_NOTIMPL : E_POINTER;
}

HRESULT CMidiFxContext::NotifyClients(const GUID& event, std::uint32_t value1,
                                      std::uint32_t value2) {
    std::lock_guard<std::recursive_mutex> hold(m_sinkLock);
    MpNotification record{};
    record.event = event;
    record.value1 = value1;
    record.value2 = value2;
    // A sink may unadvise itself from inside its call (the lock is
    // recursive): walk a copy of the cookies and look each one up again.
    std::vector<std::uint32_t> cookies;
    cookies.reserve(m_sinks.size());
    for (const auto& entry : m_sinks)
        cookies.push_back(entry.first);
    // Sinks advised during the walk are not in the copy and miss this event; sinks removed during
    // it are skipped by the lookup. Other threads' Advise and Unadvise wait until the walk ends.
    for (std::uint32_t cookie : cookies) {
        auto it = m_sinks.find(cookie);
        if (it == m_sinks.end())
            continue;
        IMPNotifySink* sink = nullptr;
        if (FAILED(it->second->QueryInterface(uuidof<IMPNotifySink>(),
                                              platform::com::ppvArg(&sink))) ||
            !sink)
            continue;
        // The reference from QueryInterface keeps the sink alive even if it unadvises itself in
        // this call. After the call `it` may be invalid and must not be used. The sink's own
        // result is ignored.
        sink->OnNotify(&record);
        sink->Release();
    }
    return S_OK;
}
