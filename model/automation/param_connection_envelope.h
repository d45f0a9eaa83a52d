// CParamConnectionEnvelope: the parameter connection of one automation
// stream. The engine reads the stream's envelope through it during playback
// and records into it; every envelope call goes on to the owner (the
// stream's CPCEDescendent side), the mode, enable and gang notices stop here.
//
// Threads: the engine calls from its own threads and from the user-interface
// thread. The owner pointer is not counted: the owner detaches itself
// (DetachOwner) before it lets go of the connection or dies, and the
// detaching waits for calls already on their way to it. Without an owner the
// forwarded calls answer E_UNEXPECTED.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/automation/param_connection.h"
#include "model/automation/pce_descendent.h"

class CStream;

class CParamConnectionEnvelope final
    : public CParamConnection<CParamConnectionEnvelope, IParamConnectionEnvelope> {
public:
    // A new connection in the document's connection list, with a fresh id
    // and one reference. E_POINTER for a null out, document or owner;
    // E_OUTOFMEMORY; or the document's error, with nothing left behind.
    static HRESULT Create(CParamConnectionEnvelope** out, IUnknown* document,
                          CPCEDescendent* owner, IUnknown* outer);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetParameterName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT GetParamInfo(_MP_PARAMINFO* pInfo) override { return pInfo ? E_NOTIMPL : E_POINTER; }
    HRESULT OnAdvise(IParamConnection* pParam) override;
    HRESULT OnUnadvise(IParamConnection* pParam) override;
    HRESULT OnNotify(double dValue) override;
    HRESULT OnModeChange(std::int32_t) override { return S_OK; }
    HRESULT OnReset() override;
    HRESULT OnAddEnvelope(std::uint32_t cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope,
                          std::int64_t refTimeStart, std::int64_t refTimeEnd) override;
    HRESULT OnFlushEnvelope(std::int64_t refTimeStart, std::int64_t refTimeEnd) override;
    HRESULT OnEnableGroup(std::int32_t) override { return S_OK; }
    HRESULT OnEnableRecord(std::int32_t) override { return S_OK; }
    HRESULT OnInitRecord() override;
    HRESULT OnEndRecord() override;
    HRESULT OnPunchIn(std::int64_t refTimeStart, PUNCH_TYPE ePunch) override;
    HRESULT OnPunchOut(std::int64_t refTimeEnd, PUNCH_TYPE ePunch) override;
    HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }

    // IParamConnectionEnvelope.
    HRESULT GetEnvelope(std::int64_t refTimeStart, std::int64_t refTimeEnd,
                        std::uint32_t* pcPoints, _MP_ENVELOPE_SEGMENT** ppEnvelope,
                        std::uint32_t dwCount) override;
    HRESULT GetValueAt(std::int64_t* prt, double* pdValue) override;

    // The stream targets the connection itself.
    HRESULT Initialize() override { return E_NOTIMPL; }

    // The owner's side. SetOwner points the connection at another owner (two
    // streams that exchange contents exchange owners); DetachOwner clears it
    // and returns once no forwarded call is still inside the old owner. Not
    // to be called from inside a forwarded call.
    CPCEDescendent* GetOwner() const { return m_owner.load(); }
    void SetOwner(CPCEDescendent* owner) { m_owner.store(owner); }
    void DetachOwner();

private:
    CParamConnectionEnvelope() = default;
    ~CParamConnectionEnvelope() override = default;

    template <class Call>
    HRESULT Forward(Call call);

    std::atomic<CPCEDescendent*> m_owner{nullptr};
    std::atomic<std::int32_t> m_calls{0};
};

// Pushes a value to every connection group of a parameter (any parameter
// number). E_INVALIDARG for a null groups, container kind or parameter type;
// stops at the first failing group and returns its error.
HRESULT NotifyGroupsByAttribute(IParamConnectionGroups* groups, const GUID* containerKind,
                                const GUID* parameterType, double value, std::int32_t containerNum);

// Sends the value of a stream's envelope at the project's now time to the
// stream's connection group, unless the group is in offset mode or the
// envelope has no value there. Null does nothing.
void NotifyEnvelopeValueAtNow(CStream* stream);
