/*
 * Holds a list of automated parameters and answers what their values are at the present position.
 * An index stands for the same parameter in the connection lists and in track_, which keeps the
 * curves; offsets from the connections' groups are combined with those values in the gain methods.
 * Processing calls enter through a Call and are turned away while a Structure is changing the
 * lists. SetTime must move the track before the gains are asked for, since these are taken at the
 * current position. Connections point back to the collection and are detached before it goes away.
 */
#include "audio/plugins/params/aud_param_collection.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "audio/data/laws/gain_law.h"
#include "audio/data/laws/pan_law.h"
#include "audio/graph/audio_error_report.h"
#include "audio/graph/params/audio_param_factory.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "interfaces/audio_document.h"
#include "interfaces/time_convert.h"
#include "model/seq/recursive_lock_hold.h"
#include "platform/com/task_mem.h"

namespace {

using platform::com::guidOf;

constexpr double kUnityPosition = 101.0 / 127.0;
constexpr std::int32_t kNoPoint = 0x7FFFFFFF;
constexpr std::uint32_t kDefaultRate = 44100;

// Parameters whose connection binds to its group later, by its owner.
constexpr GUID kDeferredBindType = guidOf("F35A36A3-276D-11D4-8550-009027DC745A");

// These lists decide what Classify answers. A type in none of them is treated as a fader, so a new
// linear or switch type has to be entered here.
constexpr GUID kCentreKinds[] = {
    guidOf("B7BDD950-001C-11D4-8544-009027DC745A"), guidOf("E7C35994-2A89-11D4-8552-009027DC745A"),
    guidOf("F70B12D4-284F-11D4-8550-009027DC745A"), guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2"),
    guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC"), guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"),
    guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53"), guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"),
    guidOf("B49E23AE-221F-4531-9A15-DD636211DF28"),
};
constexpr GUID kPlainLinearKinds[] = {
    guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"), guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA"),
    guidOf("0564EB7F-C8BE-43C9-8721-6BEBD8CF621E"), guidOf("54F3B435-DDE1-40A7-A260-CB91F1DEC56F"),
};
constexpr GUID kSwitchKind = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kGainKinds[] = {
    guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"),
    guidOf("934C883C-1D13-11D4-854E-009027DC745A"),
    guidOf("F2E61C62-284F-11D4-8550-009027DC745A"),
};

template <std::size_t N>
bool AnyOf(const GUID (&list)[N], const GUID& g) {
    return std::find(std::begin(list), std::end(list), g) != std::end(list);
}

// room counts the closing zero: with room 32 at most 31 characters are kept. A null text gives an
// empty string; room must be at least 1.
void CopyText(WCHAR* out, std::size_t room, const WCHAR* text) {
    std::size_t i = 0;
    for (; text && text[i] && i + 1 < room; ++i)
        out[i] = text[i];
    out[i] = 0;
}

void CopyAscii(WCHAR* out, std::size_t room, const char* text) {
    std::size_t i = 0;
    for (; text[i] && i + 1 < room; ++i)
        out[i] = static_cast<WCHAR>(text[i]);
    out[i] = 0;
}

CAudioParamConnection* AsAudio(IParamConnection* connection) {
    return dynamic_cast<CAudioParamConnection*>(connection);
}

}  // namespace

// Marks a call inside the collection; refused while a structural change is
// under way. The structural change waits for every admitted call to leave.
class CAudParamCollection::Call {
public:
    explicit Call(const CAudParamCollection& c) : c_(c) {
        // Counted first, tested second. BeginStructuralChange raises its own counter and then
        // reads this one, so at least one side must see the other; testing first would let a call
        // slip in after the change had found the count at 0.
        c_.inFlight_.fetch_add(1);
        if (c_.structureBusy_.load() != 0) {
            c_.inFlight_.fetch_sub(1);
            admitted_ = false;
        }
    }
    ~Call() {
        if (admitted_)
            c_.inFlight_.fetch_sub(1);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool Admitted() const { return admitted_; }

private:
    const CAudParamCollection& c_;
    bool admitted_ = true;
};

class CAudParamCollection::Structure {
public:
    explicit Structure(CAudParamCollection& c) : c_(c) { c_.BeginStructuralChange(); }
    ~Structure() { c_.EndStructuralChange(); }
    Structure(const Structure&) = delete;
    Structure& operator=(const Structure&) = delete;

private:
    CAudParamCollection& c_;
};

void CAudParamCollection::BeginStructuralChange() {
    // Must not be reached from a thread that is inside an admitted Call, since the wait would
    // never end. A counter, not a flag, so that overlapping changes keep calls out until the last
    // has ended.
    structureBusy_.fetch_add(1);
    while (inFlight_.load() != 0)
        std::this_thread::yield();
}

void CAudParamCollection::EndStructuralChange() {
    structureBusy_.fetch_sub(1);
}

// The fields are the mapping, the centred offset, the gain unit and the switch type. The last line
// takes unknown types, GUID_NULL included, as fader tapers with a percent unit.
CAudParamCollection::TypeClass CAudParamCollection::Classify(const GUID& type) {
    if (AnyOf(kCentreKinds, type))
        return {CAutoParam::kLinear, true, false, false};
    if (AnyOf(kPlainLinearKinds, type))
        return {CAutoParam::kLinear, false, false, false};
    if (type == kSwitchKind)
        return {CAutoParam::kSwitch, false, false, true};
    return {CAutoParam::kFaderTaper, false, AnyOf(kGainKinds, type), false};
}

HRESULT CAudParamCollection::CreateForOwner(IAudParamCollection** out, IAudioDocument* owner) {
    if (!out)
        return E_POINTER;
    auto* made = new (std::nothrow) CAudParamCollection(owner);
    if (!made)
        return ReportAudioErrorIfFailed(E_OUTOFMEMORY);
    *out = made;
    return S_OK;
}

HRESULT CreateAudParamCollection(IAudioDocument* owner, IAudParamCollection** out) {
    IAudParamCollection* made = nullptr;
    const HRESULT hr = CAudParamCollection::CreateForOwner(&made, owner);
    if (SUCCEEDED(hr) && out)
        *out = made;
    return hr;
}

// Works without an owner or an automation document: RefTimeToSample then fails, and the sample
// rate comes from the owner or the default.
CAudParamCollection::CAudParamCollection(IAudioDocument* owner) : owner_(owner), track_(this, 0) {
    if (owner_ && FAILED(owner_->GetAutomationDoc(&automationDoc_)))
        automationDoc_ = nullptr;
}

CAudParamCollection::~CAudParamCollection() {
    // Done first, while the members still work: it clears the back pointer in the connections,
    // some of which may outlive the collection.
    RemoveAllParams();
    if (automationDoc_)
        automationDoc_->Release();
}

HRESULT CAudParamCollection::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    using platform::com::uuidof;
    // IUnknown is answered with the IAudParamCollection pointer each time, as COM requires one
    // identity per object; the other interfaces are bases with pointers of their own.
    if (riid == uuidof<IAudParamCollection>() || riid == uuidof<IUnknown>())
        *out = static_cast<IAudParamCollection*>(this);
    else if (riid == uuidof<IMediaParams>())
        *out = static_cast<IMediaParams*>(this);
    else if (riid == uuidof<IMediaParamInfo>())
        *out = static_cast<IMediaParamInfo*>(this);
    else if (riid == uuidof<IMediaParamsCapture>())
        *out = static_cast<IMediaParamsCapture*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CAudParamCollection::AddRef() {
    return ++refs_;
}

ULONG CAudParamCollection::Release() {
    const ULONG left = --refs_;
    if (left == 0) {
        // Connections still pointing here may take and drop a reference
        // while the destructor detaches them; that must not delete again.
        refs_.store(1);
        delete this;
    }
    return left;
}

// ---------------------------------------------------------------- structure

bool CAudParamCollection::HasParam(std::uint32_t index) const {
    // Both lengths are tested: when track_.AddParam fails, a connection is already in its list and
    // has no curve.
    return index < connections_.size() && static_cast<int>(index) < track_.ParamCount();
}

void CAudParamCollection::ApplyClass(std::uint32_t index, const TypeClass& cls) {
    if (static_cast<int>(index) < track_.ParamCount())
        track_.Param(static_cast<int>(index))->SetRange(0.0f, 1.0f, cls.mapping);
}

HRESULT CAudParamCollection::AddParam(const WCHAR* name, double defaultValue,
                                      const GUID* connectionType, const GUID* containerId,
                                      std::int32_t containerNumber, const GUID* containerGuid,
                                      const GUID* categoryId, const GUID* categoryClsid,
                                      const GUID* parameterType, std::uint32_t,
                                      std::uint32_t parameterNumber) {
    const auto index = static_cast<std::uint32_t>(connections_.size());
    GUID ct = connectionType ? *connectionType : GUID_NULL;
    GUID cid = containerId ? *containerId : GUID_NULL;
    GUID cguid = containerGuid ? *containerGuid : GUID_NULL;
    GUID cat = categoryId ? *categoryId : GUID_NULL;
    GUID catClass = categoryClsid ? *categoryClsid : GUID_NULL;
    GUID type = parameterType ? *parameterType : GUID_NULL;
    // The factory takes the double as two 32-bit words, low word first on Windows: 1.0 goes over
    // as 0 and 0x3FF00000.
    std::uint32_t halves[2] = {};
    static_assert(sizeof(halves) == sizeof(double));
    std::memcpy(halves, &defaultValue, sizeof(double));

    IParamConnection* connection = nullptr;
    HRESULT hr = CreateAudioParamConnectionEx(
        automationDoc_, index, name, halves[0], halves[1], &ct, &cid, containerNumber, &cguid,
        &cat, &catClass, &type, nullptr, parameterNumber, nullptr, &connection);
    if (FAILED(hr) || !connection)
        return ReportAudioErrorIfFailed(FAILED(hr) ? hr : E_FAIL);
    if (CAudioParamConnection* audio = AsAudio(connection)) {
        audio->SetUncountedTarget(static_cast<IMediaParams*>(this));
        audio->SetParamIndex(index);
    }
    {
        // Only the list changes are inside the guard. The connection is created before it and
        // bound after it, so readers are kept out briefly, and calls that binding might bring back
        // here would be admitted.
        Structure busy(*this);
        try {
            // Room is made in all three lists before the first push, so the pushes can't throw and
            // the lists keep equal lengths.
            connections_.reserve(connections_.size() + 1);
            audio_.reserve(audio_.size() + 1);
            made_.reserve(made_.size() + 1);
            connections_.push_back(connection);
            audio_.push_back(AsAudio(connection));
            made_.push_back(1);
        } catch (const std::bad_alloc&) {
            connections_.resize(index);
            audio_.resize(index);
            DetachAndRelease(connection, true);
            return ReportAudioErrorIfFailed(E_OUTOFMEMORY);
        }
        hr = track_.AddParam(static_cast<float>(defaultValue));
    }
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    const TypeClass cls = Classify(type);
    ApplyClass(index, cls);
    if (ct != kDeferredBindType)
        connection->BindToConnectionGroup();

    platform::com::ComPtr<IParamConnectionGroup> group;
    hr = connection->GetConnectionGroup(group.GetAddressOf());
    if (group) {
        // Centred types rest at 0.5 and faders at the unity position; other linear types and
        // switches keep the offset their group has.
        if (cls.centreOffset)
            group->SetInitialOffset(0.5);
        else if (cls.mapping == CAutoParam::kFaderTaper)
            group->SetInitialOffset(kUnityPosition);
    }
    return hr;
}

// Gives up the list's reference to a connection that has left its slot or never got one. made
// tells whether this collection created it: only then is it taken out of its group, as a
// connection handed in from outside may still be in use there.
void CAudParamCollection::DetachAndRelease(IParamConnection* connection, bool made) {
    if (!connection)
        return;
    // Cleared before the release, because another holder can keep the connection alive, and it
    // would then go on pointing at this collection.
    if (CAudioParamConnection* audio = AsAudio(connection))
        audio->ClearTargetIf(static_cast<IMediaParams*>(this));
    if (made) {
        // Nobody else holds a connection this collection made, but its group
        // does, and the connection holds the group: leave the group so both
        // can go. The group and the connection's attributes stay in the
        // document, so that the parameter's automation is kept and a later
        // connection with the same attributes takes it over.
        platform::com::ComPtr<IParamConnectionGroup> group;
        if (connection->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
            group->UnadviseEx(connection, static_cast<UNADVISE_OPTIONS>(UNADVISE_KEEP_GROUP |
                                                                        UNADVISE_KEEP_ATTRIBUTES));
    }
    connection->Release();
}

// Adds an empty slot with a curve and lets ReplaceConnection fill it. Between the two steps
// readers can meet the null slot; GroupOffset then gives its fallback and GetParamInfo answers
// E_POINTER.
HRESULT CAudParamCollection::AppendConnection(IParamConnection* connection) {
    if (!connection)
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    double neutral = 0.0;
    connection->GetNeutralValue(&neutral);
    HRESULT hr = S_OK;
    {
        Structure busy(*this);
        try {
            connections_.reserve(connections_.size() + 1);
            audio_.reserve(audio_.size() + 1);
            made_.reserve(made_.size() + 1);
            connections_.push_back(nullptr);
            audio_.push_back(nullptr);
            made_.push_back(0);
        } catch (const std::bad_alloc&) {
            return ReportAudioErrorIfFailed(E_OUTOFMEMORY);
        }
        hr = track_.AddParam(static_cast<float>(neutral));
    }
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    return ReplaceConnection(static_cast<std::uint32_t>(connections_.size() - 1), connection);
}

HRESULT CAudParamCollection::ReplaceConnection(std::uint32_t index, IParamConnection* connection) {
    if (index >= connections_.size() || !connection)
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    // Taken before the old one is let go, so that replacing a connection by itself can't drop its
    // last reference.
    connection->AddRef();
    if (CAudioParamConnection* audio = AsAudio(connection)) {
        audio->SetUncountedTarget(static_cast<IMediaParams*>(this));
        audio->SetParamIndex(index);
    }
    IParamConnection* old = nullptr;
    bool oldMade = false;
    {
        Structure busy(*this);
        old = connections_[index];
        oldMade = made_[index] != 0;
        connections_[index] = connection;
        audio_[index] = AsAudio(connection);
        // Kept made when it is the same connection again.
        made_[index] = old == connection && oldMade ? 1 : 0;
    }
    // Outside the guard, since a release can run the connection's own code. When it is the same
    // connection only the extra reference goes; detaching it would clear the target that was just
    // set.
    if (old != connection)
        DetachAndRelease(old, oldMade);
    else if (old)
        old->Release();

    GUID type = GUID_NULL;
    std::uint32_t number = 0;
    HRESULT hr = connection->GetParameterAttributes(&type, &number);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    const TypeClass cls = Classify(type);
    ApplyClass(index, cls);

    platform::com::ComPtr<IParamConnectionGroup> group;
    hr = connection->GetConnectionGroup(group.GetAddressOf());
    if (group) {
        if (cls.centreOffset)
            group->SetInitialOffset(0.5);
        else if (cls.mapping == CAutoParam::kFaderTaper)
            group->SetInitialOffset(kUnityPosition);
        // The new connection is told the group's present value at once, rather than waiting for
        // the next change.
        double value = 0.0;
        if (SUCCEEDED(group->GetValue(&value)))
            if (CAudioParamConnection* audio = AsAudio(connection))
                audio->OnNotify(value);
    }
    return hr;
}

HRESULT CAudParamCollection::RemoveParam(std::uint32_t index) {
    if (index >= connections_.size())
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    IParamConnection* old = nullptr;
    bool oldMade = false;
    HRESULT hr = S_OK;
    {
        // The connection, its flag and its curve go in one change, so an admitted call doesn't
        // find the lists shifted against each other. Removing index 1 of 4 moves 2 and 3 down to 1
        // and 2; their connections are told afterwards.
        Structure busy(*this);
        old = connections_[index];
        oldMade = made_[index] != 0;
        connections_.erase(connections_.begin() + index);
        audio_.erase(audio_.begin() + index);
        made_.erase(made_.begin() + index);
        if (static_cast<int>(index) < track_.ParamCount())
            hr = track_.RemoveParam(static_cast<int>(index));
    }
    DetachAndRelease(old, oldMade);
    // Connections after the removed one now answer for the index before.
    for (std::size_t i = index; i < connections_.size(); ++i)
        if (CAudioParamConnection* audio = AsAudio(connections_[i]))
            audio->SetParamIndex(static_cast<std::uint32_t>(i));
    return FAILED(hr) ? ReportAudioErrorIfFailed(hr) : S_OK;
}

HRESULT CAudParamCollection::RemoveAllParams() {
    // From the back, so that no connection moves down and has to be renumbered. Each removal is a
    // structural change of its own; an empty list skips the loop.
    for (std::size_t i = connections_.size(); i-- > 0;)
        RemoveParam(static_cast<std::uint32_t>(i));
    return S_OK;
}

// Takes the connections out of their groups but leaves them in the list, so that BindAll can bind
// them again. Stops at the first empty slot, with those before it already done.
HRESULT CAudParamCollection::UnadviseAll() {
    for (IParamConnection* connection : connections_) {
        if (!connection)
            return ReportAudioErrorIfFailed(E_POINTER);
        platform::com::ComPtr<IParamConnectionGroup> group;
        if (SUCCEEDED(connection->GetConnectionGroup(group.GetAddressOf())) && group) {
            // The local reference keeps the group alive for the call after Unadvise, even if the
            // connection lets go of it.
            group->Unadvise(connection);
            group->EnableRecord(FALSE);
        }
    }
    return S_OK;
}

HRESULT CAudParamCollection::BindAll() {
    for (IParamConnection* connection : connections_) {
        if (!connection)
            return ReportAudioErrorIfFailed(E_POINTER);
        platform::com::ComPtr<IParamConnectionGroup> group;
        connection->GetConnectionGroup(group.GetAddressOf());
        if (!group)
            connection->BindToConnectionGroup();
    }
    return S_OK;
}

std::uint32_t CAudParamCollection::GetParamCount() {
    Call call(*this);
    // 0 can also mean that the lists are being changed; the overload with a pointer tells the two
    // apart.
    return call.Admitted() ? static_cast<std::uint32_t>(connections_.size()) : 0;
}

// --------------------------------------------------------------- processing

HRESULT CAudParamCollection::SetTime(std::int64_t position, BOOL relative) {
    Call call(*this);
    // The move is dropped and still answers S_OK. A later absolute position makes up for it, but a
    // relative step is lost.
    if (!call.Admitted())
        return S_OK;
    // Only the low 32 bits count. A relative step of -1 survives the two casts as -1, while
    // 0x100000010 becomes 16.
    return track_.Seek(static_cast<std::int32_t>(static_cast<std::uint32_t>(position)),
                       relative != FALSE);
}

BOOL CAudParamCollection::IsHeld(std::uint32_t index) {
    Call call(*this);
    if (!call.Admitted() || !HasParam(index))
        return FALSE;
    return track_.Param(static_cast<int>(index))->Held() ? TRUE : FALSE;
}

BOOL CAudParamCollection::IsConstant(std::uint32_t index) {
    Call call(*this);
    if (!call.Admitted() || !HasParam(index))
        return FALSE;
    CAutoParam& p = *track_.Param(static_cast<int>(index));
    CRecursiveLockHold hold(p.Lock());
    const auto& nodes = p.Nodes();
    const int current = p.Current();
    if (current < 0 || current + 1 >= static_cast<int>(nodes.size()))
        return TRUE;
    // Compares the two ends of the current segment: nodes 0.5, 0.5, 0.8 are constant at index 0
    // and not at index 1.
    return nodes[static_cast<std::size_t>(current)].value ==
                   nodes[static_cast<std::size_t>(current) + 1].value
               ? TRUE
               : FALSE;
}

std::int32_t CAudParamCollection::GetChangePoint() {
    Call call(*this);
    if (!call.Admitted())
        return kNoPoint;
    return track_.CurrentChangePoint();
}

std::int32_t CAudParamCollection::GetNextChangePoint() {
    Call call(*this);
    if (!call.Admitted())
        return kNoPoint;
    return track_.NextChangePoint();
}

std::int32_t CAudParamCollection::GetTime() {
    return track_.Now();
}

// Errors share the result with positions, so a failed lookup comes back as a negative number:
// E_FAIL reads as -2147467259.
std::int32_t CAudParamCollection::RefTimeToSample(std::int64_t refTime) {
    if (!automationDoc_)
        return ReportAudioErrorIfFailed(E_FAIL);
    platform::com::ComPtr<ITimeConvert> server;
    const HRESULT hr = automationDoc_->GetTimeServer(server.GetAddressOf());
    if (FAILED(hr) || !server)
        return ReportAudioErrorIfFailed(FAILED(hr) ? hr : E_FAIL);
    return server->RefTime2Sample(refTime);
}

void CAudParamCollection::RebuildChangePoints() {
    Call call(*this);
    if (call.Admitted())
        track_.Rebuild(nullptr);
}

// The index isn't checked; callers have tested it and hold a Call, which keeps the connection in
// its slot. The fallback covers an empty slot, a connection without a group and a failed query, so
// the gain methods can go on with a resting offset.
double CAudParamCollection::GroupOffset(std::int32_t index, double fallback) {
    IParamConnection* connection = connections_[static_cast<std::size_t>(index)];
    if (!connection)
        return fallback;
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (FAILED(connection->GetConnectionGroup(group.GetAddressOf())) || !group)
        return fallback;
    double offset = fallback;
    if (FAILED(group->GetOffsetValue(&offset)))
        return fallback;
    return offset;
}

bool CAudParamCollection::GroupHasEnvelope(std::int32_t index) {
    if (index < 0)
        return false;
    // audio_ keeps the result of the cast made when the slot was filled, so asking takes no
    // dynamic_cast. It is null for connections of another class, which count as having no
    // envelope.
    CAudioParamConnection* audio = audio_[static_cast<std::size_t>(index)];
    return audio && audio->HasEnvelope();
}

// Balance and pan use different curves, and only pan follows the chosen law. q should lie within 0
// to 1, which the callers see to by clamping. The law is read anew on each pan call, so a change
// takes effect with the next one.
void CAudParamCollection::PanGains(double q, BOOL balance, double* left, double* right) const {
    float l = 1.0f;
    float r = 1.0f;
    if (balance)
        PanToStereoGains(static_cast<float>(q), &l, &r);
    else
        PanToStereoGainsByLaw(static_cast<float>(q), &l, &r,
                              panLaw_.load(std::memory_order_relaxed));
    *left = l;
    *right = r;
}

HRESULT CAudParamCollection::GetStereoGains(std::int32_t volume, std::int32_t pan,
                                            std::int32_t mute, BOOL balance, double* left,
                                            double* right) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    const auto count = static_cast<std::int32_t>(track_.ParamCount());
    // Values come from track_ and offsets from connections_, so an index must lie in both. A
    // negative index passes and leaves that parameter out, with a gain of 1.
    const auto limit = std::min(count, static_cast<std::int32_t>(connections_.size()));
    if (volume >= limit || pan >= limit || mute >= limit || !left || !right)
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    *left = 0.0;
    *right = 0.0;
    if (mute >= 0 && track_.Param(mute)->GetValue() >= 0.5f)
        return S_OK;
    double l = 1.0;
    double r = 1.0;
    if (pan >= 0) {
        const float p = track_.Param(pan)->GetValue();
        const double offset = GroupOffset(pan, 0.5);
        const double q =
            std::clamp(PanBalanceGain(p, static_cast<float>(offset)), 0.0, 1.0);
        PanGains(q, balance, &l, &r);
    }
    if (volume >= 0) {
        const double g = FaderPositionToGain(static_cast<float>(GroupOffset(volume, kUnityPosition)));
        // The group's offset acts like a second fader in series: a value of 0.5 with an offset
        // gain of 0.8 gives 0.4, which multiplies the pan gains of both sides.
        const double v = track_.Param(volume)->GetValue() * g;
        l *= v;
        r *= v;
    }
    *left = l;
    *right = r;
    return S_OK;
}

void CAudParamCollection::ValueAndStepsOf(std::int32_t index, double* value, double* step,
                                          double* step2) {
    // A held value gives a flat ramp at that value.
    track_.Param(index)->CurrentValueAndSteps(value, step, step2);
}

// Answers how fast each side's gain changes, so that a caller can ramp through the block instead
// of jumping. S_FALSE says that the gain stands still, which includes a muted block.
HRESULT CAudParamCollection::GetStereoGainSteps(std::int32_t volume, std::int32_t pan,
                                                std::int32_t mute, BOOL balance,
                                                double* leftStep, double* rightStep,
                                                double* leftStep2, double* rightStep2,
                                                std::uint32_t frames) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    const auto count = static_cast<std::int32_t>(track_.ParamCount());
    const auto limit = std::min(count, static_cast<std::int32_t>(connections_.size()));
    if (volume >= limit || pan >= limit || mute >= limit)
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    double ls = 0.0, rs = 0.0, ls2 = 0.0, rs2 = 0.0;
    // Each pointer may be null. Steps that turn out to be all 0 give S_FALSE, the same answer as
    // for parameters without an envelope.
    const auto write = [&]() {
        if (leftStep)
            *leftStep = ls;
        if (rightStep)
            *rightStep = rs;
        if (leftStep2)
            *leftStep2 = ls2;
        if (rightStep2)
            *rightStep2 = rs2;
        return (ls == 0.0 && rs == 0.0 && ls2 == 0.0 && rs2 == 0.0) ? S_FALSE : S_OK;
    };
    const bool muted = mute >= 0 && track_.Param(mute)->GetValue() >= 0.5f;
    // Without an envelope on volume or pan nothing moves over the block, so the steps are 0 and
    // the groups aren't asked.
    if (muted || (!GroupHasEnvelope(volume) && !GroupHasEnvelope(pan))) {
        write();
        return S_FALSE;
    }
    double g = 1.0;
    double vol = 1.0, volStep = 0.0, volStep2 = 0.0;
    if (volume >= 0) {
        g = FaderPositionToGain(static_cast<float>(GroupOffset(volume, kUnityPosition)));
        ValueAndStepsOf(volume, &vol, &volStep, &volStep2);
        vol *= g;
        volStep *= g;
        volStep2 *= g;
        ls = rs = volStep;
        ls2 = rs2 = volStep2;
        if (vol == 0.0 && volStep == 0.0 && volStep2 == 0.0) {
            write();
            return S_FALSE;
        }
    }
    if (pan >= 0) {
        const float offset = static_cast<float>(GroupOffset(pan, 0.5));
        double p = 0.0, panStep = 0.0, panStep2 = 0.0;
        ValueAndStepsOf(pan, &p, &panStep, &panStep2);
        const double q = std::clamp(PanBalanceGain(static_cast<float>(p), offset), 0.0, 1.0);
        double gl = 1.0, gr = 1.0;
        // A pan at rest gives constant side gains, which scale the volume's steps: 0.001 at a left
        // gain of 0.5 becomes 0.0005. Without a volume parameter the steps are 0 and stay so.
        if (panStep == 0.0 && panStep2 == 0.0) {
            PanGains(q, balance, &gl, &gr);
            ls *= gl;
            ls2 *= gl;
            rs *= gr;
            rs2 *= gr;
        } else {
            CAutoParam& pp = *track_.Param(pan);
            const std::int32_t now = pp.Time();
            // Summed in 64 bits and capped, since a position near the end of the 32-bit range plus
            // the block would overflow.
            const std::int32_t end = static_cast<std::int32_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(now) + frames, kNoPoint));
            // A held volume stays where it is to the block's end, whatever its curve says; an
            // absent one keeps its gain of 1.
            double volEnd = vol;
            if (volume >= 0 && !track_.Param(volume)->Held())
                volEnd = track_.Param(volume)->ValueAtTime(end, nullptr) * g;
            const double panEnd = pp.ValueAtTime(end, nullptr);
            const double qEnd =
                std::clamp(PanBalanceGain(static_cast<float>(panEnd), offset), 0.0, 1.0);
            double el = 1.0, er = 1.0;
            PanGains(q, balance, &gl, &gr);
            PanGains(qEnd, balance, &el, &er);
            // With the pan moving, each side's gain is a product that needn't be linear, so a
            // straight line is drawn from the block's start to its end. With a left gain falling
            // from 1 to 0.5, a steady volume of 0.8 and 400 frames, the step is (0.4 - 0.8) / 400
            // = -0.001, and the second steps are 0. A count of 0 divides by 1.
            const double span = frames ? static_cast<double>(frames) : 1.0;
            ls = (el * volEnd - gl * vol) / span;
            rs = (er * volEnd - gr * vol) / span;
            ls2 = 0.0;
            rs2 = 0.0;
        }
    }
    return write();
}

HRESULT CAudParamCollection::GetSurroundParams(std::int32_t volume, std::int32_t first,
                                               std::int32_t extra, std::int32_t fixedIndex,
                                               AudSurroundParams* record) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    const auto limit = std::min(track_.ParamCount(), static_cast<int>(connections_.size()));
    // Here only -1 means absent; other negative numbers are refused, unlike in the stereo methods.
    // first is the base of five neighbouring parameters, so with 8 in the list it may be at most
    // 3. Fields of absent parameters keep what the caller had in them.
    const auto bad = [limit](std::int32_t i) { return i != -1 && (i < 0 || i >= limit); };
    if (!record || bad(volume) || bad(extra) || bad(fixedIndex) ||
        (first != -1 && (first < 0 || first + 5 > limit)))
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    const auto value = [this](std::int32_t i) {
        return static_cast<double>(track_.Param(i)->GetValue());
    };
    if (volume >= 0) {
        IParamConnection* connection = connections_[static_cast<std::size_t>(volume)];
        // A missing connection or group means the unity position, but a failed query is reported,
        // where GroupOffset would fall back quietly.
        double offset = kUnityPosition;
        if (connection) {
            platform::com::ComPtr<IParamConnectionGroup> group;
            HRESULT hr = connection->GetConnectionGroup(group.GetAddressOf());
            if (FAILED(hr))
                return ReportAudioErrorIfFailed(hr);
            if (group) {
                hr = group->GetOffsetValue(&offset);
                if (FAILED(hr))
                    return ReportAudioErrorIfFailed(hr);
            }
        }
        record->level = value(volume) * FaderPositionToGain(static_cast<float>(offset));
    }
    if (first >= 0) {
        record->angle = value(first);
        record->focus = value(first + 1);
        record->lfeLevel = value(first + 2);
    }
    if (extra >= 0)
        record->mute = value(extra);
    if (first >= 0)
        record->spread = value(first + 3);
    if (fixedIndex >= 0) {
        // The speaker mask: the connection's last value, converted by value.
        CAudioParamConnection* audio = AsAudio(connections_[static_cast<std::size_t>(fixedIndex)]);
        const double last = audio ? audio->CurrentValue() : 0.0;
        // Clamped before the cast, because converting a double outside the int32 range is
        // undefined. The cast cuts off a fraction.
        record->speakerMask = static_cast<std::int32_t>(
            std::clamp(last, -2147483648.0, 2147483647.0));
    }
    if (first >= 0)
        record->balance = value(first + 4);
    return S_OK;
}

// ------------------------------------------------------------- IMediaParams

HRESULT CAudParamCollection::GetParam(std::uint32_t index, float* value) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    // Two different answers: E_INVALIDARG for an index outside the list, E_FAIL for one in the
    // list whose curve is missing. SetParam and the envelope methods keep to the same split.
    if (index >= connections_.size() || !value)
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    if (static_cast<int>(index) >= track_.ParamCount())
        return ReportAudioErrorIfFailed(E_FAIL);
    *value = track_.Param(static_cast<int>(index))->GetValue();
    return S_OK;
}

HRESULT CAudParamCollection::SetParam(std::uint32_t index, float value) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    if (index >= connections_.size())
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    if (static_cast<int>(index) >= track_.ParamCount())
        return ReportAudioErrorIfFailed(E_FAIL);
    track_.Param(static_cast<int>(index))->SetValue(value);
    return S_OK;
}

HRESULT CAudParamCollection::AddEnvelope(std::uint32_t index, std::uint32_t count,
                                         MP_ENVELOPE_SEGMENT* segments) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    if (index >= connections_.size() || (count != 0 && !segments))
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    if (static_cast<int>(index) >= track_.ParamCount())
        return ReportAudioErrorIfFailed(E_FAIL);
    track_.Param(static_cast<int>(index))->AddEnvelope(count, segments);
    // A seek to where the track already stands, so that its place on the curve is worked out again
    // after the nodes have changed.
    track_.Seek(track_.Now(), false);
    return S_OK;
}

HRESULT CAudParamCollection::FlushEnvelope(std::uint32_t index, std::int64_t refTimeStart,
                                           std::int64_t refTimeEnd) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    if (index >= connections_.size())
        return ReportAudioErrorIfFailed(E_INVALIDARG);
    if (static_cast<int>(index) >= track_.ParamCount())
        return ReportAudioErrorIfFailed(E_FAIL);
    track_.Param(static_cast<int>(index))->FlushEnvelope(refTimeStart, refTimeEnd);
    track_.Seek(track_.Now(), false);
    return S_OK;
}

HRESULT CAudParamCollection::SetTimeFormat(GUID format, std::int64_t) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    // Reference time is the one format accepted, in line with the format queries below; the second
    // argument is ignored.
    return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG;
}

// ---------------------------------------------------------- IMediaParamInfo

HRESULT CAudParamCollection::GetParamCount(std::uint32_t* count) {
    if (!count)
        return E_INVALIDARG;
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    *count = static_cast<std::uint32_t>(connections_.size());
    return S_OK;
}

HRESULT CAudParamCollection::GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    if (!info || index >= connections_.size())
        return E_INVALIDARG;
    IParamConnection* connection = connections_[index];
    if (!connection)
        return E_POINTER;
    GUID type = GUID_NULL;
    std::uint32_t number = 0;
    HRESULT hr = connection->GetParameterAttributes(&type, &number);
    if (FAILED(hr))
        return hr;
    const TypeClass cls = Classify(type);
    info->mpType = cls.boolean ? MPT_BOOL : MPT_FLOAT;
    info->mopCaps = 0;
    // The same limits that ApplyClass sets on the curve; the two have to be kept in step.
    info->mpdMinValue = 0.0f;
    info->mpdMaxValue = 1.0f;
    CopyAscii(info->szUnitText, 32, cls.gainUnit ? "dB" : "%");
    double neutral = 0.0;
    hr = connection->GetNeutralValue(&neutral);
    if (FAILED(hr))
        return hr;
    info->mpdNeutralValue = static_cast<float>(neutral);
    LPWSTR name = nullptr;
    hr = connection->GetName(&name);
    if (FAILED(hr))
        return hr;
    // The label takes 31 characters and the closing zero. GetName hands over task memory, so the
    // name is freed here once it has been copied.
    CopyText(info->szLabel, 32, name);
    if (name)
        CoTaskMemFree(name);
    return S_OK;
}

HRESULT CAudParamCollection::GetParamText(std::uint32_t, WCHAR**) {
    return E_NOTIMPL;
}

HRESULT CAudParamCollection::GetNumTimeFormats(std::uint32_t* count) {
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CAudParamCollection::GetSupportedTimeFormat(std::uint32_t, GUID* format) {
    if (!format)
        return E_POINTER;
    *format = GUID_TIME_REFERENCE;
    return S_OK;
}

HRESULT CAudParamCollection::GetCurrentTimeFormat(GUID* format, std::int64_t*) {
    if (!format)
        return E_POINTER;
    *format = GUID_TIME_REFERENCE;
    return S_OK;
}

// ------------------------------------------------------ IMediaParamsCapture

HRESULT CAudParamCollection::BeginCapture(std::uint32_t index, std::int64_t refTime,
                                          std::uint32_t flags) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    if (!HasParam(index))
        return ReportAudioErrorIfFailed(E_UNEXPECTED);
    return track_.BeginCapture(static_cast<int>(index), refTime, flags);
}

HRESULT CAudParamCollection::EndCapture(std::uint32_t index, std::int64_t refTime,
                                        std::uint32_t flags) {
    Call call(*this);
    if (!call.Admitted())
        return E_ACCESSDENIED;
    if (!HasParam(index))
        return ReportAudioErrorIfFailed(E_UNEXPECTED);
    return track_.EndCapture(static_cast<int>(index), refTime, flags);
}

// ------------------------------------------------------------ CAutoTrackHost

std::uint32_t CAudParamCollection::GetSampleRate() const {
    // Asked in order: the time server, the owner, then 44100. A failed lookup is recorded but
    // doesn't end the search, and a rate of 0 or less counts as no answer, so the result is always
    // above 0.
    if (automationDoc_) {
        platform::com::ComPtr<ITimeConvert> server;
        const HRESULT hr = automationDoc_->GetTimeServer(server.GetAddressOf());
        if (SUCCEEDED(hr) && server) {
            const std::int32_t rate = server->GetSampleRate();
            if (rate > 0)
                return static_cast<std::uint32_t>(rate);
        } else if (FAILED(hr)) {
            SetLastAudioError(hr);
        }
    }
    if (owner_) {
        const std::int32_t rate = owner_->GetSampleRate();
        if (rate > 0)
            return static_cast<std::uint32_t>(rate);
    }
    return kDefaultRate;
}

std::int32_t CAudParamCollection::GetPlayPosition() const {
    return track_.Now();
}
