// MIDI input connections: parameters moved by incoming MIDI. A
// CMidiInConnection turns a message matching its binding into a value 0..1
// and hands it to its automation group, which moves the parameter and every
// control bound to it. A project's CMidiInConnectionMgr observes the live
// input, keeps the registered connections in tables keyed by kind, channel
// and number (system-exclusive bindings by a hash of their prefix), hands
// each message to the connections that match, and records the last message
// for a learn dialog, including the format of system-exclusive controllers.
//
// Threads: messages arrive on the MIDI input thread, registration and
// binding changes on the user-interface thread. The manager's lock guards
// the tables, their summaries and the learned message blocks; a connection
// holds its own lock while converting; lock order manager, connection,
// group. Learned scalars are atomics read without a lock (relaxed: each is
// a value of its own, and the dialog reads them after the fact).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/containers/dict.h"
#include "foundation/threads/recursive_lock.h"
#include "midi/connections/base_midi_connection.h"
#include "model/automation/passive_notifications.h"
#include "midi/connections/track_midi_side.h"
#include "midi/input/midi_event_observer.h"

class CEvent;
class CFile;
class CMidiInConnectionMgr;

class CMidiInConnection final : public CPassiveNotifications<CBaseMidiConnection> {
public:
    enum eInputMode : std::uint32_t {
        MODE_ABSOLUTE = 0,
        MODE_TOGGLE = 1,
        MODE_STEP = 2,
        MODE_SCALE = 3,
    };

    HRESULT Initialize() override;
    // Keeps the value as the last one.
    HRESULT OnNotify(double value) override;

    // The key fields: a registered connection leaves its manager's tables,
    // changes, and is added again; a failing removal or addition is returned.
    HRESULT SetMessageType(eMsgType kind) override;
    HRESULT SetControllerNumber(std::uint16_t number) override;
    HRESULT SetNoteNumber(std::uint16_t number) override;
    HRESULT SetNrpnNumber(std::uint16_t number) override;
    HRESULT SetRpnNumber(std::uint16_t number) override;
    HRESULT SetChannel(std::uint16_t channel) override;
    HRESULT SetPort(std::uint16_t port) override;
    HRESULT SetMessagePrefix(const std::uint8_t* bytes, std::uint32_t length) override;

    // The base record, then registered, mode, all channels, reserved word,
    // reserved value, the step table and the scale table.
    HRESULT Save(CFile* file) override;
    // A short read, a table longer than the bytes left or a repeated key
    // sets the file result to 4 and fails (E_FAIL).
    HRESULT Load(CFile* file, std::int32_t reserved, std::int32_t* result) override;

    // A channel or note event of the bound kind becomes a value.
    virtual void OnMidiEvent(const CEvent& event);
    // 1 when the message is this connection's (and was taken), else 0.
    virtual int OnSysxEvent(const CEvent& event);
    virtual void OnNoteOff(std::uint8_t note, std::uint8_t channel);

    // S_FALSE when already in (out of) the tables, E_FAIL without a manager.
    // The side a track's owner binds, saves and loads through.
    ITrackMidiConnection* GetTrackMidiSide() { return &m_side; }
    HRESULT Register();
    HRESULT Unregister();

    BOOL IsRegistered() const { return m_registered; }
    std::uint32_t GetInputMode() const { return m_mode; }
    void SetInputMode(std::uint32_t mode) { m_mode = mode; }
    BOOL IsAllChannels() const { return m_allChannels; }
    void SetAllChannels(BOOL all) { m_allChannels = all; }
    void SetToggleValue(std::int32_t value) { m_toggleValue = value; }
    void SetDeadZone(double zone) { m_deadZone = zone; }
    CDict<std::uint16_t, float>& Steps() { return m_steps; }
    CDict<std::uint16_t, float>& Scale() { return m_scale; }
    CMidiInConnectionMgr* GetManager() const { return m_mgr; }

    // The response curve turned round: a MIDI value back to a parameter value.
    double ApplyInverseCurve(double value) const;

private:
    friend class CMidiInConnectionMgr;
    friend HRESULT CreateMidiInConnection(CMidiInConnection** out, IUnknown* document,
                                          IUnknown* outer, CMidiInConnectionMgr* manager);
    CMidiInConnection() = default;
    ~CMidiInConnection() override = default;
    template <class C>
    friend HRESULT NewParamConnection(C** out, IUnknown* document, IUnknown* outer);

    HRESULT Rekey(const std::function<HRESULT()>& change);
    // Value from a mode's table or toggle; false when the message is ignored.
    bool ModeValue(std::int32_t raw, double top, double* value);
    // Dead zone, clamp, last value and the group's Notify; false without a group.
    bool Deliver(double value);
    static bool IsSysxKind(eMsgType kind) {
        return kind == MSG_SYSX7 || kind == MSG_SYSX14_MSB || kind == MSG_SYSX14_LSB;
    }

    BOOL m_registered = 0;
    std::uint32_t m_mode = MODE_ABSOLUTE;
    BOOL m_allChannels = 0;
    CDict<std::uint16_t, float> m_scale{16};
    CDict<std::uint16_t, float> m_steps{16};
    CMidiInConnectionMgr* m_mgr = nullptr;
    std::uint32_t m_reservedWord = 0;
    double m_reservedValue = 0.0;
    CTrackMidiSide m_side{this};
};

class CMidiInConnectionMgr : public CMidiInputMonitor::CEventObserver {
public:
    enum Table {
        TABLE_CONTROLLER,
        TABLE_NRPN,
        TABLE_RPN,
        TABLE_NOTE,
        TABLE_WHEEL,
        TABLE_PRESSURE,
        TABLE_SYSX7,
        TABLE_SYSX8,
        TABLE_SYSX9,
        TABLE_SYSX_SHORT,
        TABLE_COUNT,
    };

    CMidiInConnectionMgr();
    ~CMidiInConnectionMgr() override;
    CMidiInConnectionMgr(const CMidiInConnectionMgr&) = delete;
    CMidiInConnectionMgr& operator=(const CMidiInConnectionMgr&) = delete;

    // 1 when attached (detached) or already so, 0 when the monitor refuses.
    int StartObserving();
    int StopObserving();
    // E_FAIL when the monitor refuses.
    HRESULT EnsureObserving();

    // E_FAIL for a connection already under its binding, E_OUTOFMEMORY when
    // 256 share the binding, E_NOTIMPL for an unknown kind, E_INVALIDARG for
    // a system-exclusive binding with fewer than two prefix bytes.
    HRESULT AddConnection(CMidiInConnection* connection);
    // E_FAIL when it is not in the tables (it then stays registered).
    HRESULT RemoveConnection(CMidiInConnection* connection);
    // Unadvises and lets go of every connection, also when unadvising fails.
    void RemoveAll();

    void OnShortMsg(std::uint32_t message, const MidiInputRecord* input) override;
    void OnEvent(const CEvent& event) override;

    virtual HRESULT SetLearnedSysxPrefix(const std::uint8_t* bytes, std::uint32_t length);
    virtual HRESULT SetLearnedSysxSuffix(const std::uint8_t* bytes, std::uint32_t length);
    virtual HRESULT SetLatestSysx(const std::uint8_t* bytes, std::uint32_t length);
    virtual HRESULT SetEarlierSysx(const std::uint8_t* bytes, std::uint32_t length);

    // The kind of the last message learned (this manager learns every note as a toggle). Virtual
    // so that a learn dialog answers every kind a capture may report.
    virtual CBaseMidiConnection::eMsgType GetLearnedType() const { return m_learnedKind.load(); }
    std::int32_t GetLearnedNote() const { return m_learnedNote.load(); }
    std::int32_t GetLearnedController() const { return m_learnedController.load(); }
    std::int32_t GetLearnedNrpn() const { return m_learnedNrpn.load(); }
    std::int32_t GetLearnedRpn() const { return m_learnedRpn.load(); }
    std::int32_t GetLearnedChannel() const { return m_learnedChannel.load(); }
    // Copies of the learned blocks (under the lock).
    std::vector<std::uint8_t> GetLearnedSysxPrefix();
    std::vector<std::uint8_t> GetLearnedSysxSuffix();
    // The learn dialog restarts learning through these.
    void SetSysxLearn(BOOL on) { m_sysxLearn.store(on); }
    void SetSysxLearnState(std::int32_t state) { m_sysxLearnState.store(state); }
    std::int32_t GetSysxLearnState() const { return m_sysxLearnState.load(); }

    // For owners and tests: the entries of a table (key, connection).
    std::int32_t GetEntryCount(Table table);
    CMidiInConnection* GetEntry(Table table, std::uint32_t key);
    CRecursiveLock& GetLock() { return m_lock; }

private:
    struct Summary {
        std::uint32_t groupMask = 0;
        std::uint32_t groupCount[32] = {};
        std::uint16_t channelMask = 0;
        std::uint16_t channelCount[16] = {};
    };
    struct Binding {
        Table table;
        std::uint32_t key;     // low 24 bits
        std::int32_t group;    // -1: no group summary
        std::int32_t channel;  // -1: no channel summary
    };
    struct Block {
        std::vector<std::uint8_t> bytes;
    };

    static HRESULT BindingOf(CMidiInConnection* connection, Binding* out);
    HRESULT Insert(CMidiInConnection* connection);
    HRESULT RemoveEntry(CMidiInConnection* connection);
    void Count(const Binding& b, int delta);
    bool Passes(Table table, std::int32_t group, std::int32_t channel) const;
    // Calls f for each duplicate of the key until one is missing or f says stop.
    template <class F>
    void ForEach(Table table, std::uint32_t key24, F f);
    void DispatchSysx(const CEvent& event);
    void LearnSysx(const std::uint8_t* data, std::uint32_t length);
    HRESULT SetBlock(Block& block, const std::uint8_t* bytes, std::uint32_t length);

    std::atomic<BOOL> m_sysxLearn{0};
    std::atomic<std::int32_t> m_sysxLearnState{0};
    Block m_latest;
    Block m_earlier;
    Block m_prefix;
    Block m_suffix;
    std::atomic<CBaseMidiConnection::eMsgType> m_learnedKind{CBaseMidiConnection::MSG_CONTROLLER};
    std::atomic<std::int32_t> m_learnedNote{0};
    std::atomic<std::int32_t> m_learnedController{0};
    std::atomic<std::int32_t> m_learnedNrpn{0};
    std::atomic<std::int32_t> m_learnedRpn{0};
    std::atomic<std::int32_t> m_learnedChannel{0};
    CRecursiveLock m_lock;
    BOOL m_observingWanted = 0;
    CDict<std::uint32_t, CMidiInConnection*> m_tables[TABLE_COUNT];
    Summary m_summaries[TABLE_COUNT];
    // Entries under a duplicate index above 0, per table.
    std::int32_t m_duplicates[TABLE_COUNT] = {};
    BOOL m_attached = 0;
};

// A new input connection of the manager, in the document's connection
// table with a fresh ID and one reference; the manager starts observing.
// E_POINTER for a null out or document, E_FAIL when the input monitor
// refuses the manager, E_OUTOFMEMORY, or the document's failure.
HRESULT CreateMidiInConnection(CMidiInConnection** out, IUnknown* document, IUnknown* outer,
                               CMidiInConnectionMgr* manager);
