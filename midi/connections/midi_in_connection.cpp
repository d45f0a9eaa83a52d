/*
 * Turns incoming MIDI messages into parameter changes. The manager files connections in tables by
 * message type, under a key made of channel and number, or of prefix bytes for system-exclusive
 * types. An incoming event looks up its key, the connections found compute a value from 0 to 1,
 * and Deliver hands it to their group. The key comes from the connection's own fields, so a
 * registered connection must leave the tables before these change and return afterwards. Events
 * take the manager's recursive lock first, then the connection's, and both stay held during
 * delivery.
 */
#include "midi/connections/midi_in_connection.h"

#include <algorithm>
#include <cmath>

#include "midi/connections/record_io.h"
#include "midi/connections/unit_value.h"
#include "model/events/event.h"
#include "model/seq/recursive_lock_hold.h"
#include "platform/com/unknown.h"

namespace {

using Held = CRecursiveLockHold;
using platform::com::ComPtr;

// The source of a change that comes from none of the group's connections:
// the group passes it on to all of them.
IParamConnection* const kOutsideSource = reinterpret_cast<IParamConnection*>(-1);

// The duplicate index fills the top eight bits of a table key, so 256 connections can share one
// binding; index 256 would wrap onto index 0 in KeyAt.
constexpr std::int32_t kDuplicates = 256;

// Controller 7 on channel 2 has the 24-bit key 0x020007: the first connection bound to it is
// stored there, the second at 0x01020007.
std::uint32_t KeyAt(std::uint32_t key24, std::int32_t index) {
    return static_cast<std::uint32_t>(index) << 24 | (key24 & 0xFFFFFF);
}

// The prefix hash of a system-exclusive binding or message: XOR of the first
// `n` bytes, the last of them with its top bit cleared.
std::uint32_t SysxHash(const std::uint8_t* d, int n) {
    // The result fits in one byte, so different prefixes can share a key and a table hit is just a
    // candidate; OnSysxEvent compares the whole prefix. `n` must be at least 1.
    std::uint32_t key = 0;
    for (int i = 0; i < n - 1; ++i)
        key ^= d[i];
    return key ^ (d[n - 1] & 0x7F);
}

}  // namespace

// ================================================================ connection

HRESULT CMidiInConnection::Initialize() {
    CBaseMidiConnection::Initialize();
    return S_OK;
}

// Stores the value without passing it on; toggle, step and scale modes compute their next result
// from the last value.
HRESULT CMidiInConnection::OnNotify(double value) {
    SetLastValue(value);
    return S_OK;
}

// Runs a setter while the connection is out of the manager's tables, because RemoveEntry finds an
// entry by recomputing its key from the current fields. The connection returns behind any others
// with the same binding. The tables' reference is dropped in between, so the caller needs its own.
HRESULT CMidiInConnection::Rekey(const std::function<HRESULT()>& change) {
    if (!m_registered || !m_mgr)
        return change();
    // Held across removal, change and return, so that no event is dispatched while the connection
    // is missing from the tables.
    CRecursiveLockHold managerHeld(m_mgr->GetLock());
    HRESULT hr = m_mgr->RemoveConnection(this);
    if (FAILED(hr))
        return hr;
    // A failed change does not end the method: the connection must go back into the tables first,
    // and the error is returned after that.
    const HRESULT changed = change();
    hr = m_mgr->AddConnection(this);
    return FAILED(hr) ? hr : changed;
}

HRESULT CMidiInConnection::SetMessageType(eMsgType kind) {
    return Rekey([&] { return CBaseMidiConnection::SetMessageType(kind); });
}
HRESULT CMidiInConnection::SetControllerNumber(std::uint16_t number) {
    return Rekey([&] { return CBaseMidiConnection::SetControllerNumber(number); });
}
HRESULT CMidiInConnection::SetNoteNumber(std::uint16_t number) {
    return Rekey([&] { return CBaseMidiConnection::SetNoteNumber(number); });
}
HRESULT CMidiInConnection::SetNrpnNumber(std::uint16_t number) {
    return Rekey([&] { return CBaseMidiConnection::SetNrpnNumber(number); });
}
HRESULT CMidiInConnection::SetRpnNumber(std::uint16_t number) {
    return Rekey([&] { return CBaseMidiConnection::SetRpnNumber(number); });
}
HRESULT CMidiInConnection::SetChannel(std::uint16_t channel) {
    return Rekey([&] { return CBaseMidiConnection::SetChannel(channel); });
}
// The port is not part of the key BindingOf builds, but the connection still leaves and re-enters
// the tables.
HRESULT CMidiInConnection::SetPort(std::uint16_t port) {
    return Rekey([&] { return CBaseMidiConnection::SetPort(port); });
}
HRESULT CMidiInConnection::SetMessagePrefix(const std::uint8_t* bytes, std::uint32_t length) {
    return Rekey([&] { return CBaseMidiConnection::SetMessagePrefix(bytes, length); });
}

// The manager sets m_registered, not this method. S_FALSE means already registered, E_FAIL that
// there is no manager.
HRESULT CMidiInConnection::Register() {
    if (m_registered)
        return S_FALSE;
    return m_mgr ? m_mgr->AddConnection(this) : E_FAIL;
}

HRESULT CMidiInConnection::Unregister() {
    if (!m_registered)
        return S_FALSE;
    return m_mgr ? m_mgr->RemoveConnection(this) : E_FAIL;
}

// Maps a system-exclusive value through the connection's curve; the caller clamps the result. An
// unknown curve gives 0.
double CMidiInConnection::ApplyInverseCurve(double value) const {
    switch (m_curve) {
        case CURVE_DECIBEL:
            // The exponent is (max - min) * (value - 1) / 20, so 1 maps to 1 whatever the levels
            // are. With levels 60 dB apart, 0.5 gives about 0.032, and 0 gives 0.001 rather than
            // 0.
            return std::pow(10.0,
                            ((m_maxLevel - m_minLevel) * value + (m_minLevel - m_maxLevel)) * 0.05);
        case CURVE_LINEAR:
            return value;
        case CURVE_FADER_TAPER:
            // Three straight pieces that meet at their ends: 0.77 maps to 0.79487, 0.83 to 0.79567
            // and 1 to 1. A changed slope or offset needs a matching change in its neighbour, or
            // the curve jumps.
            if (value < 0.77)
                return value * 1.0322987012987013;
            if (value < 0.83)
                return (value - 0.77) * 0.013333333333333728 + 0.79487;
            return (value - 0.83) * 1.201941176470588 + 0.79567;
        default:
            return 0.0;
    }
}

// Computes the new value for m_mode; `top` is the largest raw value, 127 or 16383. False means the
// message is ignored, as for an unknown mode. A raw value without a table entry returns true with
// the last value, so it is still delivered.
bool CMidiInConnection::ModeValue(std::int32_t raw, double top, double* value) {
    const double last = m_lastValue;
    float entry = 0.0f;
    switch (m_mode) {
        case MODE_ABSOLUTE:
            *value = raw / top;
            return true;
        // Other raw values are ignored, so a button that sends m_toggleValue on press and
        // something else on release flips the state once.
        case MODE_TOGGLE:
            if (raw != m_toggleValue)
                return false;
            *value = last < 0.5 ? 1.0 : 0.0;
            return true;
        // The table entry is added to the last value: 0.5 with an entry of 0.1 gives 0.6, and 0.95
        // is held at 1.
        case MODE_STEP:
            *value = m_steps.Lookup(static_cast<std::uint16_t>(raw), &entry) ? Clamp01(last + entry)
                                                                             : last;
            return true;
        // Here the entry is a factor: 1.1 moves 0.5 to 0.55, while a last value of 0 stays 0.
        case MODE_SCALE:
            *value = m_scale.Lookup(static_cast<std::uint16_t>(raw), &entry) ? Clamp01(entry * last)
                                                                             : last;
            return true;
        default:
            return false;
    }
}

// Last step for a computed value. Without a group it returns false and leaves the last value
// unchanged. Its callers hold m_lock, so the group's Notify runs under that lock.
bool CMidiInConnection::Deliver(double value) {
    // Stretches the range between the dead zones at both ends over 0 to 1. With 0.1, inputs up to
    // 0.1 give 0, 0.3 gives 0.25, and 0.9 or more gives 1.
    if (m_deadZone != 0.0)
        value = Clamp01((value - m_deadZone) / (1.0 - 2.0 * m_deadZone));
    value = Clamp01(value);
    ComPtr<IParamConnectionGroup> group;
    if (GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return false;
    SetLastValue(value);
    group->Notify(kOutsideSource, value, FALSE);
    return true;
}

// The modes of ModeValue apply to controllers, RPN and NRPN; the other types have a fixed
// conversion. System-exclusive types end in the default case, since they arrive through
// OnSysxEvent.
void CMidiInConnection::OnMidiEvent(const CEvent& event) {
    Held held(m_lock);
    if (m_suspended)
        return;
    const std::uint8_t kind = event.GetKind();
    double value = 0.0;
    switch (m_msgType) {
        case MSG_CONTROLLER:
            if (kind != CEvent::CONTROL || !ModeValue(event.GetControlValue(), 127.0, &value))
                return;
            break;
        case MSG_NRPN:
        case MSG_RPN:
            if (kind != (m_msgType == MSG_NRPN ? CEvent::NRPN : CEvent::RPN) ||
                !ModeValue(event.GetControlValue(), 16383.0, &value))
                return;
            break;
        case MSG_WHEEL:
            if (kind != CEvent::WHEEL)
                return;
            // The second data byte holds the upper seven bits: a centred wheel sends 0 and 64,
            // which gives 8192 / 16383, just above 0.5.
            value = (event.GetData()[1] * 128 + event.GetData()[0]) / 16383.0;
            break;
        case MSG_NOTE_TOGGLE:
            // Velocity 0 is a release and must not flip the state back.
            if (kind != CEvent::NOTE || event.GetVelocity() == 0)
                return;
            value = m_lastValue < 0.5 ? 1.0 : 0.0;
            break;
        case MSG_NOTE:
            if (kind != CEvent::NOTE)
                return;
            value = event.GetVelocity() != 0 ? 1.0 : 0.0;
            break;
        case MSG_CHANPRESSURE:
            if (kind != CEvent::CHANAFT)
                return;
            value = event.GetPressure() / 127.0;
            break;
        default:
            return;
    }
    Deliver(value);
}

// Returns 1 when the connection claims the message, which ends the search in DispatchSysx, and 0
// to let the next candidate try.
int CMidiInConnection::OnSysxEvent(const CEvent& event) {
    Held held(m_lock);
    if (!IsSysxKind(m_msgType))
        return 0;
    const std::uint8_t* d = event.GetSysxData();
    const std::uint32_t n = event.GetSysxLength();
    const std::uint32_t p = m_prefix.length;
    const std::uint32_t width = m_msgType == MSG_SYSX7 ? 1 : 2;
    // The length must be exactly prefix, value and suffix together; this also keeps the reads at p
    // and p + 1 within the message.
    if (!d || n != p + width + m_suffix.length || (p && std::memcmp(d, m_prefix.bytes, p) != 0))
        return 0;
    // A suspended connection still claims its message, so that no other connection receives it
    // instead.
    if (m_suspended)
        return 1;
    // Data bytes 1 and 2 read as 1 * 128 + 2 = 130 with the high byte first, and as 2 * 128 + 1 =
    // 257 with the low byte first.
    double value;
    if (m_msgType == MSG_SYSX7)
        value = d[p] / 127.0;
    else if (m_msgType == MSG_SYSX14_MSB)
        value = (d[p] * 128 + d[p + 1]) / 16383.0;
    else
        value = (d[p + 1] * 128 + d[p]) / 16383.0;
    return Deliver(Clamp01(ApplyInverseCurve(value))) ? 1 : 0;
}

// The manager calls this for whatever is in the note table, which holds both note types; the
// toggle type leaves at the check because it changes on presses.
void CMidiInConnection::OnNoteOff(std::uint8_t note, std::uint8_t channel) {
    Held held(m_lock);
    if (m_msgType != MSG_NOTE || m_suspended || note != m_note || channel != m_channel)
        return;
    ComPtr<IParamConnectionGroup> group;
    // The last value drops to 0 even without a group, unlike in Deliver.
    SetLastValue(0.0);
    if (GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
        group->Notify(kOutsideSource, 0.0, FALSE);
}

// Appends this class's fields to the base record. Load reads them in the same order, so a change
// here needs the same change there. A table is its count followed by pairs of a 16-bit key and the
// float's bits.
HRESULT CMidiInConnection::Save(CFile* file) {
    const HRESULT hr = CBaseMidiConnection::Save(file);
    if (FAILED(hr))
        return hr;
    // The record is built in memory first, so running out of memory here leaves none of this part
    // in the file.
    midi_record::RecordWriter w;
    try {
        w.U32(static_cast<std::uint32_t>(m_registered));
        w.U32(m_mode);
        w.U32(static_cast<std::uint32_t>(m_allChannels));
        w.U32(m_reservedWord);
        w.F64(m_reservedValue);
        for (CDict<std::uint16_t, float>* table : {&m_steps, &m_scale}) {
            w.U32(static_cast<std::uint32_t>(table->GetCount()));
            for (int i = 0; i < table->GetCount(); ++i) {
                w.U16(table->GetKeyAt(i));
                const float f = table->GetAt(i);
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                w.U32(bits);
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT written =
        file->Write(w.Data().data(), static_cast<std::uint32_t>(w.Data().size()));
    return FAILED(written) ? written : hr;
}

// Reads the base record, then the fields Save appended. On failure the fields and tables keep what
// was read so far, and *result, if given, gets the code. Use it on an unregistered connection:
// m_registered is cleared without touching the manager's tables.
HRESULT CMidiInConnection::Load(CFile* file, std::int32_t reserved, std::int32_t* result) {
    const HRESULT hr = CBaseMidiConnection::Load(file, reserved, result);
    if (FAILED(hr))
        return hr;
    std::int32_t tail = 0;
    midi_record::RecordReader r(file, &tail);
    r.U32();  // the registered flag is the manager's business
    m_registered = 0;
    // The mode is not checked here; ModeValue ignores messages for one it does not know.
    m_mode = r.U32();
    m_allChannels = static_cast<BOOL>(r.U32());
    m_reservedWord = r.U32();
    m_reservedValue = r.F64();
    for (CDict<std::uint16_t, float>* table : {&m_steps, &m_scale}) {
        table->RemoveAll();
        const std::uint32_t count = r.U32();
        // Six bytes a pair: a count beyond what is left is damage, not data.
        if (tail || !r.Fits(std::uint64_t{count} * 6)) {
            tail = midi_record::kShortRead;
            break;
        }
        // A key that occurs twice counts as damage, like a short read, and ends the loop.
        for (std::uint32_t i = 0; i < count && !tail; ++i) {
            const std::uint16_t key = r.U16();
            const std::uint32_t bits = r.U32();
            float f;
            std::memcpy(&f, &bits, 4);
            if (tail || table->Contains(key) || !table->Add(key, f))
                tail = midi_record::kShortRead;
        }
    }
    if (tail) {
        if (result)
            *result = tail;
        return E_FAIL;
    }
    return hr;
}

// Hands the caller a connection that is not yet registered; Register enters it in the tables. With
// a manager, input observation must be running first, and if that fails the connection is released
// again.
HRESULT CreateMidiInConnection(CMidiInConnection** out, IUnknown* document, IUnknown* outer,
                               CMidiInConnectionMgr* manager) {
    CMidiInConnection* conn = nullptr;
    HRESULT hr = NewParamConnection(&conn, document, outer);
    if (out)
        *out = nullptr;
    if (FAILED(hr))
        return hr;
    conn->m_registered = 0;
    conn->m_mode = CMidiInConnection::MODE_ABSOLUTE;
    conn->m_allChannels = 0;
    conn->m_mgr = manager;
    if (manager && FAILED(hr = manager->EnsureObserving())) {
        conn->Release();
        return hr;
    }
    *out = conn;
    return S_OK;
}

// ================================================================ manager

CMidiInConnectionMgr::CMidiInConnectionMgr() = default;

// Detaching comes first, so that the manager is off the input monitor's list before its tables are
// emptied.
CMidiInConnectionMgr::~CMidiInConnectionMgr() {
    StopObserving();
    RemoveAll();
}

// Returns 1 when attached, including when it already was, and 0 when the monitor refused. It takes
// no lock; EnsureObserving calls it with the lock held.
int CMidiInConnectionMgr::StartObserving() {
    if (m_attached)
        return 1;
    if (!CMidiInputMonitor::AddObserver(this))
        return 0;
    m_attached = 1;
    return 1;
}

int CMidiInConnectionMgr::StopObserving() {
    if (!m_attached)
        return 1;
    CMidiInputMonitor::RemoveObserver(this);
    m_attached = 0;
    return 1;
}

// The flag is set after success, so a failed attempt is repeated when the next connection is
// created.
HRESULT CMidiInConnectionMgr::EnsureObserving() {
    Held held(m_lock);
    if (m_observingWanted)
        return S_OK;
    if (!StartObserving())
        return E_FAIL;
    m_observingWanted = 1;
    return S_OK;
}

// Derives table, key, filter group and channel from the connection's current fields. OnEvent and
// DispatchSysx build their lookup keys the same way, so the two sides must change together.
// Controller 7 falls in group 7 / 4 = 1 of 32.
HRESULT CMidiInConnectionMgr::BindingOf(CMidiInConnection* c, Binding* out) {
    // A channel from a damaged record must not spill into the duplicate index.
    const std::int32_t channel = c->m_channel & 0x0F;
    const std::uint32_t chanKey = static_cast<std::uint32_t>(channel) << 16;
    switch (c->m_msgType) {
        case CBaseMidiConnection::MSG_CONTROLLER:
            *out = {TABLE_CONTROLLER, chanKey | c->m_controller, (c->m_controller / 4) & 31,
                    channel};
            return S_OK;
        case CBaseMidiConnection::MSG_NRPN:
            *out = {TABLE_NRPN, chanKey | c->m_nrpn, (c->m_nrpn / 512) & 31, channel};
            return S_OK;
        case CBaseMidiConnection::MSG_RPN:
            *out = {TABLE_RPN, chanKey | c->m_rpn, (c->m_rpn / 512) & 31, channel};
            return S_OK;
        case CBaseMidiConnection::MSG_NOTE_TOGGLE:
        case CBaseMidiConnection::MSG_NOTE:
            *out = {TABLE_NOTE, chanKey | c->m_note, (c->m_note / 4) & 31, channel};
            return S_OK;
        // The channel alone is the key, unshifted. Group -1 means that this table is not filtered
        // by group.
        case CBaseMidiConnection::MSG_WHEEL:
            *out = {TABLE_WHEEL, static_cast<std::uint32_t>(channel), -1, channel};
            return S_OK;
        case CBaseMidiConnection::MSG_CHANPRESSURE:
            *out = {TABLE_PRESSURE, static_cast<std::uint32_t>(channel), -1, channel};
            return S_OK;
        case CBaseMidiConnection::MSG_SYSX7:
        case CBaseMidiConnection::MSG_SYSX14_MSB:
        case CBaseMidiConnection::MSG_SYSX14_LSB: {
            const std::uint8_t* d = c->m_prefix.bytes;
            const std::uint32_t n = c->m_prefix.length;
            if (n < 2 || !d)
                return E_INVALIDARG;
            // Prefixes of 2 to 6 bytes are keyed by their second byte, longer ones by a hash of
            // their first 7, 8 or 9 bytes. Channel -1 keeps them out of the channel counts.
            Binding b{};
            if (n >= 9)
                b = {TABLE_SYSX9, SysxHash(d, 9), 0, -1};
            else if (n == 8)
                b = {TABLE_SYSX8, SysxHash(d, 8), 0, -1};
            else if (n == 7)
                b = {TABLE_SYSX7, SysxHash(d, 7), 0, -1};
            else
                b = {TABLE_SYSX_SHORT, d[1], 0, -1};
            // Folds the key into 32 groups, so one bit can stand for several keys: 0x41 and 0xC1
            // both give group 16.
            b.group = static_cast<std::int32_t>((b.key / 4) % 32);
            *out = b;
            return S_OK;
        }
        default:
            return E_NOTIMPL;
    }
}

// Keeps use counts and masks in step: a bit is set while its count is not zero. An entry must be
// counted out with the binding it was counted in with, or Passes would turn away live entries.
void CMidiInConnectionMgr::Count(const Binding& b, int delta) {
    Summary& s = m_summaries[b.table];
    if (b.group >= 0) {
        s.groupCount[b.group] += delta;
        if (s.groupCount[b.group])
            s.groupMask |= 1u << b.group;
        else
            s.groupMask &= ~(1u << b.group);
    }
    if (b.channel >= 0) {
        s.channelCount[b.channel] = static_cast<std::uint16_t>(s.channelCount[b.channel] + delta);
        if (s.channelCount[b.channel])
            s.channelMask = static_cast<std::uint16_t>(s.channelMask | 1u << b.channel);
        else
            s.channelMask = static_cast<std::uint16_t>(s.channelMask & ~(1u << b.channel));
    }
}

// A cheap test before the lookup. False rules a match out, true does not promise one: controller 7
// on channel 0 and controller 20 on channel 3 together also let controller 7 on channel 3 through.
bool CMidiInConnectionMgr::Passes(Table table, std::int32_t group, std::int32_t channel) const {
    const Summary& s = m_summaries[table];
    return (group < 0 || (s.groupMask >> group & 1)) &&
           (channel < 0 || (s.channelMask >> channel & 1));
}

// Stores the connection at the first free duplicate index of its binding. E_FAIL means it is
// already there, E_OUTOFMEMORY also that all 256 indices are taken.
HRESULT CMidiInConnectionMgr::Insert(CMidiInConnection* connection) {
    Binding b{};
    const HRESULT hr = BindingOf(connection, &b);
    if (FAILED(hr))
        return hr;
    CDict<std::uint32_t, CMidiInConnection*>& table = m_tables[b.table];
    for (std::int32_t index = 0; index < kDuplicates; ++index) {
        CMidiInConnection* there = nullptr;
        if (table.Lookup(KeyAt(b.key, index), &there)) {
            if (there == connection)
                return E_FAIL;
            continue;
        }
        if (!table.Add(KeyAt(b.key, index), connection))
            return E_OUTOFMEMORY;
        // Counts entries above index 0 in the whole table; while there are none, ForEach stops
        // after one lookup.
        if (index > 0)
            ++m_duplicates[b.table];
        // Reference and counts follow the successful Add, so a failed one leaves nothing to undo.
        // The table owns one reference per entry.
        connection->AddRef();
        Count(b, +1);
        return S_OK;
    }
    return E_OUTOFMEMORY;
}

// Recomputes the key to find the entry, so the fields BindingOf reads must be as they were at
// Insert.
HRESULT CMidiInConnectionMgr::RemoveEntry(CMidiInConnection* connection) {
    Binding b{};
    const HRESULT hr = BindingOf(connection, &b);
    if (FAILED(hr))
        return hr;
    CDict<std::uint32_t, CMidiInConnection*>& table = m_tables[b.table];
    for (std::int32_t index = 0; index < kDuplicates; ++index) {
        CMidiInConnection* there = nullptr;
        // The indices have no gaps, so the first missing one ends the search.
        if (!table.Lookup(KeyAt(b.key, index), &there))
            return E_FAIL;
        if (there != connection)
            continue;
        table.RemoveKey(KeyAt(b.key, index));
        // The later duplicates move down so that the indices stay contiguous.
        std::int32_t last = index;
        // With A, B and C at 0, 1 and 2, removing A moves B to 0 and C to 1, and `last` ends at 2,
        // the index that became free.
        for (std::int32_t next = index + 1; next < kDuplicates; ++next) {
            CMidiInConnection* moved = nullptr;
            if (!table.Lookup(KeyAt(b.key, next), &moved))
                break;
            table.RemoveKey(KeyAt(b.key, next));
            table.Add(KeyAt(b.key, next - 1), moved);
            last = next;
        }
        if (last > 0)
            --m_duplicates[b.table];
        Count(b, -1);
        // Comes last because it may destroy the connection.
        connection->Release();
        return S_OK;
    }
    return E_FAIL;
}

// Makes one entry, or sixteen with a reference each when the connection listens on all channels.
// m_registered is set once they are all in.
HRESULT CMidiInConnectionMgr::AddConnection(CMidiInConnection* connection) {
    if (!connection)
        return E_POINTER;
    Held held(m_lock);
    HRESULT hr = S_OK;
    if (connection->m_allChannels && !CMidiInConnection::IsSysxKind(connection->m_msgType)) {
        for (std::uint16_t channel = 0; channel < 16; ++channel) {
            // BindingOf reads the channel from the connection, so it is set before each Insert.
            // Naming the base setter keeps the override's Rekey out.
            connection->CBaseMidiConnection::SetChannel(channel);
            hr = Insert(connection);
            if (hr == E_NOTIMPL)
                return hr;
            if (FAILED(hr))
                return E_OUTOFMEMORY;
        }
    } else {
        hr = Insert(connection);
        if (FAILED(hr))
            return hr;
    }
    connection->m_registered = 1;
    return hr;
}

// Undoes AddConnection. The message type and m_allChannels must be as they were then, since they
// decide between one entry and sixteen. On failure the connection counts as registered again.
HRESULT CMidiInConnectionMgr::RemoveConnection(CMidiInConnection* connection) {
    if (!connection)
        return E_POINTER;
    Held held(m_lock);
    connection->m_registered = 0;
    if (connection->m_allChannels && !CMidiInConnection::IsSysxKind(connection->m_msgType)) {
        for (std::uint16_t channel = 0; channel < 16; ++channel) {
            connection->CBaseMidiConnection::SetChannel(channel);
            if (FAILED(RemoveEntry(connection))) {
                connection->m_registered = 1;
                return E_FAIL;
            }
        }
        return S_OK;
    }
    const HRESULT hr = RemoveEntry(connection);
    if (FAILED(hr))
        connection->m_registered = 1;
    return hr;
}

void CMidiInConnectionMgr::RemoveAll() {
    Held held(m_lock);
    for (int t = 0; t < TABLE_COUNT; ++t) {
        CDict<std::uint32_t, CMidiInConnection*>& table = m_tables[t];
        for (int i = 0; i < table.GetCount(); ++i) {
            CMidiInConnection* c = table.GetAt(i);
            // With the flag cleared, an Unregister call made while the group lets go returns at
            // once and leaves the table being walked alone.
            c->m_registered = 0;
            ComPtr<IParamConnectionGroup> group;
            if (c->GetConnectionGroup(group.GetAddressOf()) == S_OK && group) {
                // A failing unadvise still lets the connection go: it
                // outlives the manager and must not point into its tables.
                if (FAILED(group->Unadvise(c)))
                    c->SetConnectionGroup(nullptr);
            }
            c->Release();
        }
        table.RemoveAll();
        m_summaries[t] = Summary{};
        m_duplicates[t] = 0;
    }
}

// Counts entries, not connections: one that listens on all channels counts sixteen times.
std::int32_t CMidiInConnectionMgr::GetEntryCount(Table table) {
    Held held(m_lock);
    return m_tables[table].GetCount();
}

// `key` includes the duplicate index in its top byte. No reference is added, so the pointer is
// good while the entry stays in the table.
CMidiInConnection* CMidiInConnectionMgr::GetEntry(Table table, std::uint32_t key) {
    Held held(m_lock);
    CMidiInConnection* c = nullptr;
    return m_tables[table].Lookup(key, &c) ? c : nullptr;
}

// Calls f for the connections under a key in index order until f returns false or an index is
// missing. It relies on RemoveEntry closing gaps; the lock must be held.
template <class F>
void CMidiInConnectionMgr::ForEach(Table table, std::uint32_t key24, F f) {
    for (std::int32_t index = 0; index < kDuplicates; ++index) {
        CMidiInConnection* c = nullptr;
        if (!m_tables[table].Lookup(KeyAt(key24, index), &c))
            return;
        // Without duplicates anywhere in the table, index 0 is the only one.
        if (!f(c) || m_duplicates[table] == 0)
            return;
    }
}

// Handles releases itself, both note-off and note-on with velocity 0, then passes the message,
// release or not, to the base class.
void CMidiInConnectionMgr::OnShortMsg(std::uint32_t message, const MidiInputRecord* input) {
    const std::uint8_t status = message & 0xFF;
    const std::uint8_t note = (message >> 8) & 0x7F;
    const std::uint8_t velocity = (message >> 16) & 0x7F;
    if ((status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && velocity == 0)) {
        Held held(m_lock);
        const std::uint8_t channel = status & 0x0F;
        // Relaxed stores set no order between kind, channel and number; a reader that needs a
        // matching set has to hold the lock.
        m_learnedKind.store(CBaseMidiConnection::MSG_NOTE_TOGGLE, std::memory_order_relaxed);
        m_learnedChannel.store(channel, std::memory_order_relaxed);
        m_learnedNote.store(note, std::memory_order_relaxed);
        if (Passes(TABLE_NOTE, note / 4, channel)) {
            ForEach(TABLE_NOTE, static_cast<std::uint32_t>(channel) << 16 | note,
                    [&](CMidiInConnection* c) {
                        c->OnNoteOff(note, channel);
                        return true;
                    });
        }
    }
    // The hold above ended with its block, so this method does not keep the lock during the base
    // call.
    CEventObserver::OnShortMsg(message, input);
}

// Records type, channel and number for learning, whether or not a connection is bound to them,
// then dispatches.
void CMidiInConnectionMgr::OnEvent(const CEvent& event) {
    Held held(m_lock);
    const std::uint8_t kind = event.GetKind();
    const std::int32_t channel = event.GetChannel();
    const std::uint32_t chanKey = static_cast<std::uint32_t>(channel) << 16;
    auto all = [&](Table table, std::int32_t group, std::uint32_t key24) {
        if (!Passes(table, group, channel))
            return;
        ForEach(table, key24, [&](CMidiInConnection* c) {
            c->OnMidiEvent(event);
            return true;
        });
    };
    switch (kind) {
        case CEvent::SYSXDATA:
            // Learning does not consume the message; it is dispatched as well.
            if (m_sysxLearn)
                LearnSysx(event.GetSysxData(), event.GetSysxLength());
            DispatchSysx(event);
            return;
        case CEvent::RPN:
        case CEvent::NRPN: {
            int flag = 0;
            // Fourteen bits keep number / 512 within the groups 0 to 31; number 1000 falls in
            // group 1.
            const std::int32_t number = event.GetControlNumber() & 0x3FFF;
            event.GetControlValue(&flag);
            // Leaves before the stores below, so such an event is neither learned nor dispatched.
            if (kind == CEvent::NRPN && flag)
                return;
            const bool rpn = kind == CEvent::RPN;
            m_learnedKind.store(rpn ? CBaseMidiConnection::MSG_RPN : CBaseMidiConnection::MSG_NRPN,
                                std::memory_order_relaxed);
            m_learnedChannel.store(channel, std::memory_order_relaxed);
            (rpn ? m_learnedRpn : m_learnedNrpn).store(number, std::memory_order_relaxed);
            all(rpn ? TABLE_RPN : TABLE_NRPN, number / 512,
                chanKey | static_cast<std::uint32_t>(number));
            return;
        }
        case CEvent::NOTE: {
            const std::uint32_t note = event.GetKey() & 0x7F;
            m_learnedKind.store(CBaseMidiConnection::MSG_NOTE_TOGGLE, std::memory_order_relaxed);
            m_learnedChannel.store(channel, std::memory_order_relaxed);
            m_learnedNote.store(static_cast<std::int32_t>(note), std::memory_order_relaxed);
            all(TABLE_NOTE, static_cast<std::int32_t>(note / 4), chanKey | note);
            return;
        }
        case CEvent::CONTROL: {
            const std::uint32_t number =
                static_cast<std::uint32_t>(event.GetControlNumber()) & 0x7F;
            m_learnedKind.store(CBaseMidiConnection::MSG_CONTROLLER, std::memory_order_relaxed);
            m_learnedChannel.store(channel, std::memory_order_relaxed);
            m_learnedController.store(static_cast<std::int32_t>(number), std::memory_order_relaxed);
            all(TABLE_CONTROLLER, static_cast<std::int32_t>(number / 4), chanKey | number);
            return;
        }
        case CEvent::CHANAFT:
            m_learnedKind.store(CBaseMidiConnection::MSG_CHANPRESSURE, std::memory_order_relaxed);
            m_learnedChannel.store(channel, std::memory_order_relaxed);
            all(TABLE_PRESSURE, -1, static_cast<std::uint32_t>(channel));
            return;
        case CEvent::WHEEL:
            m_learnedKind.store(CBaseMidiConnection::MSG_WHEEL, std::memory_order_relaxed);
            m_learnedChannel.store(channel, std::memory_order_relaxed);
            all(TABLE_WHEEL, -1, static_cast<std::uint32_t>(channel));
            return;
        default:
            return;
    }
}

// Tries the longest hashed prefix first, so a more specific binding wins over a short one, and
// stops at the first connection that claims the message. The length tests leave at least two bytes
// after the hashed ones.
void CMidiInConnectionMgr::DispatchSysx(const CEvent& event) {
    const std::uint8_t* d = event.GetSysxData();
    const std::uint32_t n = event.GetSysxLength();
    if (!d || n < 2)
        return;
    bool taken = false;
    auto tryTable = [&](Table table, std::uint32_t key) {
        if (taken || !(m_summaries[table].groupMask >> ((key / 4) % 32) & 1))
            return;
        ForEach(table, key, [&](CMidiInConnection* c) {
            taken = c->OnSysxEvent(event) == 1;
            return !taken;
        });
    };
    if (n > 10)
        tryTable(TABLE_SYSX9, SysxHash(d, 9));
    if (n > 9)
        tryTable(TABLE_SYSX8, SysxHash(d, 8));
    if (n > 8)
        tryTable(TABLE_SYSX7, SysxHash(d, 7));
    tryTable(TABLE_SYSX_SHORT, d[1]);
}

// Works out a binding from successive messages. State 0 compares two of equal length to find the
// bytes that change, state 2 uses a third to find the byte order, and states 1, 3 and 4 publish
// the type when one more message arrives.
void CMidiInConnectionMgr::LearnSysx(const std::uint8_t* data, std::uint32_t n) {
    if (!data)
        return;
    const std::vector<std::uint8_t>& latest = m_latest.bytes;
    const std::vector<std::uint8_t>& earlier = m_earlier.bytes;
    switch (m_sysxLearnState.load()) {
        case 0: {
            if (n == 0 || latest.size() != n)
                break;
            // Finds the first difference. After 1 2 5 9, the message 1 2 6 9 gives p = 2, the
            // prefix 1 2 and, since the rest agrees, a one-byte value and the suffix 9.
            std::uint32_t p = 0;
            while (p < n && data[p] == latest[p])
                ++p;
            if (p == n)
                break;  // the same message twice teaches nothing
            SetLearnedSysxPrefix(data, p);
            if (std::equal(data + p + 1, data + n, latest.begin() + p + 1)) {
                SetLearnedSysxSuffix(data + p + 1, n - p - 1);
                m_sysxLearnState = 1;
            } else if (p + 2 <= n && std::equal(data + p + 2, data + n, latest.begin() + p + 2)) {
                // Two neighbouring bytes changed, but their order is still open.
                SetLearnedSysxSuffix(data + p + 2, n - p - 2);
                m_sysxLearnState = 2;
            }
            break;
        }
        case 1:
            m_learnedKind.store(CBaseMidiConnection::MSG_SYSX7, std::memory_order_relaxed);
            break;
        case 2: {
            // Two bytes at p of all three messages; one too short teaches nothing.
            const std::size_t p = m_prefix.bytes.size();
            if (n < p + 2 || latest.size() < p + 2 || earlier.size() < p + 2)
                break;
            const int a = data[p], b = data[p + 1], c = latest[p], d = latest[p + 1];
            const int e = earlier[p], f = earlier[p + 1];
            auto monotonic = [](int x, int y, int z) {
                return (x < y && y < z) || (x > y && y > z);
            };
            // The right byte order is taken to be the one in which the three values steadily rise
            // or fall. The pairs 0 127, 1 0 and 1 1 read high byte first as 127, 128, 129, which
            // settles it. A repeated value settles nothing, and state 2 waits.
            if (monotonic(a * 128 + b, c * 128 + d, e * 128 + f))
                m_sysxLearnState = 3;
            else if (monotonic(b * 128 + a, d * 128 + c, f * 128 + e))
                m_sysxLearnState = 4;
            break;
        }
        case 3:
            m_learnedKind.store(CBaseMidiConnection::MSG_SYSX14_MSB, std::memory_order_relaxed);
            break;
        case 4:
            m_learnedKind.store(CBaseMidiConnection::MSG_SYSX14_LSB, std::memory_order_relaxed);
            break;
        default:
            break;
    }
    // The old latest message is saved before it is overwritten, since state 2 needs the last two
    // besides the new one.
    if (!m_latest.bytes.empty())
        SetEarlierSysx(m_latest.bytes.data(), static_cast<std::uint32_t>(m_latest.bytes.size()));
    SetLatestSysx(data, n);
}

// Copies before swapping, so `bytes` may point into the block itself. When memory runs out the
// block ends up empty rather than keeping its old content.
HRESULT CMidiInConnectionMgr::SetBlock(Block& block, const std::uint8_t* bytes,
                                       std::uint32_t length) {
    Held held(m_lock);
    try {
        std::vector<std::uint8_t> copy(bytes, bytes + length);
        block.bytes.swap(copy);
    } catch (const std::bad_alloc&) {
        block.bytes.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CMidiInConnectionMgr::SetLearnedSysxPrefix(const std::uint8_t* bytes,
                                                   std::uint32_t length) {
    return SetBlock(m_prefix, bytes, length);
}
HRESULT CMidiInConnectionMgr::SetLearnedSysxSuffix(const std::uint8_t* bytes,
                                                   std::uint32_t length) {
    return SetBlock(m_suffix, bytes, length);
}
HRESULT CMidiInConnectionMgr::SetLatestSysx(const std::uint8_t* bytes, std::uint32_t length) {
    return SetBlock(m_latest, bytes, length);
}
HRESULT CMidiInConnectionMgr::SetEarlierSysx(const std::uint8_t* bytes, std::uint32_t length) {
    return SetBlock(m_earlier, bytes, length);
}

// Returns a copy made under the lock, so the caller can use it while learning goes on.
std::vector<std::uint8_t> CMidiInConnectionMgr::GetLearnedSysxPrefix() {
    Held held(m_lock);
    return m_prefix.bytes;
}

std::vector<std::uint8_t> CMidiInConnectionMgr::GetLearnedSysxSuffix() {
    Held held(m_lock);
    return m_suffix.bytes;
}
