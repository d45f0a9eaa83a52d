/*
 * Converts between ticks, seconds, samples and plug-in time records for one project, and keeps its
 * current position. Both main conversions pick one tempo entry, pinned by the playing engine or
 * found by search, and scale linearly from its start; a length is the difference of two such
 * positions. Positions are 64-bit UTicks, 65536 to a tick. The stored position follows the engine
 * while this server's project plays, and both getters refresh it first.
 */
#include "model/time/time_server.h"

#include <cmath>
#include <limits>
#include <new>

#include "interfaces/mfx_time.h"
#include "interfaces/time_map_project.h"
#include "midi/reftime/ref_time.h"
#include "model/time/callback_timers.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/time_math.h"
#include "model/time/time_server_engine.h"
#include "model/time/xtime.h"

using platform::com::uuidof;
using vexil_time::ClampToInt32;
using vexil_time::SaturatingAdd;
using vexil_time::SaturatingSub;
using vexil_time::TruncToInt64;

namespace {

// A quarter note in UTicks.
constexpr double kUTicksPerQuarter = 960.0 * 65536.0;

// A whole tick as UTicks; whole ticks of a 48.16 value never overflow this.
std::int64_t TickToUTicks(std::int64_t tick) {
    if (tick > (std::numeric_limits<std::int64_t>::max() >> 16))
        return std::numeric_limits<std::int64_t>::max();
    if (tick < (std::numeric_limits<std::int64_t>::min() >> 16))
        return std::numeric_limits<std::int64_t>::min();
    return tick * 65536;
}

// Whole ticks of a UTick count, halves up.
std::int64_t NearestWholeTick(std::int64_t uticks) {
    // The shift floors and bit 15 is the half: 98304 (1.5 ticks) gives 1 + 1 = 2, and -98304 gives
    // -2 + 1 = -1. Adding 32768 first could overflow.
    return (uticks >> 16) + ((uticks >> 15) & 1);
}

bool IsKnownMfxFormat(std::uint32_t format) {
    return format <= kMfxTimeSmpte;
}

}  // namespace

CTimeServer* CTimeServer::Create() {
    CTimeServer* server = new (std::nothrow) CTimeServer();
    if (!server)
        return nullptr;
    server->m_meter = CMeterMap::Create(server);
    server->m_tempo = CTempoMap::Create(server);
    if (!server->m_meter || !server->m_tempo) {
        delete server;
        return nullptr;
    }
    // The caller's reference is counted only once both maps exist. Before that a failure deletes
    // the server directly, and the destructor passes on null for a map that failed.
    server->m_refs.store(1, std::memory_order_relaxed);
    return server;
}

CTimeServer* CTimeServer::CreateCopy(ITimeMapProject* sequence) {
    ITimeServer* source = sequence ? sequence->GetTimeServer() : nullptr;
    if (!source || !source->GetTempoMap() || !source->GetMeterMap())
        return nullptr;
    CTimeServer* server = new (std::nothrow) CTimeServer();
    if (!server)
        return nullptr;
    std::int64_t now = 0;
    // Asking through the getter lets a playing source catch up with the engine first. The tempo
    // map is cloned, so later tempo edits in the source do not reach the copy.
    source->GetMidiUTicks(&now);
    server->m_now.store(now, std::memory_order_relaxed);
    server->m_timebase.store(source->GetTimebase(), std::memory_order_relaxed);
    server->m_sampleRate.store(source->GetSampleRate(), std::memory_order_relaxed);
    server->m_tempo = source->GetTempoMap()->Clone(server);
    server->m_meter = source->GetMeterMap()->Clone(server);
    if (!server->m_meter || !server->m_tempo) {
        delete server;
        return nullptr;
    }
    server->m_refs.store(1, std::memory_order_relaxed);
    return server;
}

CTimeServer::~CTimeServer() {
    CMeterMap::Delete(m_meter);
    CTempoMap::Delete(m_tempo);
}

HRESULT CTimeServer::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    void* found = nullptr;
    // Several of the interfaces derive from IUnknown, so it is answered through ITimeServer each
    // time: COM requires the same IUnknown pointer for one object.
    if (riid == uuidof<IUnknown>() || riid == uuidof<ITimeConvert>() ||
        riid == uuidof<ITimeServer>())
        found = static_cast<ITimeServer*>(this);
    else if (riid == uuidof<IMfxTempoMap>())
        found = static_cast<IMfxTempoMap*>(this);
    else if (riid == uuidof<IMfxMeterMap>())
        found = static_cast<IMfxMeterMap*>(this);
    else if (riid == uuidof<IMfxTimeConverter>())
        found = static_cast<IMfxTimeConverter*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    *ppv = found;
    return S_OK;
}

ULONG CTimeServer::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CTimeServer::Release() {
    // Acquire-release order lets the thread that deletes see what the others wrote before their
    // Release. The count is kept in a local because the object may be gone at the return.
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Null tells the caller to search the map itself. A pinned entry also serves positions outside its
// own span, where both conversions extrapolate at its tempo.
const CTempoEntry* CTimeServer::PinnedTempoEntry() const {
    ITimeServerEngine* engine = GetTimeServerEngine();
    if (!engine)
        return nullptr;
    std::int32_t index = -1;
    if (!engine->GetTempoEntryOverride(&index))
        return nullptr;
    // The index belongs to the project that plays: another project's server
    // (a snapshot, a plug-in's own document) keeps searching its own map, and
    // an index its map does not hold is ignored.
    if (engine->GetActiveTimeServer() != static_cast<const ITimeServer*>(this))
        return nullptr;
    return m_tempo->GetEntry(index);
}

// Works from the microseconds past the entry's start. At 100 BPM a quarter is 600,000
// microseconds, so 1.2 seconds is 2 quarters, which is 1920 ticks or 125,829,120 UTicks.
std::int64_t CTimeServer::UTicksAt(double seconds) const {
    const CTempoEntry* e = PinnedTempoEntry();
    if (!e) {
        e = m_tempo->GetEntry(m_tempo->FindEntryBySeconds(seconds));
        if (!e)
            e = &kInitialTempo;
    }
    const double d = seconds * 1'000'000.0 - e->microseconds;
    const double x = d / static_cast<double>(TempoToMicrosPerQuarter(e->tempo)) * kUTicksPerQuarter;
    // Halves away from zero.
    const std::int64_t r = d > 0 ? TruncToInt64(x + 0.5) : -TruncToInt64(0.5 - x);
    // When d is not positive, 0.5 - x is at least 0.5, so its truncation is never the int64
    // minimum and can be negated without overflow.
    return SaturatingAdd(TickToUTicks(e->tick), r);
}

double CTimeServer::SecondsAt(std::int64_t uticks) const {
    const CTempoEntry* e = PinnedTempoEntry();
    if (!e) {
        // The search takes a 32-bit whole tick. A position of 1919.5 ticks therefore already finds
        // an entry at tick 1920, and the distance below becomes -32768 UTicks.
        e = m_tempo->GetEntry(m_tempo->FindEntryByTick(ClampToInt32(NearestWholeTick(uticks))));
        if (!e)
            e = &kInitialTempo;
    }
    // A UTick count near the limits minus the entry's start would overflow
    // 64 bits; only then is the distance taken in 128 (a slow library
    // conversion). Both round the same exact integer to the same double.
    const std::int64_t entryStart = static_cast<std::int64_t>(e->tick) * 65536;
    std::int64_t narrow;
    const double within = __builtin_sub_overflow(uticks, entryStart, &narrow)
                              ? static_cast<double>(static_cast<__int128>(uticks) - entryStart)
                              : static_cast<double>(narrow);
    return within *
               (static_cast<double>(TempoToMicrosPerQuarter(e->tempo)) * 1e-6) *
               (1.0 / kUTicksPerQuarter) +
           static_cast<double>(e->time) * (1.0 / 960'000'000.0);
}

// A length depends on where it starts: with 100 BPM up to 1.2 seconds and 50 BPM after, one second
// is 1600 ticks from 0 but 800 from 1.2. A start of 0 skips the second lookup.
std::int64_t CTimeServer::ToUTicks(double lfSeconds, double lfStartSecond) {
    const std::int64_t end = UTicksAt(lfStartSecond + lfSeconds);
    if (lfStartSecond == 0.0)
        return end;
    return SaturatingSub(end, UTicksAt(lfStartSecond));
}

double CTimeServer::ToSeconds(std::int64_t llTick, std::int64_t llStartTick) {
    const double end = SecondsAt(SaturatingAdd(llStartTick, llTick));
    if (llStartTick == 0)
        return end;
    return end - SecondsAt(llStartTick);
}

// Leaves m_now alone unless the engine is playing this very server, so a position from SetNow
// lasts while stopped and is replaced at the next read during play.
void CTimeServer::RefreshNow(bool pendingNowFirst) {
    ITimeServerEngine* engine = GetTimeServerEngine();
    if (!engine || engine->GetActiveTimeServer() != static_cast<ITimeServer*>(this) ||
        !engine->IsPlaying())
        return;
    std::int64_t tick = engine->GetActiveNowTick();
    std::int64_t pending = 0;
    if (pendingNowFirst && engine->GetPendingNow(&pending))
        tick = NearestWholeTick(pending);
    m_now.store(TickToUTicks(tick), std::memory_order_relaxed);
}

HRESULT CTimeServer::GetMidiRefTime(std::int64_t* prt) {
    if (!prt)
        return E_POINTER;
    RefreshNow(true);
    // The reference time of the whole sample at or nearest to now.
    CXTime t(static_cast<ITimeConvert*>(this), m_now.load(std::memory_order_relaxed));
    t.SetSamples(t.GetSamples(nullptr, 0), 0);
    *prt = t.GetRefTime(nullptr);
    return S_OK;
}

HRESULT CTimeServer::GetMidiUTicks(std::int64_t* pllTicks) {
    if (!pllTicks)
        return E_POINTER;
    // Unlike GetMidiRefTime, this passes over a pending position, so the two getters can report
    // different places while one is pending.
    RefreshNow(false);
    *pllTicks = m_now.load(std::memory_order_relaxed);
    return S_OK;
}

HRESULT CTimeServer::SetSampleRate(std::int32_t lfSampleRate) {
    if (lfSampleRate < 1)
        return E_INVALIDARG;
    m_sampleRate.store(lfSampleRate, std::memory_order_relaxed);
    return S_OK;
}

std::int32_t CTimeServer::GetSampleRate() {
    return m_sampleRate.load(std::memory_order_relaxed);
}

std::int32_t CTimeServer::RefTime2Sample(std::int64_t llRefTime) {
    // The tempo map converts at this same rate, so both give the same sample
    // for the same time.
    return RefTimeToSampleCount(llRefTime, static_cast<std::uint32_t>(GetSampleRate()), true);
}

HRESULT CTimeServer::SetTimer(ITimerCallback* pCallback, void* vpCookie,
                              std::int32_t nTimeoutMilisecs) {
    return CCallbackTimers::Instance().SetTimer(pCallback, vpCookie, nTimeoutMilisecs);
}

// Accepts multiples of 24 from 48 to 960, so 480 passes and 100 does not. The tick conversions
// here do not read the value; they stay at 960 per quarter.
HRESULT CTimeServer::SetTimebase(std::int32_t ticksPerQuarter) {
    if (ticksPerQuarter < 48 || ticksPerQuarter > 960 || ticksPerQuarter % 24 != 0)
        return E_INVALIDARG;
    m_timebase.store(ticksPerQuarter, std::memory_order_relaxed);
    return S_OK;
}

std::int32_t CTimeServer::GetTimebase() {
    return m_timebase.load(std::memory_order_relaxed);
}

HRESULT CTimeServer::SetNow(double seconds) {
    m_now.store(ToUTicks(seconds, 0.0), std::memory_order_relaxed);
    return S_OK;
}

HRESULT CTimeServer::ConvertMfxTime(MfxTimeRecord* record, std::uint32_t format) {
    if (!record)
        return E_POINTER;
    // This comes before the format check, so a record already in the requested format succeeds
    // untouched, even with an unknown code.
    if (record->format == format)
        return S_OK;
    // An unknown code on either side would turn the value into 0, or into
    // bytes no reader understands, while reporting success.
    if (!IsKnownMfxFormat(record->format) || !IsKnownMfxFormat(format))
        return E_INVALIDARG;
    CXTime t(static_cast<ITimeConvert*>(this), std::int64_t{0});
    t.SetFromMfxTime(*record);
    // SetFromMfxTime needs the old format and ToMfxTime takes the wanted one from the record, so
    // the format has to change between the two calls.
    record->format = format;
    t.ToMfxTime(*record);
    return S_OK;
}

std::int32_t CTimeServer::TickToMilliseconds(std::int32_t tick) {
    // At 1000 samples per second a sample is a millisecond, so 960 ticks at 100 BPM give 600.
    // Neighbouring ticks, 0.625 milliseconds apart there, can share a result.
    return m_tempo->TicksToSamples(tick, 1000);
}

std::int32_t CTimeServer::MillisecondsToTick(std::int32_t milliseconds) {
    return m_tempo->SamplesToTicks(milliseconds, 1000);
}

std::int32_t CTimeServer::GetTicksPerQuarter() {
    // Fixed, whatever SetTimebase was given.
    return 960;
}

std::int32_t CTimeServer::FindTempoIndexAtTick(std::int32_t tick) {
    return m_tempo->FindEntryByTick(tick);
}

std::int32_t CTimeServer::GetTempoEntryCount() {
    return m_tempo->GetEntryCount();
}

HRESULT CTimeServer::GetTempoEntry(std::int32_t index, std::int32_t* tick, std::int32_t* tempo) {
    const CTempoEntry* e = m_tempo->GetEntry(index);
    // The index is judged before the pointers, so a bad index gives E_INVALIDARG even with null
    // outputs. The tempo handed out is in hundredths, 12000 for 120 BPM.
    if (!e)
        return E_INVALIDARG;
    if (!tick || !tempo)
        return E_POINTER;
    *tick = e->tick;
    *tempo = e->tempo;
    return S_OK;
}

HRESULT CTimeServer::TickToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                               std::int32_t* tickInBeat) {
    if (!measure || !beat || !tickInBeat)
        return E_POINTER;
    m_meter->TicksToMbt(tick, measure, beat, tickInBeat);
    return S_OK;
}

std::int32_t CTimeServer::MbtToTick(std::int32_t measure, std::int32_t beat,
                                    std::int32_t tickInBeat) {
    std::int32_t tick = 0;
    m_meter->MbtToTicks(&tick, measure, beat, tickInBeat);
    return tick;
}

std::int32_t CTimeServer::FindMeterIndexAtTick(std::int32_t tick) {
    return m_meter->FindEntryByTick(tick);
}

std::int32_t CTimeServer::GetMeterEntryCount() {
    return m_meter->GetEntryCount();
}

HRESULT CTimeServer::GetMeterEntry(std::int32_t index, std::int32_t* tick, std::int32_t* beats,
                                   std::int32_t* denominatorCode) {
    const CMeterEntry* e = m_meter->GetEntry(index);
    if (!e)
        return E_INVALIDARG;
    // The denominator code is a power of two, 2 for a quarter and 5 for a 32nd. A code outside 0
    // to 5 fails after tick and beats are written, with denominatorCode left untouched.
    if (!tick || !beats || !denominatorCode)
        return E_POINTER;
    *tick = e->startTick;
    *beats = e->beats;
    // Plug-ins know note values down to a 32nd.
    if (e->denominatorCode < 0 || e->denominatorCode > 5)
        return E_FAIL;
    *denominatorCode = e->denominatorCode;
    return S_OK;
}
