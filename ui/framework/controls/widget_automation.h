// CWidgetAutomationImpl: the widget side of an automatable windowless control. It owns the
// control's parameter connection, maps the automation engine's notifications onto the control's
// value and its automation indicators (mode, gang, record, touch, group), and brackets a user
// gesture as a touch of the parameter's group.
// Threads: made, attached, touched and destroyed on the user-interface thread. The engine may
// notify on its own thread; such notifications are kept (latest value per field) and handed to
// the user-interface thread, which alone touches the control.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "interfaces/widget_param_connection.h"
#include "platform/com/guid.h"

class CNWControl;
class IAudioDocument;

// Parameters of this class are not bound to a group when attached.
inline constexpr GUID kUnboundWidgetParamClass = platform::com::guidOf("F35A36A3-276D-11D4-8550-009027DC745A");

class CWidgetAutomationImpl : public CWidgetAdvise {
public:
    explicit CWidgetAutomationImpl(CNWControl* control);
    CWidgetAutomationImpl(const CWidgetAutomationImpl&) = delete;
    CWidgetAutomationImpl& operator=(const CWidgetAutomationImpl&) = delete;
    // Detaches the connection from its group (unless the group keeps it) and releases it.
    virtual ~CWidgetAutomationImpl();

    // CWidgetAdvise.
    HRESULT GetRange(double* minimum, double* maximum) override;
    HRESULT SetValue(double value) override;
    HRESULT GetValue(double* value) override;
    HRESULT OnEnableRecord(std::int32_t enabled) override;
    HRESULT SetGang(const std::uint32_t* tag) override;
    BOOL IsEnabled() override { return m_bDisabled == 0; }
    HRESULT OnEnableGroup(std::int32_t enabled) override;
    HRESULT OnReserved() override { return 0; }
    HRESULT OnUnadvise(std::uint32_t) override { return 0; }
    HRESULT OnAdvise(std::uint32_t) override { return 0; }
    HRESULT OnPunch(BOOL in) override;
    HRESULT OnModeChange(std::int32_t mode) override;

    virtual HRESULT GetParameterAttributes(GUID* parameter, std::uint32_t* index);
    virtual HRESULT GetCategoryAttributes(GUID* category, GUID* classId);

    // Binds the control to its parameter: 0 when already bound (only the disabled flag is
    // taken), E_ACCESSDENIED without an audio document, the creation's failure (the object stays
    // unbound and can try again), else the result of binding the connection to its group.
    // The name, neutral value and identifiers come from params (its range is the widget's 0..1).
    HRESULT Attach(IAudioDocument* document, const WidgetConnectionParams& params, double currentValue,
                   BOOL disabled);
    // The touch bracket of a user gesture: punch in / out of the parameter's group.
    HRESULT BeginTouch();
    HRESULT EndTouch();
    // A user edit of the control, passed to the connection.
    HRESULT SetUserValue(double value);
    // Reads the engine's value into the control: 1 when the connection has no group.
    HRESULT UpdateWidget();

    // Applies the notifications that arrived on other threads. UI thread; the hand-over calls
    // it, and so does every other user-interface operation of this object.
    void DeliverPending();

    CWidgetParamConnection* GetConnection() const { return m_pConnection; }
    CNWControl* GetControl() const { return m_pControl; }

private:
    enum Field : int { kMode, kGang, kRecord, kTouch, kGroup, kFieldCount };
    // Notifications kept for the user-interface thread; the latest of each kind wins.
    struct Pending {
        bool hasValue = false;
        double value = 0.0;
        bool hasField[kFieldCount] = {};
        int field[kFieldCount] = {};
        bool hasTag = false;
        std::uint32_t tag = 0;
    };

    bool OnUiThread() const;
    void ApplyValue(double value);
    void ApplyField(Field field, int value);
    void Notify(const Pending& change);
    HRESULT Touch(bool begin);

    CWidgetParamConnection* m_pConnection = nullptr;
    CNWControl* m_pControl;
    std::int32_t m_bDisabled = 0;
    GUID m_paramId = GUID_NULL;
    std::uint32_t m_nParamIndex = 0;

    std::mutex m_lock;  // guards m_pending and m_bQueued
    Pending m_pending;
    bool m_bQueued = false;
    // The control's value as other threads may read it.
    std::atomic<double> m_dShownValue;
};
