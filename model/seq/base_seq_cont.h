// CBaseSeqCont: the common base of the three levels of the project tree
// (sequence, track, stream): identity, name, parent link and placement in
// time, with the absolute offset, start and end cached and refreshed lazily.
// Used on the user-interface thread inside the edit bracket; no locking here.
#pragma once

#include <cstdint>

#include "model/time/cached_time.h"
#include "model/seq/seq_cont_busy_guard.h"
#include "model/time/xtime.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"
#include "platform/system/cstring.h"

class CBaseSeqCont {
public:
    // The length of a new container: unbounded.
    static constexpr std::int32_t kUnboundedTicks = 0x7FFFFFFF;

    CBaseSeqCont(const CBaseSeqCont&) = delete;
    CBaseSeqCont& operator=(const CBaseSeqCont&) = delete;

    virtual CBaseSeqCont* GetParent();
    // Gaining a first parent makes the container relative, losing it makes
    // it absolute; the stored offset is kept as it is.
    virtual void SetParent(CBaseSeqCont* parent);
    // `raw` is for derived classes that show a name other than the stored one.
    virtual CString GetName(BOOL raw = FALSE);
    virtual void SetName(const CString& name);
    virtual std::int32_t GetIndex();
    virtual HRESULT SetIndex(std::int32_t index);
    virtual void GetGuid(GUID* out);
    // Switches between an absolute and a parent-relative offset, keeping the
    // absolute placement. E_FAIL when asked to go relative without a parent.
    virtual HRESULT SetAbsolute(BOOL absolute);
    virtual BOOL IsAbsolute();
    virtual const CXTime& GetAbsOffset();
    virtual CXTime GetAbsOffsetAs(int form);
    // `time` is absolute; the offset is kept in tick form.
    virtual HRESULT SetOffset(const CXTime& time);
    // `time` is relative to the parent's absolute offset.
    virtual HRESULT SetRelativeOffset(const CXTime& time);
    virtual void GetRelativeOffset(CXTime* out);
    virtual void SetStart(const CXTime& time);
    virtual const CXTime& GetStart();
    // Absolute offset + start, in the start's form.
    virtual CXTime GetAbsStart();
    virtual CXTime GetAbsStartAs(int form);
    // Absolute start + length, in the start's form.
    virtual CXTime GetAbsEnd();
    virtual CXTime GetAbsEndAs(int form);
    // A negative length becomes zero; the length takes the start's form,
    // measured from the absolute start. `flag` is for derived classes.
    virtual void SetLength(const CXTime& time, int flag);
    virtual const CXTime& GetLength();
    // Start + length, relative to the offset.
    virtual void GetEnd(CXTime* out);
    // Length = time - absolute start; before the start: 0 ticks and E_FAIL.
    virtual HRESULT SetAbsEnd(const CXTime& time);
    // Moves the start edge and keeps the absolute end; past the end the
    // length becomes 0 ticks and the result E_FAIL (the start still moves).
    virtual HRESULT SetAbsStart(const CXTime& time);
    // Moves the whole container so that its absolute start becomes `time`.
    virtual HRESULT MoveAbsStartTo(const CXTime& time);
    virtual HRESULT SetConverter(ITimeConvert* converter);
    virtual void InvalidateTimes();
    virtual void CopyTimesFrom(CBaseSeqCont* other);
    virtual void CopyPlacementFrom(CBaseSeqCont* other);
    virtual void CopyIdentityFrom(CBaseSeqCont* other);
    virtual void SwapTimesWith(CBaseSeqCont* other);
    virtual void SwapWith(CBaseSeqCont* other);

    // The parent's parent (for a stream: its sequence), or null.
    CBaseSeqCont* GetGrandParent();

protected:
    // A new container: fresh GUID, no name, no parent, index -1, offset and
    // start 0 ticks, unbounded length, absolute; all times on `converter`.
    explicit CBaseSeqCont(ITimeConvert* converter);
    // Not virtual: derived objects are destroyed through their own bases.
    ~CBaseSeqCont() = default;

    void InvalidateOffsetCache();
    void InvalidateStartCache();
    void InvalidateEndCache();

    // Meaning given by the derived classes; exchanged by SwapWith.
    std::uint32_t m_stateWords[3] = {0, 1, 0};
    GUID m_guid{};
    CString m_name;
    CBaseSeqCont* m_parent = nullptr;  // not owned
    std::int32_t m_index = -1;
    CXTime m_offset;
    CXTime m_start;
    CXTime m_length;
    CachedTime m_absOffsetCache;
    CachedTime m_absStartCache;
    CachedTime m_absEndCache;
    std::uint32_t m_absolute = 1;
    // The words of the container's busy guard (both 0 = free).
    CSeqContSpinWords m_spinWords;

private:
    static void Invalidate(CachedTime& cache);
    // Exchanges offset, start, length and the absolute flag.
    void SwapTimeFields(CBaseSeqCont* other);
};
