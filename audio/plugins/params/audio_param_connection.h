// CAudioParamConnection: the automation connection of an audio parameter
// (renderer input levels, bus controls, plug-in parameters). It keeps the
// value its automation group last notified, which the audio side reads; the
// graph's factory makes it through the creator registered with
// RegisterAudioParamConnections. Notifications arrive on the automation
// engine's threads; attributes are the template's, under its lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/audio_param_connection.h"
#include "model/automation/param_connection.h"
#include "model/automation/passive_notifications.h"

class CAudioParamConnection final
    : public CPassiveNotifications<CParamConnection<CAudioParamConnection>>,
      public IAudioParamConnectionSetup {
public:
    CAudioParamConnection() = default;
    ~CAudioParamConnection() override;

    HRESULT Initialize() override { return S_OK; }
    HRESULT OnNotify(double value) override;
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

    double CurrentValue() const { return m_current.load(); }
    std::uint32_t OwnerCookie() const { return m_cookie; }
    std::uint32_t IdWord() const { return m_idWord; }
    IUnknown* Owner() const { return m_owner.Get(); }
    ULONG RefCountForTest() const { return m_refs.load(); }

private:
    std::uint32_t m_cookie = 0;
    std::uint32_t m_idWord = 0;
    platform::com::ComPtr<IUnknown> m_owner;
    std::atomic<double> m_current{0.0};
};

// Lets the audio graph's factory make these connections (start-up and shut-down).
void RegisterAudioParamConnections();
void UnregisterAudioParamConnections();
