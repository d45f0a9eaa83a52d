// CAudioParamConnection: the automation connection of an audio parameter
// (renderer input levels, bus controls, plug-in parameters). It keeps the
// value its automation group last notified, which the audio side reads; the
// graph's factory makes it through the creator registered with
// RegisterAudioParamConnections. Notifications arrive on the automation
// engine's threads; attributes are the template's, under its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "interfaces/aud_param_collection.h"
#include "interfaces/audio_param_connection.h"
#include "model/automation/param_connection.h"
#include "model/automation/passive_notifications.h"

class CAudioParamConnection
    : public CPassiveNotifications<CParamConnection<CAudioParamConnection>>,
      public IAudioParamConnectionSetup,
      public IAudioParamValue {
public:
    CAudioParamConnection() = default;
    ~CAudioParamConnection() override;

    // IMediaParams answers the target (when there is one); everything else
    // as the template answers it.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT Initialize() override { return S_OK; }
    // The group's value (its absolute value in offset mode) becomes the last
    // value and, with a target, the target's parameter scaled to its range.
    HRESULT OnNotify(double value) override;
    HRESULT OnAdvise(IParamConnection* group) override;
    // With the group down to its last envelope connection, a clip parameter
    // goes back to its neutral value.
    HRESULT OnUnadvise(IParamConnection* group) override;
    // Segments are scaled into this connection's own copy: the caller's array
    // may be shared by every connection of the group.
    HRESULT OnAddEnvelope(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segments,
                          std::int64_t rtStart, std::int64_t rtEnd) override;
    HRESULT OnFlushEnvelope(std::int64_t rtStart, std::int64_t rtEnd) override;
    HRESULT OnPunchIn(std::int64_t rt, PUNCH_TYPE type) override;
    HRESULT OnPunchOut(std::int64_t rt, PUNCH_TYPE type) override;
    // Clears the capture window.
    HRESULT OnEndRecord() override;
    // Values outside 0..1 (or not a number) are refused; otherwise the value
    // becomes the current one and goes to the group when there is one.
    HRESULT SetInitialOffset(double value) override;

    IParamConnection* GetConnection() override { return this; }
    void SetOwnerCookie(std::uint32_t cookie) override { m_cookie = cookie; }
    bool HasTables() override { return m_connections && m_groups; }
    HRESULT TakeTables(IUnknown* host) override;
    void TakeFreshGuid() override;
    HRESULT Register() override;
    HRESULT Withdraw() override;
    void SetIdWord(std::uint32_t id) override { m_idWord = id; }
    void SetOwner(IUnknown* owner) override { m_owner = owner; }
    void Destroy() override { delete this; }

    // The parameters this connection drives (one reference; null detaches).
    void SetTarget(IMediaParams* target);
    // A target that holds this connection itself (a parameter collection):
    // kept without a reference, since a counted one would keep both alive for
    // good. Its holder must clear it (ClearTargetIf) before it goes away.
    void SetUncountedTarget(IMediaParams* target);
    // With a reference, or null.
    IMediaParams* GetTarget();
    bool TargetCounted();
    // Detaches only when the target is the one given.
    void ClearTargetIf(IMediaParams* target);
    void SetParamIndex(std::uint32_t index) { m_paramIndex.store(index); }
    std::uint32_t ParamIndex() const { return m_paramIndex.load(); }
    // Whether the bound group has an envelope (as of the last advise).
    bool HasEnvelope() const { return m_hasEnvelope.load() != 0; }

    double CurrentValue() const override { return m_current.load(); }
    std::uint32_t OwnerCookie() const { return m_cookie; }
    std::uint32_t IdWord() const { return m_idWord; }
    IUnknown* Owner() const { return m_owner.Get(); }
    ULONG RefCountForTest() const { return m_refs.load(); }

protected:
    std::uint32_t m_cookie = 0;
    std::uint32_t m_idWord = 0;
    platform::com::ComPtr<IUnknown> m_owner;
    std::atomic<double> m_current{0.0};
    // Counted unless set by SetUncountedTarget; read and changed under m_lock,
    // so a holder clearing it waits for any call through it to finish.
    IMediaParams* m_target = nullptr;
    bool m_targetCounted = false;
    std::atomic<std::uint32_t> m_paramIndex{0};
    std::atomic<std::int32_t> m_hasEnvelope{0};
    std::vector<MP_ENVELOPE_SEGMENT> m_scaled;

    bool TargetRange(double* minValue, double* maxValue);
    void RefreshHasEnvelope();
    HRESULT Punch(std::int64_t rt, PUNCH_TYPE type, bool in);
    void ReplaceTarget(IMediaParams* target, bool counted);
};

// Lets the audio graph's factory make these connections (start-up and shut-down).
void RegisterAudioParamConnections();
void UnregisterAudioParamConnections();
