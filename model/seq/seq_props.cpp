/*
 * Copies, checks and stores the small project records that control shuttling, output, input
 * filtering and channel assignment. Each Persist takes the layout version from the tag, refuses
 * unknown versions, and runs one sequence of exchanges for both saving and loading, so the order
 * of those calls is the file format. Steps that apply only to loading ask the exchange object for
 * its direction. Copy constructors copy the base and then reuse assignment, so a field missing
 * from an assignment operator is missing from copies too unless the constructor adds it. New input
 * records take their filter from a process-wide default.
 */
#include "model/seq/seq_props.h"

#include <algorithm>
#include <atomic>

#include "foundation/persist/persist_ids.h"

namespace {

// Atomic, so it can be read and set from different threads without a lock. It only seeds records
// as they are built; changing it leaves existing ones alone.
std::atomic<std::uint32_t> g_defaultFilterMask{0x5B};

}  // namespace

CSeqShuttleProps::CSeqShuttleProps() : CZrbPersistObject(persist_ids::kSeqShuttleProps.tag()) {}

CSeqShuttleProps::CSeqShuttleProps(const CSeqShuttleProps& other) : CZrbPersistObject(other) {
    *this = other;
}

// Copies the record's own fields only; the base part of the target stays as it was.
CSeqShuttleProps& CSeqShuttleProps::operator=(const CSeqShuttleProps& other) {
    flag1 = other.flag1;
    flag2 = other.flag2;
    flag3 = other.flag3;
    from = other.from;
    thru = other.thru;
    return *this;
}

// Acts only when both looping flags are set, and then also on an empty range: from and thru both
// 0x50000 make thru 0x60000. Without both flags a reversed range is left as it is.
void CSeqShuttleProps::KeepThruAfterFrom() {
    if (flag1 && flag3 && from >= thru)
        thru = from + kOneTick;
}

HRESULT CSeqShuttleProps::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBool(&flag1)) || FAILED(hr = ddx->ExchangeBool(&flag2)) ||
        FAILED(hr = ddx->ExchangeBool(&flag3)) || FAILED(hr = ddx->ExchangeBytes(8, &from)) ||
        FAILED(hr = ddx->ExchangeBytes(8, &thru)))
        return hr;
    // The range is mended only after loading, once both flags and both ends are in; saving writes
    // the values as they stand.
    if (!ddx->IsWriting())
        KeepThruAfterFrom();
    return S_OK;
}

// Event chase starts on: every processor the program runs on is fast
// enough for it.
CSeqOutputProps::CSeqOutputProps() : CZrbPersistObject(persist_ids::kSeqOutputProps.tag()) {}

CSeqOutputProps::CSeqOutputProps(const CSeqOutputProps& other) : CZrbPersistObject(other) {
    *this = other;
}

CSeqOutputProps& CSeqOutputProps::operator=(const CSeqOutputProps& other) {
    ChaseOnPlay = other.ChaseOnPlay;
    ZeroControllersOnStop = other.ZeroControllersOnStop;
    SendSongPosition = other.SendSongPosition;
    SendMidiClock = other.SendMidiClock;
    SendContinue = other.SendContinue;
    SongPositionDelay = other.SongPositionDelay;
    SendMmc = other.SendMmc;
    MmcDeviceId = other.MmcDeviceId;
    SendMtc = other.SendMtc;
    MtcPortCount = other.MtcPortCount;
    MidiClockPortCount = other.MidiClockPortCount;
    std::copy(std::begin(other.MidiClockPorts), std::end(other.MidiClockPorts), std::begin(MidiClockPorts));
    std::copy(std::begin(other.MtcPorts), std::end(other.MtcPorts), std::begin(MtcPorts));
    return *this;
}

// The two versions are complementary bodies, not alternatives: 0 holds the switches and one clock
// port, 1 the time-code switch and both port lists. Loading 0 clears the time-code settings, so 1
// has to be read after it.
HRESULT CSeqOutputProps::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    HRESULT hr;
    switch (persist_ids::TagVersion(tag)) {
        case 0: {
            if (FAILED(hr = ddx->ExchangeBool(&ChaseOnPlay)) ||
                FAILED(hr = ddx->ExchangeBool(&ZeroControllersOnStop)) ||
                FAILED(hr = ddx->ExchangeBool(&SendSongPosition)) ||
                FAILED(hr = ddx->ExchangeBool(&SendMidiClock)) || FAILED(hr = ddx->ExchangeBool(&SendContinue)))
                return hr;
            // The older layout knew one clock port; 0xFF stands for none.
            std::uint8_t port = MidiClockPortCount != 0 ? MidiClockPorts[0] : 0xFF;
            if (FAILED(hr = ddx->ExchangeBytes(1, &port)))
                return hr;
            if (!ddx->IsWriting()) {
                // The single port becomes a list of one. Saving ports 4, 7 and 9 in this layout
                // keeps only 4, and loading it gives a count of 1 with 4 in front.
                MidiClockPortCount = port != 0xFF ? 1 : 0;
                if (port != 0xFF)
                    MidiClockPorts[0] = port;
                // Time code comes only with the newer body, read next when there is one.
                SendMtc = 0;
                MtcPortCount = 0;
            }
            if (FAILED(hr = ddx->ExchangeBool(&SendMmc)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &SongPositionDelay)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &MmcDeviceId)))
                return hr;
            return S_OK;
        }
        case 1: {
            // Read into locals: a damaged count must not overrun the lists.
            BOOL mtc = SendMtc;
            std::uint32_t clocks = MidiClockPortCount;
            std::uint8_t clockPorts[kListBytes];
            std::uint8_t mtcPorts[kListBytes];
            // The locals start as copies of the members, so saving can send them out through the
            // same calls. When loading, they also preserve list bytes beyond the new count: a
            // stored count of 2 replaces entries 0 and 1 only.
            std::copy(std::begin(MidiClockPorts), std::end(MidiClockPorts), clockPorts);
            std::copy(std::begin(MtcPorts), std::end(MtcPorts), mtcPorts);
            if (FAILED(hr = ddx->ExchangeBool(&mtc)) || FAILED(hr = ddx->ExchangeBytes(4, &clocks)))
                return hr;
            // Checked before the count is used as a length: 64 fills the local array exactly, 65
            // is refused. A count of zero has no list bytes after it, so the next field follows at
            // once.
            if (clocks > kListBytes)
                return STG_E_DOCFILECORRUPT;
            if (clocks != 0 && FAILED(hr = ddx->ExchangeBytes(clocks, clockPorts)))
                return hr;
            std::uint32_t mtcCount = MtcPortCount;
            if (FAILED(hr = ddx->ExchangeBytes(4, &mtcCount)))
                return hr;
            if (mtcCount > kListBytes)
                return STG_E_DOCFILECORRUPT;
            if (mtcCount != 0 && FAILED(hr = ddx->ExchangeBytes(mtcCount, mtcPorts)))
                return hr;
            // Members change only here, after every exchange and check has passed, so a failed
            // load of this body leaves them untouched.
            if (!ddx->IsWriting()) {
                SendMtc = mtc;
                MidiClockPortCount = clocks;
                MtcPortCount = mtcCount;
                std::copy(std::begin(clockPorts), std::end(clockPorts), std::begin(MidiClockPorts));
                std::copy(std::begin(mtcPorts), std::end(mtcPorts), std::begin(MtcPorts));
            }
            return S_OK;
        }
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

// The filter is fixed at construction from the default of that moment.
CSeqInputProps::CSeqInputProps()
    : CZrbPersistObject(persist_ids::kSeqInputProps.tag()), filterMask(GetDefaultFilterMask()) {}

// word0 is copied here by hand because assignment leaves it out: a copy has the source's word0,
// while an assigned record keeps its own.
CSeqInputProps::CSeqInputProps(const CSeqInputProps& other) : CZrbPersistObject(other) {
    word0 = other.word0;
    *this = other;
}

CSeqInputProps& CSeqInputProps::operator=(const CSeqInputProps& other) {
    filterMask = other.filterMask;
    word2 = other.word2;
    return *this;
}

std::uint32_t CSeqInputProps::GetDefaultFilterMask() {
    return g_defaultFilterMask.load();
}

void CSeqInputProps::SetDefaultFilterMask(std::uint32_t mask) {
    g_defaultFilterMask.store(mask);
}

HRESULT CSeqInputProps::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    // The exchange works on locals that are never copied back. Loading therefore moves past both
    // words, keeping the stream in step, while filterMask and word2 stay as they were; saving
    // always writes -1 for the second word, whatever word2 holds.
    std::uint32_t mask = filterMask;
    std::int32_t second = -1;
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBytes(4, &mask)) || FAILED(hr = ddx->ExchangeBytes(4, &second)))
        return hr;
    return S_OK;
}

CSeqChan2Track::CSeqChan2Track() : CZrbPersistObject(persist_ids::kSeqChan2Track.tag()) {}

CSeqChan2Track::CSeqChan2Track(const CSeqChan2Track& other) : CZrbPersistObject(other) {
    *this = other;
}

// word0 travels with assignment here, unlike in the input record, though neither record saves it.
CSeqChan2Track& CSeqChan2Track::operator=(const CSeqChan2Track& other) {
    word0 = other.word0;
    enabled = other.enabled;
    std::copy(std::begin(other.channelTrack), std::end(other.channelTrack),
              std::begin(channelTrack));
    return *this;
}

HRESULT CSeqChan2Track::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    // The body is the switch followed by sixteen raw bytes, one per channel, with no count in
    // front. The length must therefore stay equal to the array's size, and changing it would need
    // a new version.
    if (FAILED(hr = ddx->ExchangeBool(&enabled)) ||
        FAILED(hr = ddx->ExchangeBytes(16, channelTrack)))
        return hr;
    return S_OK;
}
