/*
 * Turns a normalized parameter value into the MIDI event the connection is bound to, and keeps
 * that binding: its setters, its derivation from the parameter's attributes, and its record on
 * file. In BuildEventOn a value passes through the response curve, is scaled to 7 and 14 bits, and
 * goes into a fresh event that replaces the caller's only once it is complete. The prefix and
 * suffix blocks are owned here as task memory and are read and swapped under m_lock; the other
 * fields are plain. Save and Load must agree field by field, since the record carries no tags to
 * resynchronize on.
 */
#include "midi/connections/base_midi_connection.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "midi/connections/param_info.h"
#include "midi/connections/record_io.h"
#include "model/events/event.h"
#include "platform/com/task_mem.h"

namespace {

using midi_record::RecordReader;
using midi_record::RecordWriter;
using platform::com::guidOf;

// The parameter types BindFromParameterAttributes knows how to turn into a message kind. They are
// compared with what GetParameterAttributes returns, so changing one would stop existing
// parameters from binding.
constexpr GUID kParamMidiController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kParamPitchWheel = guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54");
constexpr GUID kParamRpn = guidOf("B7BDD95C-001C-11D4-8544-009027DC745A");
constexpr GUID kParamNrpn = guidOf("B7BDD95D-001C-11D4-8544-009027DC745A");
constexpr GUID kParamChannelPressure = guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F");
// Parameter types whose connections stand for every parameter of their kind.
constexpr GUID kParamAnyNumber[] = {
    guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"),
    guidOf("B7BDD950-001C-11D4-8544-009027DC745A"),
    guidOf("B7BDD951-001C-11D4-8544-009027DC745A"),
};

// The fader taper: a narrow band round unity gain is stretched over 0.77 to
// 0.83 of the MIDI range, so that a controller can hit unity exactly.
constexpr double kTaperBandLow = 0.79487;
constexpr double kTaperBandHigh = 0.79567;

// The value scaled to `top` (127 or 16383), rounded half up. The scaling is
// done on a value held to 0..1 in floating point first: a curve may give
// -inf or NaN (the decibel curve at 0), which no integer can hold.
std::int32_t Scaled(double mapped, std::int32_t top) {
    // Written as a negated test so that NaN, for which each comparison is false, also ends up as 0
    // instead of reaching the integer cast.
    if (!(mapped > 0.0))
        return 0;
    if (mapped > 1.0)
        mapped = 1.0;
    // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 64.0, hence 64, for a top
    // of 127, and 8192.0, hence 8192, for a top of 16383.
    return static_cast<std::int32_t>(mapped * top + 0.5);
}

}  // namespace

CBaseMidiConnection::~CBaseMidiConnection() {
    FreeBlock(m_prefix);
    FreeBlock(m_suffix);
}

// Resetting the whole block clears the pointer together with the length, so freeing it again is
// harmless and no reader finds a length without bytes.
void CBaseMidiConnection::FreeBlock(Block& block) {
    CoTaskMemFree(block.bytes);
    block = Block{};
}

// Installs a private copy of the bytes; null bytes with a length give a zero-filled block, and a
// length of 0 just empties it. The old block goes first, so the source must not point into the
// block being replaced, and pointers handed out earlier by the getters end here.
HRESULT CBaseMidiConnection::ReplaceBlock(Block& block, const std::uint8_t* bytes,
                                          std::uint32_t length) {
    Held held(m_lock);
    FreeBlock(block);
    if (length == 0)
        return S_OK;
    auto* copy = static_cast<std::uint8_t*>(CoTaskMemAlloc(length));
    if (!copy)
        return E_OUTOFMEMORY;
    if (bytes)
        std::memcpy(copy, bytes, length);
    else
        std::memset(copy, 0, length);
    // Pointer and length are set together, still under the lock, so a reader holding it sees
    // either the empty block or the complete new one.
    block.bytes = copy;
    block.length = length;
    return S_OK;
}

// Goes through the setters, so each block gets its own copy of the local zero byte. When the
// prefix fails the suffix is not touched.
HRESULT CBaseMidiConnection::Initialize() {
    const std::uint8_t zero = 0;
    HRESULT hr = SetMessagePrefix(&zero, 1);
    if (FAILED(hr))
        return hr;
    return SetMessageSuffix(&zero, 1);
}

HRESULT CBaseMidiConnection::SetMessageType(eMsgType kind) {
    m_msgType = kind;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetControllerNumber(std::uint16_t number) {
    m_controller = number;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetNoteNumber(std::uint16_t number) {
    m_note = number;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetNrpnNumber(std::uint16_t number) {
    m_nrpn = number;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetRpnNumber(std::uint16_t number) {
    m_rpn = number;
    return S_OK;
}

// Stores the channel unchecked; BuildEventOn decides what a number above 15 means when an event is
// made.
HRESULT CBaseMidiConnection::SetChannel(std::uint16_t channel) {
    m_channel = channel;
    return S_OK;
}

std::uint16_t CBaseMidiConnection::GetChannel() {
    return m_channel;
}

HRESULT CBaseMidiConnection::SetPort(std::uint16_t port) {
    m_port = port;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetMessagePrefix(const std::uint8_t* bytes, std::uint32_t length) {
    return ReplaceBlock(m_prefix, bytes, length);
}

HRESULT CBaseMidiConnection::SetMessageSuffix(const std::uint8_t* bytes, std::uint32_t length) {
    return ReplaceBlock(m_suffix, bytes, length);
}

// The lock makes pointer and length match each other, but it is released on return. A caller that
// reads the bytes must keep the block from being replaced meanwhile.
void CBaseMidiConnection::GetMessagePrefix(const std::uint8_t** bytes, std::uint32_t* length) {
    Held held(m_lock);
    *bytes = m_prefix.bytes;
    *length = m_prefix.length;
}

void CBaseMidiConnection::GetMessageSuffix(const std::uint8_t** bytes, std::uint32_t* length) {
    Held held(m_lock);
    *bytes = m_suffix.bytes;
    *length = m_suffix.length;
}

double CBaseMidiConnection::GetLastValue() {
    return m_lastValue;
}

HRESULT CBaseMidiConnection::SetLastValue(double value) {
    m_lastValue = value;
    return S_OK;
}

BOOL CBaseMidiConnection::IsRemote() {
    return m_remote;
}

BOOL CBaseMidiConnection::SetRemote(BOOL remote) {
    m_remote = remote;
    return remote;
}

double CBaseMidiConnection::ApplyResponseCurve(double value) const {
    switch (m_curve) {
        case CURVE_DECIBEL: {
            const double lo = m_minLevel, hi = m_maxLevel;
            // Maps minLevel..maxLevel decibels onto 0..1. With the default -96 and 0, a value of
            // 0.1 is -20 dB, giving (-20 + 96) / 96 = 0.792, which BuildEventOn then scales to the
            // 7-bit value 101.
            const double mapped = (20.0 * std::log10(value) - (lo - hi)) / (hi - lo);
            // Silence (or anything below it) is the bottom of the range.
            if (!(mapped > 0.0))
                return 0.0;
            return mapped > 1.0 ? 1.0 : mapped;
        }
        case CURVE_LINEAR:
            // Passed on without clamping: BuildEventOn hands this number out through `mapped` as
            // it is, and only Scaled holds it to 0..1.
            return value;
        case CURVE_FADER_TAPER:
            // The three pieces meet at their ends, so the taper has no jump. This one rises from 0
            // to 0.79487 * 0.96871 = 0.77.
            if (value < kTaperBandLow)
                return value * 0.9687118648332432;
            // The band is only 0.0008 wide, and a slope of 75 turns that into 0.06, taking the
            // result from 0.77 to 0.83.
            if (value < kTaperBandHigh)
                return (value - kTaperBandLow) * 74.99999999999778 + 0.77;
            // The rest covers 0.83 to 1: at a value of 1 it gives 0.20433 * 0.83199 + 0.83 = 1.0.
            return (value - kTaperBandHigh) * 0.831987471247492 + 0.83;
        default:
            // Load stores the curve number as it finds it, so an unknown one can arrive here; it
            // yields the bottom of the range.
            return 0.0;
    }
}

HRESULT CBaseMidiConnection::BuildEvent(double value, CEvent* event, double* mapped) {
    return BuildEventOn(m_channel, value, event, mapped);
}

// Each case fills a local event and assigns it to the caller's as its last step, which keeps the
// caller's event whole on failure. `mapped` is written before the kind is looked at, so it is set
// even when the answer is a failure other than E_POINTER.
HRESULT CBaseMidiConnection::BuildEventOn(std::int32_t channelWanted, double value, CEvent* event,
                                          double* mapped) {
    if (!event)
        return E_POINTER;
    const double curved = ApplyResponseCurve(value);
    if (mapped)
        *mapped = curved;
    // Both widths are worked out up front from the same curved value; the message kind picks the
    // one it has room for.
    const std::int32_t v7 = Scaled(curved, 127);
    const std::int32_t v14 = Scaled(curved, 16383);
    // A channel beyond the sixteen of a port (from a damaged record) is the
    // first channel; numbers keep the bits their message has room for.
    const std::uint8_t channel =
        channelWanted >= 0 && channelWanted <= 15 ? static_cast<std::uint8_t>(channelWanted) : 0;

    // The time is taken from the event before it is overwritten, and as a raw value, so it carries
    // over unconverted into the replacement.
    CXTime when(nullptr, std::int64_t{0});
    when.SetRawValue(event->GetTimeValue());
    switch (m_msgType) {
        case MSG_CONTROLLER:
        case MSG_NRPN:
        case MSG_RPN: {
            const std::uint8_t kind = m_msgType == MSG_CONTROLLER ? CEvent::CONTROL
                                      : m_msgType == MSG_NRPN     ? CEvent::NRPN
                                                                  : CEvent::RPN;
            // The channel is or-ed into the low four bits of the status byte, which is why it had
            // to be held to 0..15 first.
            CEvent built(static_cast<std::uint8_t>(kind | channel), when);
            if (kind == CEvent::CONTROL) {
                // Controller numbers have seven bits, so a stored 200 becomes 72. The registered
                // and non-registered numbers below keep fourteen.
                built.SetControlNumber(m_controller & 0x7F);
                built.SetControlValue(v7, 0);
            } else {
                built.SetControlNumber((kind == CEvent::NRPN ? m_nrpn : m_rpn) & 0x3FFF);
                built.SetControlValue(v14, 0);
            }
            *event = built;
            return S_OK;
        }
        case MSG_WHEEL: {
            CEvent built(static_cast<std::uint8_t>(CEvent::WHEEL | channel), when);
            built.SetWheelValue(v14);
            *event = built;
            return S_OK;
        }
        case MSG_NOTE: {
            CEvent built(static_cast<std::uint8_t>(CEvent::NOTE | channel), when);
            built.SetKey(static_cast<std::uint8_t>(m_note & 0x7F));
            built.SetVelocity(static_cast<std::uint8_t>(v7 & 0x7F));
            built.SetDuration(0);
            *event = built;
            return S_OK;
        }
        case MSG_CHANPRESSURE: {
            CEvent built(static_cast<std::uint8_t>(CEvent::CHANAFT | channel), when);
            built.SetPressure(static_cast<std::uint8_t>(v7));
            *event = built;
            return S_OK;
        }
        case MSG_SYSX7:
        case MSG_SYSX14_MSB:
        case MSG_SYSX14_LSB: {
            std::uint8_t value[2];
            std::uint32_t valueBytes = 1;
            if (m_msgType == MSG_SYSX7) {
                value[0] = static_cast<std::uint8_t>(v7);
            } else {
                // The 14-bit value is split into two 7-bit bytes because data bytes inside a
                // system-exclusive message must keep their top bit clear. For 8200 the halves are
                // 64 and 8: the MSB kind sends 64, 8 and the LSB kind sends 8, 64.
                const auto high = static_cast<std::uint8_t>(v14 >> 7 & 0x7F);
                const auto low = static_cast<std::uint8_t>(v14 & 0x7F);
                value[0] = m_msgType == MSG_SYSX14_MSB ? high : low;
                value[1] = m_msgType == MSG_SYSX14_MSB ? low : high;
                valueBytes = 2;
            }
            std::uint8_t message[CEvent::kMaxSysxLength];
            std::uint32_t length = 0;
            {
                // One hold covers the length check and both copies. Were it released between them,
                // a longer block could be swapped in and overrun the fixed buffer.
                Held held(m_lock);
                // Summed in 64 bits, since two 32-bit lengths could wrap round and pass the limit.
                const std::uint64_t total =
                    std::uint64_t{m_prefix.length} + valueBytes + m_suffix.length;
                // Cut short, the message would reach the device without its
                // end; it is not sent at all instead.
                if (total > CEvent::kMaxSysxLength)
                    return E_FAIL;
                // An empty block has a null pointer, which memcpy must not be given even for zero
                // bytes.
                if (m_prefix.length)
                    std::memcpy(message, m_prefix.bytes, m_prefix.length);
                length = m_prefix.length;
                std::memcpy(message + length, value, valueBytes);
                length += valueBytes;
                if (m_suffix.length)
                    std::memcpy(message + length, m_suffix.bytes, m_suffix.length);
                length += m_suffix.length;
            }
            CEvent built(CEvent::SYSXDATA, when);
            if (!built.SetSysxData(message, length))
                return E_OUTOFMEMORY;
            *event = built;
            return S_OK;
        }
        case MSG_NOTE_TOGGLE:
        default:
            return E_NOTIMPL;
    }
}

HRESULT CBaseMidiConnection::GetParamInfo(_MP_PARAMINFO* pInfo) {
    // The two note kinds are presented as switches and the rest as continuous values.
    const bool onOff = m_msgType == MSG_NOTE_TOGGLE || m_msgType == MSG_NOTE;
    return FillConnectionParamInfo(this, pInfo, onOff ? MPT_BOOL : MPT_FLOAT, onOff ? u'%' : u'#');
}

HRESULT CBaseMidiConnection::BindFromParameterAttributes() {
    GUID type = GUID_NULL;
    std::uint32_t number = 0;
    if (FAILED(GetParameterAttributes(&type, &number)))
        return E_UNEXPECTED;
    // The parameter number packs the channel into its top byte and the message number into the low
    // bits: 0x02000007 for a controller is controller 7 on channel 2. The cast keeps the low
    // sixteen bits.
    const auto low = static_cast<std::uint16_t>(number & 0xFFFFFF);
    if (type == kParamMidiController) {
        SetMessageType(MSG_CONTROLLER);
        SetControllerNumber(low);
    } else if (type == kParamPitchWheel) {
        SetMessageType(MSG_WHEEL);
    } else if (type == kParamRpn) {
        SetMessageType(MSG_RPN);
        SetRpnNumber(low);
    } else if (type == kParamNrpn) {
        SetMessageType(MSG_NRPN);
        SetNrpnNumber(low);
    } else if (type == kParamChannelPressure) {
        SetMessageType(MSG_CHANPRESSURE);
    }
    // Runs for an unrecognized type as well: the message kind and numbers then stay as they were
    // and only the channel changes.
    SetChannel(static_cast<std::uint16_t>(number >> 24));
    return S_OK;
}

// Builds the whole record in memory and writes it with a single call, so running out of memory
// while building leaves the file untouched. The order of the fields is the format; a change here
// needs the same change in Load.
HRESULT CBaseMidiConnection::Save(CFile* file) {
    if (!file)
        return E_POINTER;
    RecordWriter w;
    HRESULT neutralResult = S_OK;
    try {
        w.U32(static_cast<std::uint32_t>(m_msgType));
        w.U16(m_controller);
        w.U16(m_nrpn);
        w.U16(m_rpn);
        {
            // Both blocks are copied under one hold, so the record cannot pair an old prefix with
            // a new suffix.
            Held held(m_lock);
            w.Bytes(m_prefix.bytes, m_prefix.length);
            w.Bytes(m_suffix.bytes, m_suffix.length);
        }
        w.U16(m_channel);
        w.U16(m_port);
        w.U16(m_note);
        w.U32(static_cast<std::uint32_t>(m_suspended));
        w.F64(m_lastValue);
        w.U32(m_curve);
        w.I32(m_minLevel);
        w.I32(m_maxLevel);
        w.I32(m_toggleValue);
        w.F64(m_deadZone);

        LPWSTR name = nullptr;
        GetName(&name);
        w.Text(name);
        CoTaskMemFree(name);
        GUID type = GUID_NULL;
        GetConnectionType(&type);
        w.Guid(type);
        GUID containerId = GUID_NULL, containerGuid = GUID_NULL;
        INT containerNumber = 0;
        GetContainerAttributes(&containerId, &containerNumber, &containerGuid);
        // The connection holds the document's handle of its container; the
        // record keeps the container's number, which outlives the session.
        platform::com::ComPtr<IAutomationDoc> doc;
        // If the document or the container's number cannot be had, the value from
        // GetContainerAttributes is written unchanged; the save does not fail over it.
        if (containerNumber != kNoHandle && SUCCEEDED(Document(&doc)) && doc) {
            GUID kind = containerId;
            INT number = containerNumber;
            if (SUCCEEDED(doc->GetContainerNumber(&kind, containerNumber, &number)))
                containerNumber = number;
        }
        w.Guid(containerId);
        w.I32(containerNumber);
        w.Guid(containerGuid);
        GUID category = GUID_NULL, categoryClass = GUID_NULL;
        GetCategoryAttributes(&category, &categoryClass);
        w.Guid(category);
        w.Guid(categoryClass);
        GUID parameterType = GUID_NULL;
        std::uint32_t parameterNumber = 0;
        GetParameterAttributes(&parameterType, &parameterNumber);
        w.Guid(parameterType);
        w.U32(parameterNumber);
        w.U32(0);  // the parameter name is never stored
        double neutral = 0.0;
        neutralResult = GetNeutralValue(&neutral);
        w.F64(neutral);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = file->Write(w.Data().data(), static_cast<std::uint32_t>(w.Data().size()));
    // A write failure takes precedence. The neutral value's status is reported only after the
    // record, with whatever neutral value was there, has been written.
    return FAILED(hr) ? hr : neutralResult;
}

// Reads the fields in Save's order straight into the connection, then applies the attributes
// through the base setters. A failure part-way keeps the fields read up to then, so a connection
// that failed to load is not back in its former state.
HRESULT CBaseMidiConnection::Load(CFile* file, std::int32_t, std::int32_t* result) {
    if (!file)
        return E_POINTER;
    RecordReader r(file, result);
    // Values outside the enumeration are kept; BuildEventOn answers them with E_NOTIMPL.
    m_msgType = static_cast<eMsgType>(r.U32());
    m_controller = r.U16();
    m_nrpn = r.U16();
    m_rpn = r.U16();
    for (Block* block : {&m_prefix, &m_suffix}) {
        const std::uint32_t length = r.U32();
        // The length comes from the file, so it is compared with what the file still holds before
        // it is used as an allocation size.
        if (!r.Fits(length)) {
            r.Short();
            return E_FAIL;
        }
        std::uint8_t* fresh = nullptr;
        if (length) {
            fresh = static_cast<std::uint8_t*>(CoTaskMemAlloc(length));
            if (!fresh) {
                Held held(m_lock);
                FreeBlock(*block);
                return E_OUTOFMEMORY;
            }
            r.Raw(fresh, length);
        }
        // Only the swap is locked. The allocation and the file read come before it, so other
        // threads wanting the blocks do not wait on the disk.
        Held held(m_lock);
        FreeBlock(*block);
        block->bytes = fresh;
        block->length = length;
    }
    m_channel = r.U16();
    m_port = r.U16();
    m_note = r.U16();
    m_suspended = static_cast<BOOL>(r.U32());
    m_lastValue = r.F64();
    m_curve = r.U32();
    m_minLevel = r.I32();
    m_maxLevel = r.I32();
    m_toggleValue = r.I32();
    m_deadZone = r.F64();

    // Texts come as a count of UTF-16 units; the buffer keeps a terminator.
    auto readText = [&r](std::vector<WCHAR>* out) -> HRESULT {
        const std::uint32_t units = r.U32();
        // Widened to 64 bits before doubling, because a damaged count of 0x80000000 would
        // otherwise wrap to 0 and seem to fit.
        if (!r.Fits(std::uint64_t{units} * 2)) {
            r.Short();
            return E_FAIL;
        }
        try {
            out->assign(std::size_t{units} + 1, 0);
        } catch (const std::bad_alloc&) {
            return E_FAIL;
        }
        for (std::uint32_t i = 0; i < units; ++i)
            (*out)[i] = static_cast<WCHAR>(r.U16());
        return S_OK;
    };
    std::vector<WCHAR> name, parameterName;
    HRESULT hr = readText(&name);
    if (FAILED(hr))
        return hr;
    GUID type = r.Guid();
    GUID containerId = r.Guid();
    const std::int32_t containerNumber = r.I32();
    GUID containerGuid = r.Guid();
    GUID category = r.Guid();
    GUID categoryClass = r.Guid();
    GUID parameterType = r.Guid();
    std::uint32_t parameterNumber = r.U32();
    // The parameter name is read only to pass over it.
    if (FAILED(hr = readText(&parameterName)))
        return hr;
    const double neutral = r.F64();

    // Records of older versions name no category, and the "any" parameter
    // types were stored with the number of the parameter they were made for.
    if (category == GUID_NULL)
        category = CATEGORY_MIXER;
    for (const GUID& any : kParamAnyNumber) {
        // The number on file is replaced by the wildcard, so the connection matches each parameter
        // of that kind.
        if (parameterType == any)
            parameterNumber = kAnyParameter;
    }

    // The attribute setters run between Lock(TRUE) and Lock(FALSE). The chain stops at the first
    // setter that fails, yet the closing call is still reached, and its own result does not hide
    // the setter's.
    hr = Lock(TRUE);
    if (FAILED(hr))
        return hr;
    if (SUCCEEDED(hr = SetName(name.data())) && SUCCEEDED(hr = SetConnectionType(&type)) &&
        SUCCEEDED(hr = SetContainerAttributes(&containerId, containerNumber, &containerGuid)) &&
        SUCCEEDED(hr = SetCategoryAttributes(&category, &categoryClass)) &&
        SUCCEEDED(hr = SetParameterAttributes(&parameterType, parameterNumber)))
        hr = SetNeutralValue(neutral);
    Lock(FALSE);
    return hr;
}
