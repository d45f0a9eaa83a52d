// CBaseMidiConnection: what every connection between an automatable parameter
// and a MIDI message shares: the message it is bound to (kind, numbers,
// channel, port, the bytes around a system-exclusive value), the response
// curve between parameter value and MIDI value, the turning of a value into an
// event, the binding record it is saved in, and the binding that follows from
// the parameter's attributes. The engine notifications are the concrete
// classes' business.
//
// Threads: the prefix and suffix are read and replaced under the connection's
// lock, because the automation pump and the MIDI input thread read them while
// the user-interface thread edits. The plain field setters take no lock: a
// binding is set up before the connection is enabled or registered.
#pragma once

#include <cstdint>

#include "midi/connections/param_connection_factory.h"
#include "model/automation/param_connection.h"

class CEvent;
class CFile;

class CBaseMidiConnection : public CParamConnection<CBaseMidiConnection> {
public:
    enum eMsgType : std::int32_t {
        MSG_CONTROLLER = 0,
        MSG_NRPN = 1,
        MSG_RPN = 2,
        MSG_SYSX7 = 3,
        MSG_SYSX14_MSB = 4,
        MSG_SYSX14_LSB = 5,
        MSG_WHEEL = 6,
        MSG_NOTE_TOGGLE = 7,
        MSG_NOTE = 8,
        MSG_CHANPRESSURE = 9,
    };
    // The response curves between a parameter value and a MIDI value.
    enum eResponseCurve : std::uint32_t {
        CURVE_DECIBEL = 0,
        CURVE_LINEAR = 1,
        CURVE_FADER_TAPER = 2,
    };
    // The file result a short or damaged record leaves for the loader.
    static constexpr std::int32_t kReadError = 4;

    // E_INVALIDARG for a null record; else the parameter's range (0..1),
    // type, unit and neutral value, the name as label (cut to fit), and the
    // status of reading the name.
    HRESULT GetParamInfo(_MP_PARAMINFO* pInfo) override;

    // A one-byte zero prefix and suffix; E_OUTOFMEMORY when either fails.
    HRESULT Initialize() override;
    ~CBaseMidiConnection() override;

    virtual HRESULT SetMessageType(eMsgType kind);
    virtual HRESULT SetControllerNumber(std::uint16_t number);
    virtual HRESULT SetNoteNumber(std::uint16_t number);
    virtual HRESULT SetNrpnNumber(std::uint16_t number);
    virtual HRESULT SetRpnNumber(std::uint16_t number);
    virtual HRESULT SetChannel(std::uint16_t channel);
    virtual std::uint16_t GetChannel();
    virtual HRESULT SetPort(std::uint16_t port);
    // Replace the block with a copy of `length` bytes. On E_OUTOFMEMORY the
    // block is left empty.
    virtual HRESULT SetMessagePrefix(const std::uint8_t* bytes, std::uint32_t length);
    virtual HRESULT SetMessageSuffix(const std::uint8_t* bytes, std::uint32_t length);
    virtual double GetLastValue();
    virtual HRESULT SetLastValue(double value);
    // Writes the binding record; the first write failure, else the status of
    // reading the neutral value.
    virtual HRESULT Save(CFile* file);
    // Reads the binding record and gives the connection its attributes.
    // A short read sets *result to kReadError and reading goes on; a block
    // or name longer than what is left in the file sets it too and fails
    // (E_FAIL) before anything is allocated.
    virtual HRESULT Load(CFile* file, std::int32_t reserved, std::int32_t* result);
    // Kind, number and channel from the parameter type and number.
    // E_UNEXPECTED when the attributes cannot be read.
    virtual HRESULT BindFromParameterAttributes();
    virtual BOOL IsRemote();
    virtual BOOL SetRemote(BOOL remote);

    // The block stays the connection's; the pointer is good until the block
    // is replaced.
    void GetMessagePrefix(const std::uint8_t** bytes, std::uint32_t* length);
    void GetMessageSuffix(const std::uint8_t** bytes, std::uint32_t* length);

    // Turns a parameter value into the bound message, keeping the event's
    // time. `mapped` (may be null) receives the value after the response
    // curve. E_NOTIMPL for the note-toggle kind and unknown kinds, E_FAIL for
    // a system-exclusive message longer than an event can carry,
    // E_OUTOFMEMORY; the event is then unchanged.
    HRESULT BuildEvent(double value, CEvent* event, double* mapped);
    // The same on another channel (outside 0..15: channel 0).
    HRESULT BuildEventOn(std::int32_t channel, double value, CEvent* event, double* mapped);
    double ApplyResponseCurve(double value) const;

    // The binding as fields, for the concrete classes and their owners.
    eMsgType GetMessageType() const { return m_msgType; }
    std::uint16_t GetControllerNumber() const { return m_controller; }
    std::uint16_t GetNrpnNumber() const { return m_nrpn; }
    std::uint16_t GetRpnNumber() const { return m_rpn; }
    std::uint16_t GetNoteNumber() const { return m_note; }
    std::uint16_t GetPort() const { return m_port; }
    BOOL IsSuspended() const { return m_suspended; }
    void SetSuspended(BOOL suspended) { m_suspended = suspended; }
    std::uint32_t GetResponseCurve() const { return m_curve; }
    void SetResponseCurve(std::uint32_t curve) { m_curve = curve; }
    void SetLevels(std::int32_t minimum, std::int32_t maximum) {
        m_minLevel = minimum;
        m_maxLevel = maximum;
    }

protected:
    // Made only through NewParamConnection by the concrete classes.
    CBaseMidiConnection() = default;
    template <class C>
    friend HRESULT NewParamConnection(C** out, IUnknown* document, IUnknown* outer);

    struct Block {
        std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
    };
    HRESULT ReplaceBlock(Block& block, const std::uint8_t* bytes, std::uint32_t length);
    static void FreeBlock(Block& block);

    eMsgType m_msgType = MSG_CONTROLLER;
    std::uint16_t m_controller = 0;
    Block m_prefix;
    Block m_suffix;
    std::uint16_t m_nrpn = 0;
    std::uint16_t m_rpn = 0;
    std::uint16_t m_note = 0;
    std::uint16_t m_channel = 0;
    std::uint16_t m_port = 0;
    BOOL m_suspended = 1;
    std::int32_t m_toggleValue = 0;
    std::int32_t m_minLevel = -96;
    std::int32_t m_maxLevel = 0;
    std::uint32_t m_curve = CURVE_LINEAR;
    double m_lastValue = 0.0;
    double m_deadZone = 0.0;
    BOOL m_remote = 0;
};
