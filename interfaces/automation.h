// The automation engine's component interfaces, enumerations and records, as
// the program and the Pelmoxa library exchange them across the shared-library
// boundary (method order is the binary contract). Declarations only; the
// threading rules of each object are those of the object that implements it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interfaces/mp_curve_type.h"
#include "interfaces/time_convert.h"
#include "platform/com/unknown.h"

// ------------------------------------------------------------------ classes

// The type library that describes these interfaces (version 4.0, locale 0x409).
inline constexpr GUID LIBID_Automation =
    platform::com::guidOf("4B19EC1B-8A57-41E8-B763-D0E06A1126A2");
// COM finds a registered type library by its identifier together with its version and locale, so
// this pair has to agree with the library that is registered; the identifier alone is not enough.
inline constexpr unsigned short kAutomationTypeLibMajor = 4;
inline constexpr unsigned short kAutomationTypeLibMinor = 0;

// Class identifiers name what a client asks COM to create. They are separate from the interface
// identifiers further down, which name what is then asked of the object.
inline constexpr CLSID CLSID_AutomationDoc =
    platform::com::guidOf("9600E01B-E5BD-43DF-87C1-3D7905871B12");
inline constexpr CLSID CLSID_AutomationTransport =
    platform::com::guidOf("CF64B382-62B1-4D0D-8084-034E92548351");
inline constexpr CLSID CLSID_NamedGuids =
    platform::com::guidOf("9D978B5D-6028-4001-B740-598267C559B9");

// ------------------------------------------- identifiers shared with the host

inline constexpr GUID CONNTYPE_AUDIO =
    platform::com::guidOf("B7BDD946-001C-11D4-8544-009027DC745A");
// Differs from CONNTYPE_AUDIO only inside the first group (B7BDD956 against B7BDD946). Several of
// these identifiers share their tail in this way, so a comparison has to cover all 16 bytes.
inline constexpr GUID CONNTYPE_STRIP =
    platform::com::guidOf("B7BDD956-001C-11D4-8544-009027DC745A");
inline constexpr GUID CONNTYPE_NORECORD =
    platform::com::guidOf("86FB67FF-6838-415D-AADE-E48E4E03E5F7");
inline constexpr GUID CONNTYPE_MIDI = platform::com::guidOf("B7BDD95A-001C-11D4-8544-009027DC745A");
inline constexpr GUID CONNTYPE_ENVELOPE =
    platform::com::guidOf("B7BDD95F-001C-11D4-8544-009027DC745A");
inline constexpr GUID CONNTYPE_WIDGET =
    platform::com::guidOf("6FA5C1CD-1C8D-11D4-854E-009027DC745A");
inline constexpr GUID CONNTYPE_HIDDEN =
    platform::com::guidOf("F35A36A3-276D-11D4-8550-009027DC745A");
// One digit away from CONNTYPE_WIDGET: 6FA5C1CC here, 6FA5C1CD there. A copying slip between the
// two still compiles and still looks plausible.
inline constexpr GUID CONTAINER_CLIP =
    platform::com::guidOf("6FA5C1CC-1C8D-11D4-854E-009027DC745A");
inline constexpr GUID CONTAINER_TRACK =
    platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
inline constexpr GUID CONTAINER_BUS = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
inline constexpr GUID CATEGORY_PLUGIN =
    platform::com::guidOf("934C883E-1D13-11D4-854E-009027DC745A");
inline constexpr GUID CATEGORY_MIXER =
    platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");

// A container number or handle that names no container (a wildcard in filters),
// and a parameter number that stands for any parameter.
inline constexpr std::int32_t kNoContainer = INT32_MIN;
// All bits set, which is also what -1 becomes when converted to this type. Zero therefore stays
// free as an ordinary parameter number and must not be used to mean "any".
inline constexpr std::uint32_t kAnyParameter = 0xFFFFFFFFu;

// ------------------------------------------------------------- enumerations

enum AUTOMATION_MODE : std::int32_t {
    // The fixed 32-bit underlying type gives the enumeration one width on both sides of the
    // library boundary. The numbers cross as they are, so renumbering a value would change what
    // the other side reads.
    AUTOMATION_MODE_NONE = 0,
    AUTOMATION_MODE_LIVE = 1,
    AUTOMATION_MODE_READWRITE = 2,
};

// The named parts are separate bits and can be combined: CLIP with BUS is 1 | 8 = 9. The |
// operator on these enumerators yields an integer, so the result needs a cast before it goes to
// SetRenderMode.
enum AUTOMATION_RENDERMODE : std::int32_t {
    AUTOMATION_RENDERMODE_NONE = 0,
    AUTOMATION_RENDERMODE_CLIP = 1,
    AUTOMATION_RENDERMODE_TRACK = 2,
    // Still occupies bit 4 and is still covered by AUTOMATION_RENDERMODE_ALL. Giving the bit to
    // something else would change the meaning of masks that already carry it.
    AUTOMATION_RENDERMODE_AUX_OBSOLETE = 4,
    AUTOMATION_RENDERMODE_BUS = 8,
    AUTOMATION_RENDERMODE_EFFECTS = 0x100,
    AUTOMATION_RENDERMODE_MIXER = 0x200,
    // Sets all sixteen low bits, which is more than the named parts joined together (0x30F). Test
    // a mode for the bits of interest; comparing a joined mask with this value for equality fails.
    AUTOMATION_RENDERMODE_ALL = 0xffff,
};

// Alternatives, not bits: DISABLED is 3, which as a mask would read as OVERWRITE with AUTOPUNCH,
// so compare for equality. A variable cleared to zero means TOUCH, not DISABLED.
enum AUTOMATION_RECORDMODE : std::int32_t {
    AUTOMATION_RECORDMODE_TOUCH = 0,
    AUTOMATION_RECORDMODE_OVERWRITE = 1,
    AUTOMATION_RECORDMODE_AUTOPUNCH = 2,
    AUTOMATION_RECORDMODE_DISABLED = 3,
};

// An unscoped enumeration puts SEND, LOOP and PREROLL straight into the global namespace. Two
// interfaces below have methods called SEND and PREROLL, which hide these values inside those
// classes and the classes derived from them.
enum SEND_TYPE : std::int32_t {
    SEND = 0,
    LOOP = 1,
    PREROLL = 2,
};

enum _MP_Type : std::int32_t {
    MPT_INT = 0,
    MPT_FLOAT = 1,
    MPT_BOOL = 2,
    MPT_ENUM = 3,
    // One past the last type, so it serves as a bound and is not a type itself: a number is in
    // range when it is at least 0 and less than MPT_MAX.
    MPT_MAX = 4,
};

// The nonzero values are separate bits (1, 2, 4). PUNCH_REFTIME is zero, so masking cannot detect
// it; it has to be recognised by comparison or by the absence of the other bits.
enum PUNCH_TYPE : std::int32_t {
    PUNCH_REFTIME = 0,
    PUNCH_NOW = 1,
    PUNCH_RESERVED = 2,
    PUNCH_OVERWRITE = 4,
};

// Zero is a real mode here, so a gang mode variable that was merely cleared reads as ABSOLUTE and
// not as "unset".
enum GANG_MAPPINGMODE : std::int32_t {
    GANG_MAPPINGMODE_ABSOLUTE = 0,
    GANG_MAPPINGMODE_RELATIVE = 1,
    GANG_MAPPINGMODE_CUSTOM = 2,
};

// Taken by IParamConnectionGroup::UnadviseEx; plain Unadvise has no options argument. The two KEEP
// values are separate bits, together 1 | 2 = 3, and the combination needs a cast back to this
// type.
enum UNADVISE_OPTIONS : std::int32_t {
    UNADVISE_DEFAULT = 0,
    UNADVISE_KEEP_GROUP = 1,
    UNADVISE_KEEP_ATTRIBUTES = 2,
};

// Used by the Snapshot of IParamConnectionGroups, which covers a collection; the Snapshot of a
// single group takes no such choice.
enum SNAPSHOT_TYPE : std::int32_t {
    SNAPSHOT_ALL = 0,
    SNAPSHOT_ENABLED = 1,
};

// ------------------------------------------------------------------ records
// Little-endian, natural alignment; the offsets are part of the contract.

static_assert(offsetof(GUID, Data1) == 0 && offsetof(GUID, Data2) == 4 &&
              offsetof(GUID, Data3) == 6 && offsetof(GUID, Data4) == 8 && sizeof(GUID) == 16);

// Five four-byte members take 20 bytes and each text takes 32 * 2 = 64, which puts the label at 84
// and the end at 148. This holds only with a two-byte WCHAR; a four-byte one would give 20 + 128 +
// 128 = 276.
struct _MP_PARAMINFO {
    _MP_Type mpType;
    std::uint32_t mopCaps;
    // The range is kept as float while the interface methods carry values as double. A float 0.1
    // widened to double is not equal to the double 0.1, so a value at a limit should not be tested
    // for exact equality across the two.
    float mpdMinValue;
    float mpdMaxValue;
    float mpdNeutralValue;
    // Counted in WCHAR units, not bytes. A null-terminated text has room for 31 units before its
    // terminator, so longer text must be cut before it is copied in.
    WCHAR szUnitText[32];
    WCHAR szLabel[32];
};
static_assert(sizeof(_MP_PARAMINFO) == 148);
// The size check alone would miss an exchange of members of equal size: swapping mpdMinValue and
// mpdMaxValue still gives 148 bytes. The offsets catch that.
static_assert(offsetof(_MP_PARAMINFO, mpType) == 0 && offsetof(_MP_PARAMINFO, mopCaps) == 4 &&
              offsetof(_MP_PARAMINFO, mpdMinValue) == 8 &&
              offsetof(_MP_PARAMINFO, mpdMaxValue) == 12 &&
              offsetof(_MP_PARAMINFO, mpdNeutralValue) == 16 &&
              offsetof(_MP_PARAMINFO, szUnitText) == 20 && offsetof(_MP_PARAMINFO, szLabel) == 84);

// Two 8-byte times and four 4-byte members fill 32 bytes with no padding. As 32 is a multiple of
// the 8-byte alignment, segment n of an array begins at byte 32 * n.
struct _MP_ENVELOPE_SEGMENT {
    std::int64_t rtStart;
    std::int64_t rtEnd;
    float valStart;
    float valEnd;
    // The type comes from mp_curve_type.h. If it grew beyond four bytes, flags could no longer sit
    // at offset 28 and the checks below would stop the build.
    _MP_CURVE_TYPE iCurve;
    std::uint32_t flags;
};
static_assert(sizeof(_MP_ENVELOPE_SEGMENT) == 32);
static_assert(offsetof(_MP_ENVELOPE_SEGMENT, rtStart) == 0 &&
              offsetof(_MP_ENVELOPE_SEGMENT, rtEnd) == 8 &&
              offsetof(_MP_ENVELOPE_SEGMENT, valStart) == 16 &&
              offsetof(_MP_ENVELOPE_SEGMENT, valEnd) == 20 &&
              offsetof(_MP_ENVELOPE_SEGMENT, iCurve) == 24 &&
              offsetof(_MP_ENVELOPE_SEGMENT, flags) == 28);

// One connection's attributes as FindAttributes hands them out (a
// task-allocated array that the caller frees).
struct CONNECTION_ATTRIBUTES {
    GUID guidTypeID;
    GUID guidContainerID;
    std::int32_t nContainerNum;
    // A second container identifier beside guidContainerID. The search methods take the two as
    // separate filters, so one cannot stand in for the other.
    GUID guidContainerGUID;
    GUID guidCategoryID;
    GUID guidCategoryClsid;
    GUID guidParameterType;
    std::uint32_t dwParameterNum;
};
// Six GUIDs of 16 bytes and two 4-byte numbers make 96 + 8 = 104. A GUID needs only 4-byte
// alignment, so guidContainerGUID follows the number at 36 without a gap.
static_assert(sizeof(CONNECTION_ATTRIBUTES) == 104);
static_assert(offsetof(CONNECTION_ATTRIBUTES, guidTypeID) == 0 &&
              offsetof(CONNECTION_ATTRIBUTES, guidContainerID) == 16 &&
              offsetof(CONNECTION_ATTRIBUTES, nContainerNum) == 32 &&
              offsetof(CONNECTION_ATTRIBUTES, guidContainerGUID) == 36 &&
              offsetof(CONNECTION_ATTRIBUTES, guidCategoryID) == 52 &&
              offsetof(CONNECTION_ATTRIBUTES, guidCategoryClsid) == 68 &&
              offsetof(CONNECTION_ATTRIBUTES, guidParameterType) == 84 &&
              offsetof(CONNECTION_ATTRIBUTES, dwParameterNum) == 100);

// --------------------------------------------------------------- interfaces

struct IParamConnection;
// The interfaces refer to one another in a circle: a group takes connections, and a connection
// hands out its group. They use each other only through pointers, so these incomplete declarations
// are enough to break the circle.
struct IParamConnectionGroup;
struct IParamGang;
struct IEnumParamConnections;
struct IEnumParamConnectionGroups;
struct IEnumParamConnectionEnvelopes;
struct IEnumParamGangs;
struct INamedGuid;
struct IEnumNamedGuids;

// Holds the settings of one automation document as Set and Get pairs, and maps between container
// numbers and handles, kept apart by the container category passed as the first argument.
struct IAutomationDoc : IUnknown {
    VEXIL_INTERFACE_ID(IAutomationDoc, "94BBA3CB-1F2D-4524-9F45-BA66E07A168D");
    virtual HRESULT SetAutomationMode(AUTOMATION_MODE eAutomationMode) = 0;
    virtual HRESULT GetAutomationMode(AUTOMATION_MODE* peAutomationMode) = 0;
    virtual HRESULT SetRenderMode(AUTOMATION_RENDERMODE eRenderMode) = 0;
    virtual HRESULT GetRenderMode(AUTOMATION_RENDERMODE* peRenderMode) = 0;
    // The flag and both limits go in one call, so a caller never has to pass through a new start
    // paired with an old end. Flags cross the boundary as 32-bit integers, not as C++ bool, whose
    // usual size is one byte.
    virtual HRESULT SetLoopProperties(std::int32_t bLoop, std::int64_t rtLoopStart,
                                      std::int64_t rtLoopEnd) = 0;
    virtual HRESULT GetLoopProperties(std::int32_t* pbLoop, std::int64_t* prtLoopStart,
                                      std::int64_t* prtLoopEnd) = 0;
    virtual HRESULT SetRecordMode(AUTOMATION_RECORDMODE eAutomationRecordMode) = 0;
    virtual HRESULT GetRecordMode(AUTOMATION_RECORDMODE* peAutomationRecordMode) = 0;
    virtual HRESULT SetPunchIn(std::int64_t rtPunchIn) = 0;
    virtual HRESULT SetPunchOut(std::int64_t rtPunchOut) = 0;
    virtual HRESULT GetPunchIn(std::int64_t* prtPunchIn) = 0;
    virtual HRESULT GetPunchOut(std::int64_t* prtPunchOut) = 0;
    virtual HRESULT SetTimeServer(ITimeConvert* pTimeServer) = 0;
    // Under the COM rules an interface pointer handed out through a double pointer carries a
    // reference, which the caller must release. The same applies to the other methods here that
    // return an interface this way.
    virtual HRESULT GetTimeServer(ITimeConvert** ppTimeServer) = 0;
    // The handle comes back through pnHandle, so the implementation chooses it.
    // CreateContainerHandleAs takes the handle from the caller instead, for a container whose
    // handle is already settled.
    virtual HRESULT CreateContainerHandle(GUID* catidContainer, INT nContainer, INT* pnHandle) = 0;
    virtual HRESULT CreateContainerHandleAs(GUID* catidContainer, INT nContainer, INT nHandle) = 0;
    virtual HRESULT GetContainerHandle(GUID* catidContainer, INT nContainer, INT* phContainer) = 0;
    virtual HRESULT GetContainerNumber(GUID* catidContainer, INT nHandle, INT* pnContainer) = 0;
    // With no out parameter, the answer can come back only in the HRESULT. SUCCEEDED accepts
    // S_FALSE as well as S_OK, so a yes-or-no result of this kind has to be compared with S_OK
    // itself.
    virtual HRESULT HandleExists(GUID* catidContainer, INT nHandle) = 0;
    virtual HRESULT ContainerExists(GUID* catidContainer, INT nContainer) = 0;
    virtual HRESULT GetHandleMapSize(GUID* catidContainer, UINT* pnSize) = 0;
    // Reads one pair by index, with GetHandleMapSize giving the number of pairs. These are
    // separate calls, so the map must stay unchanged during a walk or pairs may be missed or read
    // twice.
    virtual HRESULT GetHandleMapPair(GUID* catidContainer, UINT ix, INT* pnContainer,
                                     INT* phHandl) = 0;

protected:
    // Being protected, it stops a delete through the interface pointer; lifetime goes through
    // AddRef and Release. It is not virtual because a virtual destructor would add to the method
    // table, which is the binary contract.
    ~IAutomationDoc() = default;
};

struct IAutomationRenderer : IUnknown {
    VEXIL_INTERFACE_ID(IAutomationRenderer, "2B2EAB00-832E-11D4-8ECE-00104BC92503");
    virtual HRESULT Begin(std::int64_t rtBegin) = 0;
    virtual HRESULT End() = 0;
    // Inside this class and its implementations the plain name SEND means this method, so the
    // enumerator has to be written ::SEND or SEND_TYPE::SEND.
    virtual HRESULT SEND(std::int64_t rtBegin, std::int64_t rtEnd, SEND_TYPE eSendType) = 0;
    virtual HRESULT IsRendering() = 0;
    virtual HRESULT IsRenderingGroup(IParamConnectionGroup* pGroup) = 0;
    virtual HRESULT AddRenderGroup(IParamConnectionGroup* pGroup) = 0;

protected:
    ~IAutomationRenderer() = default;
};

// Joins connections that share one automated value. Methods that take pConn are told which member
// is concerned, since one group can hold several.
struct IParamConnectionGroup : IUnknown {
    VEXIL_INTERFACE_ID(IParamConnectionGroup, "EE7E6F23-24E9-4835-B75E-D83198ADF387");
    virtual HRESULT GetID(GUID* pID) = 0;
    // By COM convention a string returned through LPWSTR* is task memory that the caller frees
    // with CoTaskMemFree, whereas the string given to SetName stays the caller's.
    virtual HRESULT GetName(LPWSTR* ppwsz) = 0;
    virtual HRESULT SetName(LPWSTR pwsz) = 0;
    virtual HRESULT Advise(IParamConnection* pConn) = 0;
    virtual HRESULT Unadvise(IParamConnection* pConn) = 0;
    virtual HRESULT UnadviseEx(IParamConnection* pConn, UNADVISE_OPTIONS eOptions) = 0;
    virtual HRESULT DeleteAttributes() = 0;
    virtual HRESULT MergeFrom(IParamConnectionGroup* pGroup) = 0;
    virtual HRESULT GetConnectionCount(std::uint32_t* pulConnections) = 0;
    virtual HRESULT EnumParamConnections(IEnumParamConnections** ppEnum) = 0;
    // The container and parameter numbers are passed by value, so their wildcards are special
    // values: kNoContainer and kAnyParameter. pulCount tells how many elements the returned array
    // holds.
    virtual HRESULT FindAttributes(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                   GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                   GUID* pParameterType, std::uint32_t dwParameterNum,
                                   CONNECTION_ATTRIBUTES** ppAttributes,
                                   std::uint32_t* pulCount) = 0;
    virtual HRESULT GetValue(double* pdValue) = 0;
    virtual HRESULT GetOffsetValue(double* pdValue) = 0;
    virtual HRESULT GetCurrentValue(double* pdValue) = 0;
    virtual HRESULT GetValueAt(std::int64_t rt, double* pdValue) = 0;
    // Takes the time by pointer, unlike GetValueAt, so the call is able to change it. Pass a copy
    // if the original time is still needed afterwards.
    virtual HRESULT GetAutomationValueAt(std::int64_t* prt, double* pdValue) = 0;
    // Receives both ends of the step, so the group can consider the whole stretch between them and
    // not just the new position.
    virtual HRESULT SetNow(std::int64_t refTimePrev, std::int64_t refTimeNow) = 0;
    virtual HRESULT EnableGroup(std::int32_t bEnabled) = 0;
    virtual HRESULT IsGroupEnabled() = 0;
    virtual HRESULT InitRender() = 0;
    virtual HRESULT EndRender() = 0;
    virtual HRESULT Notify(IParamConnection* pConn, double dValue, std::int32_t bForceNotify) = 0;
    // Passes the envelope value and the offset as two numbers, where Notify passes a single one;
    // adding them up beforehand would lose the split.
    virtual HRESULT NotifyEx(IParamConnection* pConn, double dEnvelopeValue,
                             double dValueOffset) = 0;
    virtual HRESULT Reset(IParamConnection* pConn) = 0;
    // Despite its name, cPoints is the length of an array of segments: 3 stands for three
    // _MP_ENVELOPE_SEGMENT records, 96 bytes. IParamConnection::OnAddEnvelope takes the same
    // arguments without pConn.
    virtual HRESULT AddEnvelope(IParamConnection* pConn, std::uint32_t cPoints,
                                _MP_ENVELOPE_SEGMENT* pEnvelope, std::int64_t refTimeStart,
                                std::int64_t refTimeEnd) = 0;
    virtual HRESULT FlushEnvelope(IParamConnection* pConn, std::int64_t refTimeStart,
                                  std::int64_t refTimeEnd) = 0;
    // The array and its length both travel through pointers here, unlike in AddEnvelope, where the
    // caller supplies the array and passes the count by value.
    virtual HRESULT SendEnvelope(std::int64_t refTimeStart, std::int64_t refTimeEnd,
                                 std::uint32_t* pcPoints, _MP_ENVELOPE_SEGMENT** ppEnvelope,
                                 SEND_TYPE eSendType) = 0;
    virtual HRESULT ResendEnvelope(IParamConnection* pConn, std::int64_t refTimeStart) = 0;
    virtual HRESULT EnableRecord(std::int32_t bEnabled) = 0;
    virtual HRESULT IsRecordEnabled() = 0;
    virtual HRESULT InitRecord() = 0;
    virtual HRESULT EndRecord() = 0;
    virtual HRESULT PunchIn(IParamConnection* pConn, std::int64_t refTimeStart,
                            PUNCH_TYPE ePunch) = 0;
    virtual HRESULT PunchOut(IParamConnection* pConn, std::int64_t refTimeEnd,
                             PUNCH_TYPE ePunch) = 0;
    // The time-out is a 32-bit count of milliseconds, unlike the 64-bit times of PunchIn and
    // PunchOut, so the two cannot be mixed without conversion.
    virtual HRESULT SetTimeoutPunch(IParamConnection* pConn, std::int32_t bState,
                                    INT nTimeoutMilisecs) = 0;
    virtual HRESULT GetTimeoutPunch(IParamConnection* pConn, std::int32_t* pbState,
                                    INT* pnTimeoutMilisecs) = 0;
    virtual HRESULT Snapshot() = 0;
    virtual HRESULT GetGang(IParamGang** ppGang) = 0;
    virtual HRESULT SetGang(IParamGang* pGang) = 0;
    virtual HRESULT GetMappedMin(double* pdMin) = 0;
    // Each limit has its own call, so a change of range passes through a mixed state. Going from
    // 0..1 to 2..3, setting the minimum first gives 2..1 for a moment; setting the maximum first
    // gives 0..3.
    virtual HRESULT SetMappedMin(double dMin) = 0;
    virtual HRESULT GetMappedMax(double* pdMax) = 0;
    virtual HRESULT SetMappedMax(double dMax) = 0;
    virtual HRESULT OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) = 0;
    virtual HRESULT OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) = 0;
    virtual HRESULT SetNotifyMode(std::int32_t bIsOffsetMode) = 0;
    virtual HRESULT GetNotifyMode(std::int32_t* pbIsOffsetMode) = 0;
    virtual HRESULT SetInitialOffset(double dValue) = 0;
    virtual HRESULT HasEnvelope() = 0;

protected:
    ~IParamConnectionGroup() = default;
};

// The scrub state of a connection group, asked for by query on the group: the
// program tells every group of a project while the user scrubs (1) and when the
// scrub ends (0). Other states are refused with E_INVALIDARG.
struct IParamConnectionGroupScrub : IUnknown {
    // A separate interface with its own identifier leaves the method table of
    // IParamConnectionGroup as it is. Callers must allow for the query to fail on a group that
    // does not offer it.
    VEXIL_INTERFACE_ID(IParamConnectionGroupScrub, "865B2A3E-87B1-4B69-B4FB-C91EBCDD4D11");
    virtual HRESULT SetScrubState(std::int32_t nState) = 0;
    virtual HRESULT GetScrubState(std::int32_t* pnState) = 0;

protected:
    ~IParamConnectionGroupScrub() = default;
};

// A parameter of the program that the engine automates; implemented by the
// program.
struct IParamConnection : IUnknown {
    VEXIL_INTERFACE_ID(IParamConnection, "8F306B08-9160-4520-ABB6-A2CB83D66B80");
    virtual HRESULT GetID(GUID* pID) = 0;
    virtual HRESULT SetID(GUID* pID) = 0;
    virtual HRESULT GetName(LPWSTR* ppwsz) = 0;
    virtual HRESULT SetName(LPWSTR pwsz) = 0;
    virtual HRESULT GetConnectionType(GUID* pConnectionType) = 0;
    virtual HRESULT SetConnectionType(GUID* pConnectionType) = 0;
    virtual HRESULT GetContainerAttributes(GUID* pContainerID, INT* pnContainerNum, GUID* pID) = 0;
    // Adds the handle to what GetContainerAttributes returns. SetContainerAttributes takes no
    // handle, so a container is set by its number.
    virtual HRESULT GetContainerAttributesWithHandle(GUID* pContainerID, INT* pnContainerNum,
                                                     INT* phHandle, GUID* pID) = 0;
    virtual HRESULT SetContainerAttributes(GUID* pContainerID, INT nContainerNum, GUID* pID) = 0;
    virtual HRESULT GetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) = 0;
    virtual HRESULT SetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) = 0;
    virtual HRESULT GetParameterAttributes(GUID* pParameterType,
                                           std::uint32_t* pdwParameterNum) = 0;
    virtual HRESULT GetParameterName(LPWSTR* ppwsz) = 0;
    virtual HRESULT SetParameterAttributes(GUID* pParameterType, std::uint32_t dwParameterNum) = 0;
    virtual HRESULT SetParameterName(LPWSTR pwsz) = 0;
    virtual HRESULT Lock(std::int32_t bLock) = 0;
    virtual HRESULT BindToConnectionGroup() = 0;
    virtual HRESULT GetNeutralValue(double* pdNeutral) = 0;
    virtual HRESULT SetNeutralValue(double dNeutral) = 0;
    virtual HRESULT SetInitialOffset(double dValue) = 0;
    virtual HRESULT GetCurrentValue(double* pdValue) = 0;
    virtual HRESULT GetConnectionGroup(IParamConnectionGroup** ppGroup) = 0;
    virtual HRESULT SetConnectionGroup(IParamConnectionGroup* pGroup) = 0;
    virtual HRESULT GetParamInfo(_MP_PARAMINFO* pInfo) = 0;
    // The On methods run in the opposite direction, from the engine into the program's connection.
    // Many repeat the arguments of a group method without pConn, so a change to one list concerns
    // its partner too.
    virtual HRESULT OnAdvise(IParamConnection* pParam) = 0;
    virtual HRESULT OnUnadvise(IParamConnection* pParam) = 0;
    virtual HRESULT OnNotify(double dValue) = 0;
    virtual HRESULT OnModeChange(std::int32_t bOffsetMode) = 0;
    virtual HRESULT OnReset() = 0;
    virtual HRESULT OnAddEnvelope(std::uint32_t cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope,
                                  std::int64_t refTimeStart, std::int64_t refTimeEnd) = 0;
    virtual HRESULT OnFlushEnvelope(std::int64_t refTimeStart, std::int64_t refTimeEnd) = 0;
    virtual HRESULT OnEnableGroup(std::int32_t bEnabled) = 0;
    virtual HRESULT OnEnableRecord(std::int32_t bEnabled) = 0;
    virtual HRESULT OnInitRecord() = 0;
    virtual HRESULT OnEndRecord() = 0;
    virtual HRESULT OnPunchIn(std::int64_t refTimeStart, PUNCH_TYPE ePunch) = 0;
    virtual HRESULT OnPunchOut(std::int64_t refTimeEnd, PUNCH_TYPE ePunch) = 0;
    virtual HRESULT OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) = 0;
    virtual HRESULT OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) = 0;
    // Takes a plain IUnknown because COM settles identity by comparing the IUnknown pointers
    // obtained through QueryInterface; pointers to two different interfaces of one object may
    // differ.
    virtual HRESULT IsEqualDoc(IUnknown* pUnk) = 0;
    virtual HRESULT IsOffsetable() = 0;
    // Whether the track view shows the connection's envelope: S_OK when it
    // is hidden, S_FALSE when shown. A connection that keeps no display
    // state shows it and refuses a change.
    virtual HRESULT IsEnvelopeHidden() { return S_FALSE; }
    // The comma expression discards bShown, which avoids an unused-parameter warning, and returns
    // E_NOTIMPL. Having a body lets connections without display state leave the method out;
    // callers must expect the failure.
    virtual HRESULT SetEnvelopeShown(std::int32_t bShown) { return (void)bShown, E_NOTIMPL; }

protected:
    // IParamConnectionEnvelope continues this method table, so a virtual destructor or a further
    // virtual method here would move GetEnvelope and GetValueAt to later entries.
    ~IParamConnection() = default;
};

// Ties connection groups together, one level above the way a group ties connections. The group's
// OnGangAdvise and OnGangUnadvise name both the group and the gang concerned.
struct IParamGang : IUnknown {
    VEXIL_INTERFACE_ID(IParamGang, "AC6B4C00-4373-11D4-8ECE-00104BC92503");
    virtual HRESULT GetID(GUID* pID) = 0;
    virtual HRESULT GetName(LPWSTR* ppwsz) = 0;
    virtual HRESULT SetName(LPWSTR pwsz) = 0;
    // An untyped block whose length travels separately. The interface says nothing of its format,
    // so writer and reader must agree on it, and the size must be passed along with the pointer.
    virtual HRESULT GetData(void** pv, std::uint32_t* pdwSize) = 0;
    virtual HRESULT SetData(void* pv, std::uint32_t dwSize) = 0;
    virtual HRESULT GetMappingMode(GANG_MAPPINGMODE* peMode) = 0;
    virtual HRESULT SetMappingMode(GANG_MAPPINGMODE eMode) = 0;
    virtual HRESULT Advise(IParamConnectionGroup* pGroup) = 0;
    virtual HRESULT Unadvise(IParamConnectionGroup* pGroup) = 0;
    virtual HRESULT Attach(IParamConnectionGroup* pGroup) = 0;
    virtual HRESULT EnumParamConnectionGroups(IEnumParamConnectionGroups** ppEnum) = 0;

protected:
    ~IParamGang() = default;
};

struct IEnumParamConnectionGroups : IUnknown {
    VEXIL_INTERFACE_ID(IEnumParamConnectionGroups, "803E1227-F850-11D3-AD35-97FB22633163");
    // Follows the COM enumerator pattern: with five elements and cElt of 3, the first call yields
    // three and S_OK, the second yields two and S_FALSE. The final batch can thus hold elements
    // even though the result is not S_OK, so go by pcEltFetched.
    virtual HRESULT Next(std::uint32_t cElt, IParamConnectionGroup** ppElt,
                         std::uint32_t* pcEltFetched) = 0;
    virtual HRESULT Skip(std::uint32_t cElt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumParamConnectionGroups** ppEnum) = 0;

protected:
    ~IEnumParamConnectionGroups() = default;
};

struct IEnumParamConnections : IUnknown {
    VEXIL_INTERFACE_ID(IEnumParamConnections, "8138FB08-FAAE-11D3-8543-009027DC745A");
    virtual HRESULT Next(std::uint32_t cElt, IParamConnection** ppElt,
                         std::uint32_t* pcEltFetched) = 0;
    virtual HRESULT Skip(std::uint32_t cElt) = 0;
    virtual HRESULT Reset() = 0;
    // In the COM pattern a clone starts at the current position and then moves on its own, so a
    // nested walk does not disturb the outer one.
    virtual HRESULT Clone(IEnumParamConnections** ppEnum) = 0;

protected:
    ~IEnumParamConnections() = default;
};

// The collection of connection groups: it makes, finds and lists them, and offers punch, time and
// snapshot calls without a group argument, which address the collection and not one member.
struct IParamConnectionGroups : IUnknown {
    VEXIL_INTERFACE_ID(IParamConnectionGroups, "F24FAD7E-1F78-4430-B7DA-14342AA62F87");
    virtual HRESULT Create(GUID* pID, LPWSTR pwsz, IParamConnectionGroup** ppObject) = 0;
    virtual HRESULT Delete(IParamConnectionGroup* pObject) = 0;
    virtual HRESULT Enum(IEnumParamConnectionGroups** ppEnum) = 0;
    virtual HRESULT EnumOffsetable(IEnumParamConnectionGroups** ppEnum) = 0;
    virtual HRESULT GetRecordEnabledCount(std::uint32_t* pulRecordEnabled) = 0;
    virtual HRESULT GetOffsetModeCount(std::uint32_t* pulOffsetModeCount) = 0;
    virtual HRESULT EnumRecordEnabled(IEnumParamConnectionGroups** ppEnum) = 0;
    virtual HRESULT Find(GUID* pID, IParamConnectionGroup** ppObject) = 0;
    virtual HRESULT FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                    GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                    GUID* pParameterType, std::uint32_t dwParameterNum,
                                    LPWSTR pwszParameterName, IEnumParamConnectionGroups** ppEnum,
                                    std::uint32_t* pulCount) = 0;
    // Takes the same filters as FindByAttribute but lists the matching connections instead of
    // groups, so the enumerator types differ and the two counts need not agree.
    virtual HRESULT FindConnectionsByAttribute(
        GUID* pConnectionType, GUID* pContainerID, INT nContainerNum, GUID* pContainerGUID,
        GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, std::uint32_t dwParameterNum,
        LPWSTR pwszParameterName, IEnumParamConnections** ppEnum, std::uint32_t* pulCount) = 0;
    virtual HRESULT PunchIn(std::int64_t refTimeStart, PUNCH_TYPE ePunch) = 0;
    virtual HRESULT PunchOut(std::int64_t refTimeEnd, PUNCH_TYPE ePunch) = 0;
    virtual HRESULT SetNow(std::int64_t refTimePrev, std::int64_t refTimeNow) = 0;
    virtual HRESULT Snapshot(SNAPSHOT_TYPE eSnapshotType) = 0;
    virtual HRESULT GetTimeoutPunchEnable(std::int32_t* pbEnableState) = 0;
    virtual HRESULT SetTimeoutPunchEnable(std::int32_t bEnableState) = 0;
    virtual HRESULT SetDefaultOffsetMode(std::int32_t bOffsetDefault) = 0;
    virtual HRESULT GetDefaultOffsetMode(std::int32_t* pbOffsetDefault) = 0;

protected:
    ~IParamConnectionGroups() = default;
};

struct IParamConnections : IUnknown {
    VEXIL_INTERFACE_ID(IParamConnections, "8138FB09-FAAE-11D3-8543-009027DC745A");
    virtual HRESULT Add(IParamConnection* pObject) = 0;
    virtual HRESULT Enum(IEnumParamConnections** ppEnum) = 0;
    // Looks a connection up by its identifier. IParamConnection has a SetID, so unlike a group's
    // identifier, which its interface can only read, this key can change during the object's life.
    virtual HRESULT Find(GUID* pID, IParamConnection** ppObject) = 0;
    virtual HRESULT FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                    GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                    GUID* pParameterType, std::uint32_t dwParameterNum,
                                    LPWSTR pwszParameterName, IEnumParamConnections** ppEnum,
                                    std::uint32_t* pulCount) = 0;
    virtual HRESULT Remove(IParamConnection* pObject) = 0;
    virtual HRESULT Update(IParamConnection* pObject) = 0;
    virtual HRESULT UpdateLock(IParamConnection* pObject) = 0;

protected:
    ~IParamConnections() = default;
};

// A connection that also serves its envelope; its methods continue those of
// IParamConnection.
struct IParamConnectionEnvelope : IParamConnection {
    VEXIL_INTERFACE_ID(IParamConnectionEnvelope, "DA8CFB52-FAA7-11D3-8543-009027DC745A");
    using InterfaceBase = IParamConnection;
    // Takes dwCount by value in addition to the count returned through pcPoints, so the two must
    // not be confused: one goes in, the other comes back.
    virtual HRESULT GetEnvelope(std::int64_t refTimeStart, std::int64_t refTimeEnd,
                                std::uint32_t* pcPoints, _MP_ENVELOPE_SEGMENT** ppEnvelope,
                                std::uint32_t dwCount) = 0;
    virtual HRESULT GetValueAt(std::int64_t* prt, double* pdValue) = 0;

protected:
    ~IParamConnectionEnvelope() = default;
};

struct IEnumParamConnectionEnvelopes : IUnknown {
    VEXIL_INTERFACE_ID(IEnumParamConnectionEnvelopes, "7C696080-3245-11D4-8ECE-00104BC92503");
    virtual HRESULT Next(std::uint32_t cElt, IParamConnectionEnvelope** ppElt,
                         std::uint32_t* pcEltFetched) = 0;
    virtual HRESULT Skip(std::uint32_t cElt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumParamConnectionEnvelopes** ppEnum) = 0;

protected:
    ~IEnumParamConnectionEnvelopes() = default;
};

// Offers enumeration only. Adding, finding and removing connections are methods of
// IParamConnections.
struct IParamConnectionEnvelopes : IUnknown {
    VEXIL_INTERFACE_ID(IParamConnectionEnvelopes, "7C696081-3245-11D4-8ECE-00104BC92503");
    virtual HRESULT Enum(IEnumParamConnectionEnvelopes** ppEnum) = 0;

protected:
    ~IParamConnectionEnvelopes() = default;
};

struct IParamGangs : IUnknown {
    VEXIL_INTERFACE_ID(IParamGangs, "AC6B4C01-4373-11D4-8ECE-00104BC92503");
    virtual HRESULT Create(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) = 0;
    // Concerns the collection's hold on the gang. Under COM counting, a reference the caller
    // obtained from Create or Find is still its own to release.
    virtual HRESULT Delete(IParamGang* pObject) = 0;
    virtual HRESULT Enum(IEnumParamGangs** ppEnum) = 0;
    virtual HRESULT Find(GUID* pID, IParamGang** ppObject) = 0;

protected:
    ~IParamGangs() = default;
};

struct IEnumParamGangs : IUnknown {
    VEXIL_INTERFACE_ID(IEnumParamGangs, "AC6B4C02-4373-11D4-8ECE-00104BC92503");
    virtual HRESULT Next(std::uint32_t cElt, IParamGang** ppElt, std::uint32_t* pcEltFetched) = 0;
    virtual HRESULT Skip(std::uint32_t cElt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumParamGangs** ppEnum) = 0;

protected:
    ~IEnumParamGangs() = default;
};

struct INamedGuids : IUnknown {
    VEXIL_INTERFACE_ID(INamedGuids, "5F270E48-7075-4E34-BDD6-59F30637B17E");
    virtual HRESULT Create(GUID* pID, LPWSTR pwsz, INamedGuid** ppObject) = 0;
    virtual HRESULT Delete(INamedGuid* pObject) = 0;
    virtual HRESULT Enum(IEnumNamedGuids** ppEnum) = 0;
    virtual HRESULT Find(GUID* pID, INamedGuid** ppObject) = 0;

protected:
    ~INamedGuids() = default;
};

// Has no SetID, so through this interface only the name can change; the identifier is the one
// handed to INamedGuids::Create, which Find also takes.
struct INamedGuid : IUnknown {
    VEXIL_INTERFACE_ID(INamedGuid, "610D7246-E3A3-4FB2-8291-8087E36B2B39");
    virtual HRESULT GetID(GUID* pID) = 0;
    virtual HRESULT GetName(LPWSTR* ppwsz) = 0;
    virtual HRESULT SetName(LPWSTR pwsz) = 0;

protected:
    ~INamedGuid() = default;
};

struct IEnumNamedGuids : IUnknown {
    VEXIL_INTERFACE_ID(IEnumNamedGuids, "86C35D97-68BC-4A9C-9D40-3E09B57BEBCA");
    // Same enumerator pattern as the others: each pointer received carries a reference, so release
    // every fetched element, including those of a short last batch.
    virtual HRESULT Next(std::uint32_t cElt, INamedGuid** ppElt, std::uint32_t* pcEltFetched) = 0;
    virtual HRESULT Skip(std::uint32_t cElt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumNamedGuids** ppEnum) = 0;

protected:
    ~IEnumNamedGuids() = default;
};

struct IAutomationTransport : IUnknown {
    VEXIL_INTERFACE_ID(IAutomationTransport, "11C1A292-85D0-4471-A17E-405E4EB3EC8B");
    virtual HRESULT SetDocument(IAutomationDoc* pAutomationDoc) = 0;
    virtual HRESULT GetDocument(IAutomationDoc** ppAutomationDoc) = 0;
    // Hides the enumerator of the same name inside this class; write ::PREROLL for the value. The
    // three times share one type, so the compiler cannot notice arguments given in the wrong
    // order.
    virtual HRESULT PREROLL(std::int64_t rtPosition, std::int64_t rtPreroll,
                            std::int64_t rtBuffer) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    // Takes no arguments, so its work can depend only on state the transport already holds, such
    // as the document given to SetDocument and the times given to PREROLL.
    virtual HRESULT PumpData() = 0;
    virtual HRESULT GetRecordedCount(INT* pnRecordedCount) = 0;

protected:
    ~IAutomationTransport() = default;
};
