/*
 * Implements the filter graph: it holds the filters and their names, joins pins directly or
 * through registered filters, moves all filters between stopped, paused and running, queues their
 * events and seeks through the sources. Public methods take the recursive graph lock and hand over
 * to the Locked helpers, which may call public methods again. Connections change while the graph
 * is stopped; state changes walk the filters in an order derived from their connections. Events
 * have a lock of their own, so posting one does not wait for a state change. A class factory
 * registered for the life of the process creates the graphs.
 */
#include "platform/media/system_filter_graph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/media/base_filter.h"
#include "platform/media/base_reference_clock.h"
#include "platform/media/filter_mapper.h"
#include "platform/media/media_file.h"
#include "platform/system/text.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// The platform's monotonic clock as a reference clock.
class CSystemClock final : public CBaseReferenceClock {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == uuidof<IReferenceClock>()) {
            *out = static_cast<IReferenceClock*>(this);
            // The object starts with one reference for its creator; this one belongs to whoever
            // receives the pointer.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override {
        const ULONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    REFERENCE_TIME GetPrivateTime() override {
        // steady_clock does not jump when the wall clock is set, so stream times keep moving
        // forward. Dividing nanoseconds by 100 drops the remainder: 1234567 ns gives 12345 units.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    }

private:
    // The advise thread is stopped in this destructor, while the GetPrivateTime override still
    // exists; once the base destructor runs, a virtual call would no longer reach it.
    ~CSystemClock() { StopAdviseThread(); }
    std::atomic<ULONG> m_refs{1};
};

// One Notify call as it waits in the queue. The parameters are kept as plain numbers, with no
// reference taken on anything they may point to.
struct QueuedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// Hands out the graph's filters (each with a reference).
class CGraphFilterEnum final : public CCountedEnum<IEnumFilters> {
public:
    explicit CGraphFilterEnum(std::vector<IBaseFilter*> filters) : m_filters(std::move(filters)) {
        // The vector is a snapshot with its own references, so filters removed from the graph
        // later stay valid for this enumerator. The loop uses the member because the parameter has
        // been moved from.
        for (IBaseFilter* f : m_filters)
            f->AddRef();
    }
    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
        // A caller asking for several filters must take the count, as a short batch could not be
        // told otherwise; for a single one the result code is enough.
        if (!filters || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        // With three filters, Next(2) gives two and S_OK, the following Next(2) gives one and
        // S_FALSE. Each pointer carries a reference that the caller releases.
        while (n < count && m_position < m_filters.size()) {
            filters[n] = m_filters[m_position++];
            filters[n]->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // The position is held at the end of the list: from position 1 of 3, skipping 5 leaves it
        // at 3.
        m_position = std::min(m_filters.size(), m_position + count);
        return m_position < m_filters.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** out) override {
        if (!out)
            return E_POINTER;
        // The copy takes its own references in the constructor, so either enumerator can go first.
        // It starts at position 0 and then receives this one's position.
        auto* copy = new (std::nothrow) CGraphFilterEnum(m_filters);
        if (!copy)
            return E_OUTOFMEMORY;
        copy->m_position = m_position;
        *out = copy;
        return S_OK;
    }

private:
    ~CGraphFilterEnum() override {
        // Gives back the references the constructor took, one for each entry in the snapshot.
        for (IBaseFilter* f : m_filters)
            f->Release();
    }
    std::vector<IBaseFilter*> m_filters;
    std::size_t m_position = 0;
};

// How deep the intelligent connect may chain filters between two pins.
constexpr int kMaxChain = 4;
// Filters of at least this merit are tried by the intelligent connect.
constexpr std::uint32_t kMinMerit = 0x00200001;

// The graph object with all its interface faces on one reference count. m_filters and m_names run
// in parallel: entry i of one belongs to entry i of the other, so they grow and shrink together.
// m_state changes under m_lock, after the filters have been told. Several bases declare Run, Stop,
// Pause or GetState; one body of matching signature overrides them all.
class CSystemFilterGraph final : public CMediaControl,
                                 public IFilterGraph2,
                                 public IMediaEvent,
                                 public IMediaEventSink,
                                 public IMediaFilter,
                                 public CMediaTimeSeeking {
public:
    CSystemFilterGraph() : CMediaControl("CSystemFilterGraph") {}

    // ---- IUnknown
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        // IUnknown is answered with the same face each time, as COM identity requires: two
        // IUnknown pointers are equal exactly when they name the same object. The other casts
        // select the base that has the requested table of methods.
        void* face = nullptr;
        if (riid == IID_IUnknown || riid == uuidof<IFilterGraph>() ||
            riid == uuidof<IGraphBuilder>() || riid == uuidof<IFilterGraph2>())
            face = static_cast<IFilterGraph2*>(this);
        else if (riid == uuidof<IMediaControl>())
            face = static_cast<IMediaControl*>(this);
        else if (riid == uuidof<IMediaEvent>())
            face = static_cast<IMediaEvent*>(this);
        else if (riid == uuidof<IMediaEventSink>())
            face = static_cast<IMediaEventSink*>(this);
        else if (riid == uuidof<IMediaFilter>() || riid == uuidof<IPersist>())
            face = static_cast<IMediaFilter*>(this);
        else if (riid == uuidof<IMediaSeeking>())
            face = static_cast<IMediaSeeking*>(this);
        if (!face) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *out = face;
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override {
        const ULONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // ---- IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (!filter)
            return E_POINTER;
        // TryThrough and RenderLocked come here with the lock already held, which the recursive
        // mutex allows.
        std::lock_guard hold(m_lock);
        if (std::find(m_filters.begin(), m_filters.end(), filter) != m_filters.end())
            return VFW_E_DUPLICATE_NAME;
        std::u16string chosen = name ? std::u16string(name) : std::u16string();
        HRESULT result = S_OK;
        if (chosen.empty() || FindLocked(chosen)) {
            // A free name: the given one (or "Filter") with a number after it.
            const std::u16string base = chosen.empty() ? std::u16string(u"Filter") : chosen;
            // With "Video" taken the candidates are "Video 1", "Video 2" and so on; without a name
            // they are "Filter 1", "Filter 2". The loop ends because the list of names is finite.
            for (int n = 1;; ++n) {
                std::u16string candidate = base + u" " + platform::text::fromUtf8(std::to_string(n));
                if (!FindLocked(candidate)) {
                    chosen = std::move(candidate);
                    break;
                }
            }
            // The caller hears about a changed name just when it gave one; a name made up for an
            // unnamed filter is a plain success.
            result = name && *name ? VFW_S_DUPLICATE_NAME : S_OK;
        }
        try {
            m_filters.push_back(filter);
            m_names.push_back(chosen);
        } catch (const std::bad_alloc&) {
            // If the second push_back throws, the first has already grown m_filters, and the extra
            // entry must go or every later index would pair a filter with the wrong name. If the
            // first throws, the sizes are equal and nothing is undone.
            if (m_filters.size() > m_names.size())
                m_filters.pop_back();
            return E_OUTOFMEMORY;
        }
        // The graph's own reference is taken before the filter hears of the graph. If the filter
        // refuses to join, the entry, the name and the reference are all taken back, so a failed
        // AddFilter leaves the graph as it was.
        filter->AddRef();
        const HRESULT joined = filter->JoinFilterGraph(this, chosen.c_str());
        if (FAILED(joined)) {
            m_filters.pop_back();
            m_names.pop_back();
            filter->Release();
            return joined;
        }
        if (m_state != State_Stopped) {
            // A filter joins a running graph in the graph's state.
            if (m_clock)
                filter->SetSyncSource(m_clock.Get());
            // Run gets the m_start the other filters were given, so the newcomer measures stream
            // time from the same origin.
            m_state == State_Running ? filter->Run(m_start) : filter->Pause();
        }
        return result;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        if (!filter)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        const auto it = std::find(m_filters.begin(), m_filters.end(), filter);
        if (it == m_filters.end())
            return VFW_E_NOT_FOUND;
        // Its pins leave their connections first.
        DisconnectPinsOf(filter);
        // The filter is stopped, loses its clock and leaves the graph while the graph's reference
        // still keeps it alive.
        filter->Stop();
        filter->SetSyncSource(nullptr);
        filter->JoinFilterGraph(nullptr, nullptr);
        // The name goes first because its index is computed from `it`, which erasing from
        // m_filters invalidates.
        m_names.erase(m_names.begin() + (it - m_filters.begin()));
        m_filters.erase(it);
        // Last, since this may be the final reference and destroy the filter.
        filter->Release();
        return S_OK;
    }
    HRESULT EnumFilters(IEnumFilters** out) override {
        if (!out)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        // The copy of the list is made under the lock; afterwards the enumerator works on its
        // snapshot and needs no lock.
        auto* e = new (std::nothrow) CGraphFilterEnum(m_filters);
        *out = e;
        return e ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
        if (!name || !filter)
            return E_POINTER;
        // The lock covers both the search and the AddRef, so the filter cannot be removed and
        // released in between.
        std::lock_guard hold(m_lock);
        *filter = FindLocked(name);
        if (!*filter)
            return VFW_E_NOT_FOUND;
        (*filter)->AddRef();
        return S_OK;
    }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
        // No filters are put in between: the pins agree on the given type or the call fails.
        return WithPinsInStoppedGraph(out, in, [&] { return out->Connect(in, type); });
    }
    HRESULT Reconnect(IPin* pin) override { return ReconnectEx(pin, nullptr); }
    HRESULT Disconnect(IPin* pin) override {
        if (!pin)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // The call goes to this pin alone, whereas ReconnectEx and DisconnectPinsOf call both
        // ends.
        return pin->Disconnect();
    }
    HRESULT SetDefaultSyncSource() override {
        std::lock_guard hold(m_lock);
        // Withdraws an earlier choice of no clock, which would otherwise keep Run and Pause from
        // supplying one.
        m_noClock = false;
        return UseSystemClockLocked();
    }

    // ---- IGraphBuilder
    // Directly when the two pins agree; else through registered filters
    // (decoders, converters), best merit first, chained up to kMaxChain deep.
    // A filter that did not lead to the input pin is taken out again.
    HRESULT Connect(IPin* out, IPin* in) override {
        // Depth 0 is the start of the chain; ConnectLocked raises it by one for each filter it
        // puts in between.
        return WithPinsInStoppedGraph(out, in, [&] { return ConnectLocked(out, in, 0); });
    }
    // An output pin to a renderer: audio to a new "Default DirectSound
    // Device"; other media have no renderer here.
    HRESULT Render(IPin* out) override {
        return out ? WhileStopped([&] { return RenderLocked(out); }) : E_POINTER;
    }
    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
        return file ? WhileStopped([&] { return RenderFileLocked(file); }) : E_POINTER;
    }
    // Adds the source, then tries to render each of its output pins on its own, so one failing
    // stream does not stop the others. The answer is worked out from the counters at the end. The
    // caller holds the lock with the graph stopped.
    HRESULT RenderFileLocked(LPCWSTR file) {
        ComPtr<IBaseFilter> source;
        HRESULT hr = AddSourceFilter(file, file, source.GetAddressOf());
        if (FAILED(hr))
            return hr;
        int audio = 0, audioRendered = 0, video = 0, rendered = 0;
        ComPtr<IEnumPins> pins;
        if (FAILED(hr = source->EnumPins(pins.GetAddressOf())))
            return hr;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            ComPtr<IPin> held;
            // Attach takes over the reference that Next handed out, so the pin is released at the
            // end of each pass, including those that leave through continue.
            held.Attach(pin);
            PIN_DIRECTION dir = PINDIR_INPUT;
            if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
                continue;
            // Whatever is not audio counts as video here, also a pin that offers no type and so
            // yields a zero GUID.
            const GUID major = FirstMajorType(pin);
            const bool isAudio = major == MEDIATYPE_Audio;
            (isAudio ? audio : video)++;
            if (SUCCEEDED(RenderLocked(pin))) {
                ++rendered;
                if (isAudio)
                    ++audioRendered;
            }
        }
        // One audio and one video pin with the audio rendered: audio equals audioRendered,
        // rendered is 1 of 2, so VFW_S_VIDEO_NOT_RENDERED. If the audio fails as well,
        // VFW_S_AUDIO_NOT_RENDERED comes first; a failed audio pin with no video beside it is
        // VFW_E_CANNOT_CONNECT. A source without output pins reaches the last line with
        // VFW_E_CANNOT_RENDER.
        if (audio > audioRendered)
            return rendered > 0 || video > 0 ? VFW_S_AUDIO_NOT_RENDERED : VFW_E_CANNOT_CONNECT;
        if (video > 0 && rendered < audio + video)
            return VFW_S_VIDEO_NOT_RENDERED;
        return rendered > 0 ? S_OK : VFW_E_CANNOT_RENDER;
    }
    // The file source of the media layer, loaded with the file and named
    // `name` (the path when none is given).
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override {
        if (!file || !filter)
            return E_POINTER;
        *filter = nullptr;
        ComPtr<IBaseFilter> source;
        HRESULT hr = platform::media::OpenMediaFile(file, source.GetAddressOf());
        if (FAILED(hr))
            return hr;
        // An empty name is treated like a null one. If AddFilter fails, the ComPtr releases the
        // source; on success the graph has its own reference and Detach gives the local one to the
        // caller.
        hr = AddFilter(source.Get(), name && *name ? name : file);
        if (FAILED(hr))
            return hr;
        *filter = source.Detach();
        return S_OK;
    }
    HRESULT SetLogFile(std::uintptr_t) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }

    // ---- IFilterGraph2
    HRESULT AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    // Both ends are disconnected and connected again, with the type given
    // or the one in use.
    HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override {
        if (!pin)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        ComPtr<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.GetAddressOf())) || !peer)
            return VFW_E_NOT_CONNECTED;
        // The type in use has to be copied before the pins part, since the connection it is read
        // from ends there.
        AM_MEDIA_TYPE current{};
        if (!type) {
            const HRESULT hr = pin->ConnectionMediaType(&current);
            if (FAILED(hr))
                return hr;
        }
        // The caller may pass either end, but Connect is made on the output pin, so the two are
        // sorted by direction first.
        PIN_DIRECTION dir = PINDIR_INPUT;
        pin->QueryDirection(&dir);
        IPin* out = dir == PINDIR_OUTPUT ? pin : peer.Get();
        IPin* in = dir == PINDIR_OUTPUT ? peer.Get() : pin;
        out->Disconnect();
        in->Disconnect();
        // If this fails the pins stay apart; the earlier connection is not restored.
        const HRESULT hr = out->Connect(in, type ? type : &current);
        // What ConnectionMediaType filled in is freed here; a type passed in remains the caller's.
        if (!type)
            FreeMediaType(current);
        return hr;
    }
    // With AM_RENDEREX_RENDERTOEXISTINGRENDERERS only the renderers already
    // in the graph are tried.
    HRESULT RenderEx(IPin* out, DWORD flags, DWORD*) override {
        return out ? WhileStopped([&] { return RenderExLocked(out, flags); }) : E_POINTER;
    }
    HRESULT RenderExLocked(IPin* out, DWORD flags) {
        if (!(flags & 1u))
            return RenderLocked(out);
        // A copy, because ConnectLocked may add and remove filters while it tries, which would
        // invalidate iterators into m_filters.
        const std::vector<IBaseFilter*> filters = m_filters;
        for (IBaseFilter* f : filters) {
            // A filter without an output pin is taken for a renderer; one whose inputs are all
            // connected is passed over at the next test.
            if (HasOutputPin(f))
                continue;
            ComPtr<IPin> input;
            if (FAILED(FindFreePin(f, PINDIR_INPUT, input.GetAddressOf())))
                continue;
            if (SUCCEEDED(ConnectLocked(out, input.Get(), 0)))
                return S_OK;
        }
        return VFW_E_CANNOT_RENDER;
    }

    // ---- IMediaControl
    HRESULT Run() override {
        std::lock_guard hold(m_lock);
        if (m_state == State_Running)
            return S_OK;
        if (!m_clock && !m_noClock) {
            const HRESULT hr = UseSystemClockLocked();
            if (FAILED(hr))
                return hr;
        }
        // A stopped graph passes through paused, so the filters have been prepared before the
        // clock is read and the start time is set.
        if (m_state == State_Stopped) {
            const HRESULT hr = PauseLocked();
            if (FAILED(hr))
                return hr;
        }
        // Without a clock the start stays 0. The value is also kept in m_start for filters that
        // join while the graph runs.
        REFERENCE_TIME now = 0;
        if (m_clock)
            m_clock->GetTime(&now);
        m_start = now;
        // Renderers first, sources last: nothing streams into a filter that
        // is not running yet.
        const std::vector<IBaseFilter*> order = DownstreamFirst();
        for (auto it = order.begin(); it != order.end(); ++it) {
            const HRESULT hr = (*it)->Run(m_start);
            if (FAILED(hr)) {
                // Some filters may already be running, so all are stopped and m_state ends as
                // stopped, not as a mixture.
                StopLocked();
                return hr;
            }
        }
        m_state = State_Running;
        return S_OK;
    }
    HRESULT Pause() override {
        std::lock_guard hold(m_lock);
        return PauseLocked();
    }
    HRESULT Stop() override {
        std::lock_guard hold(m_lock);
        return StopLocked();
    }
    HRESULT GetState(LONG, OAFilterState* state) override {
        if (!state)
            return E_POINTER;
        // Run, Pause and Stop hold this lock until they are done, so the answer is a settled state
        // and not one halfway through a change.
        std::lock_guard hold(m_lock);
        *state = m_state;
        return S_OK;
    }
    HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT StopWhenReady() override { return Stop(); }

    // ---- IMediaEvent (its dispatch face is the media control's)
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetEventHandle(std::uintptr_t* handle) override {
        if (!handle)
            return E_POINTER;
        *handle = 0;
        return E_NOTIMPL;
    }
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override {
        if (!code || !param1 || !param2)
            return E_POINTER;
        // A unique_lock, because waiting has to give the mutex up so that Notify can get in.
        std::unique_lock hold(m_eventLock);
        const auto ready = [&] { return !m_events.empty(); };
        // A negative timeout waits without end and 0 just looks. The predicate is tested again
        // after each wake-up, so a spurious one, or an event another thread took first, does not
        // yield an empty queue. A timeout answers E_ABORT and leaves the outputs untouched.
        if (timeoutMs < 0)
            m_eventArrived.wait(hold, ready);
        else if (!m_eventArrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready))
            return E_ABORT;
        const QueuedEvent e = m_events.front();
        m_events.pop_front();
        *code = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return S_OK;
    }
    HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) override {
        if (!code)
            return E_POINTER;
        *code = 0;
        // Events of other kinds are taken off the queue and dropped on the way to a completion, an
        // abort by the user or an abort on error, so a later GetEvent does not see them.
        for (;;) {
            LONG c = 0;
            LONG_PTR p1 = 0;
            LONG_PTR p2 = 0;
            const HRESULT hr = GetEvent(&c, &p1, &p2, timeoutMs);
            if (FAILED(hr))
                return hr;
            if (c == EC_COMPLETE || c == EC_USERABORT || c == EC_ERRORABORT) {
                *code = c;
                return S_OK;
            }
        }
    }
    HRESULT CancelDefaultHandling(LONG) override { return S_OK; }
    HRESULT RestoreDefaultHandling(LONG) override { return S_OK; }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    // ---- IMediaFilter (Stop and Pause are the media control's)
    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = CLSID_FilterGraph;
        return S_OK;
    }
    HRESULT Run(REFERENCE_TIME) override { return Run(); }
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override {
        if (!state)
            return E_POINTER;
        OAFilterState s = State_Stopped;
        // The type of `s` selects the media control's GetState, so both faces report the same
        // m_state.
        const HRESULT hr = GetState(static_cast<LONG>(timeoutMs), &s);
        *state = static_cast<FILTER_STATE>(s);
        return hr;
    }
    // Null: no clock, the graph streams as fast as its filters go.
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        std::lock_guard hold(m_lock);
        m_clock = clock;
        // Remembers that null was a choice; a null m_clock alone would make the next Run or Pause
        // install the system clock.
        m_noClock = clock == nullptr;
        for (IBaseFilter* f : m_filters)
            f->SetSyncSource(clock);
        return S_OK;
    }
    HRESULT GetSyncSource(IReferenceClock** clock) override {
        if (!clock)
            return E_POINTER;
        // A graph without a clock answers S_OK with a null pointer, so the caller has to look at
        // *clock as well.
        std::lock_guard hold(m_lock);
        *clock = m_clock.Get();
        if (*clock)
            (*clock)->AddRef();
        return S_OK;
    }

    // ---- IMediaSeeking: the sources' (filters without input pins that seek).
    HRESULT GetCapabilities(DWORD* caps) override {
        if (!caps)
            return E_POINTER;
        *caps = 0;
        // Seekers() takes the lock itself and returns counted pointers, so the sources are asked
        // after the lock is released and cannot vanish meanwhile.
        const auto seekers = Seekers();
        if (seekers.empty())
            return E_NOTIMPL;
        // Starts with all bits set and keeps those every source reports: answers of 7 and 5 leave
        // 5. A source that fails without writing `c` contributes 0 and so clears them all.
        DWORD all = ~0u;
        for (const auto& s : seekers) {
            DWORD c = 0;
            s->GetCapabilities(&c);
            all &= c;
        }
        *caps = all;
        return S_OK;
    }
    // The longest of the sources'; E_NOTIMPL when none can tell.
    HRESULT GetDuration(LONGLONG* duration) override {
        return Longest(duration, &IMediaSeeking::GetDuration);
    }
    HRESULT GetStopPosition(LONGLONG* stop) override {
        return Longest(stop, &IMediaSeeking::GetStopPosition);
    }
    HRESULT GetCurrentPosition(LONGLONG* current) override {
        return Longest(current, &IMediaSeeking::GetCurrentPosition);
    }
    // Every source takes the positions; the first failure is answered.
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                         DWORD stopFlags) override {
        // Held over the whole loop so that the graph cannot start between two sources; Seekers()
        // locks again on the same thread.
        std::lock_guard hold(m_lock);
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        const auto seekers = Seekers();
        if (seekers.empty())
            return E_NOTIMPL;
        HRESULT result = S_OK;
        for (const auto& s : seekers) {
            const HRESULT hr = s->SetPositions(current, currentFlags, stop, stopFlags);
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        return result;
    }

    // ---- IMediaEventSink
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        // This lock and not m_lock: a filter's thread can post an event while another thread is
        // inside Run or Stop with the graph locked.
        std::lock_guard hold(m_eventLock);
        try {
            m_events.push_back({code, param1, param2});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Every waiter wakes and tests the queue again; one gets the event and the rest go on
        // waiting.
        m_eventArrived.notify_all();
        return S_OK;
    }

private:
    ~CSystemFilterGraph() {
        // Reached from the last Release, so no counted pointer to the graph is left. The guard
        // ends with the body, before the mutex is destroyed.
        std::lock_guard hold(m_lock);
        StopLocked();
        // All connections are undone in a first pass, while every filter still exists; releasing
        // in the same loop could destroy a filter whose pins a later one still has to disconnect.
        for (IBaseFilter* f : m_filters)
            DisconnectPinsOf(f);
        for (IBaseFilter* f : m_filters) {
            f->SetSyncSource(nullptr);
            f->JoinFilterGraph(nullptr, nullptr);
            f->Release();
        }
    }

    // The match is exact, case included. The pointer comes back without an added reference, so it
    // is good while the lock is held; FindFilterByName adds one for its caller.
    IBaseFilter* FindLocked(const std::u16string& name) const {
        for (std::size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name)
                return m_filters[i];
        return nullptr;
    }
    bool InGraph(IPin* pin) const {
        PIN_INFO info{};
        if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter)
            return false;
        const bool found =
            std::find(m_filters.begin(), m_filters.end(), info.pFilter) != m_filters.end();
        // QueryPinInfo returns pFilter with a reference, which is given back whether or not the
        // filter was found.
        info.pFilter->Release();
        return found;
    }
    // Parts each connected pin from its peer by telling both ends, so that the neighbour is free
    // to connect again. Unconnected pins are left alone, and `peer` holds a reference for the
    // duration of both calls.
    static void DisconnectPinsOf(IBaseFilter* filter) {
        ComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins)
            return;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            ComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer) {
                peer->Disconnect();
                pin->Disconnect();
            }
            pin->Release();
        }
    }
    // Runs `work` under the graph lock while the graph is stopped.
    template <class Work>
    HRESULT WhileStopped(Work&& work) {
        // The state test and the work share one hold of the lock, so the graph cannot start in
        // between. Being recursive, it lets the work call AddFilter and RemoveFilter.
        std::lock_guard hold(m_lock);
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        return work();
    }
    // The same for two pins of filters in this graph.
    template <class Work>
    HRESULT WithPinsInStoppedGraph(IPin* out, IPin* in, Work&& work) {
        if (!out || !in)
            return E_POINTER;
        return WhileStopped([&]() -> HRESULT {
            // Tested under the same lock as the work, so neither filter can leave the graph before
            // the connection is made.
            if (!InGraph(out) || !InGraph(in))
                return VFW_E_NOT_FOUND;
            return work();
        });
    }
    // The graph's filters with every filter before the filters that feed it
    // (in the order they were added where connections do not decide).
    std::vector<IBaseFilter*> DownstreamFirst() const {
        // Repeatedly takes the first filter that feeds none of those still left. For a source, a
        // decoder and a renderer added in that order, the first round takes the renderer, as the
        // other two still feed someone, then the decoder, then the source. Run and PauseLocked use
        // this order as it is, StopLocked reverses it.
        std::vector<IBaseFilter*> order;
        std::vector<IBaseFilter*> left = m_filters;
        const auto feedsLeft = [&](IBaseFilter* f) {
            ComPtr<IEnumPins> pins;
            if (FAILED(f->EnumPins(pins.GetAddressOf())) || !pins)
                return false;
            IPin* pin = nullptr;
            bool feeds = false;
            // `feeds` is tested before Next is called, so no further pin is fetched, and none left
            // unreleased, once the answer is known.
            while (!feeds && pins->Next(1, &pin, nullptr) == S_OK) {
                PIN_DIRECTION dir = PINDIR_INPUT;
                ComPtr<IPin> peer;
                if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT &&
                    SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer) {
                    PIN_INFO info{};
                    if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                        // A filter connected to itself does not count, or it could not be placed
                        // before itself. Filters already in `order` do not count either, which is
                        // what lets their feeders follow.
                        feeds = info.pFilter != f &&
                                std::find(left.begin(), left.end(), info.pFilter) != left.end();
                        info.pFilter->Release();
                    }
                }
                pin->Release();
            }
            return feeds;
        };
        while (!left.empty()) {
            auto next = std::find_if(left.begin(), left.end(),
                                     [&](IBaseFilter* f) { return !feedsLeft(f); });
            if (next == left.end())
                next = left.begin();  // a cycle: taken as added
            // Copied out before the erase, which invalidates `next`. One filter leaves the list in
            // each round, even in a cycle, so the loop ends.
            order.push_back(*next);
            left.erase(next);
        }
        return order;
    }
    // The first type a pin offers stands for its kind of media. The result is a zero GUID when the
    // pin offers nothing or cannot list its types, which equals no real major type.
    static GUID FirstMajorType(IPin* pin) {
        ComPtr<IEnumMediaTypes> types;
        GUID major{};
        if (FAILED(pin->EnumMediaTypes(types.GetAddressOf())) || !types)
            return major;
        AM_MEDIA_TYPE* type = nullptr;
        if (types->Next(1, &type, nullptr) == S_OK && type) {
            major = type->majortype;
            // Two allocations: FreeMediaType gives back what the structure owns, the next line the
            // structure itself.
            FreeMediaType(*type);
            ::CoTaskMemFree(type);
        }
        return major;
    }
    static bool HasOutputPin(IBaseFilter* filter) {
        ComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins)
            return false;
        IPin* pin = nullptr;
        bool found = false;
        // Stops at the first output pin; the order of the test keeps Next from handing out a pin
        // that nobody would release.
        while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir = PINDIR_INPUT;
            found = SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT;
            pin->Release();
        }
        return found;
    }
    // The first unconnected pin of that direction.
    static HRESULT FindFreePin(IBaseFilter* filter, PIN_DIRECTION want, IPin** out) {
        *out = nullptr;
        ComPtr<IEnumPins> pins;
        // An enumerator that is missing despite a success code becomes E_FAIL, so the callers can
        // rely on the result code alone.
        if (HRESULT hr = filter->EnumPins(pins.GetAddressOf()); FAILED(hr) || !pins)
            return FAILED(hr) ? hr : E_FAIL;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir = PINDIR_INPUT;
            ComPtr<IPin> peer;
            // Free means that ConnectedTo fails or names no peer. On a match the reference from
            // Next passes to the caller, which is why that path returns without a Release.
            if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == want &&
                (FAILED(pin->ConnectedTo(peer.GetAddressOf())) || !peer)) {
                *out = pin;
                return S_OK;
            }
            pin->Release();
        }
        return VFW_E_NOT_FOUND;
    }
    // Tries the two pins directly, then each registered filter that accepts a type the output
    // offers. TryThrough connects such a filter behind `out` and calls back here with the filter's
    // output and a depth one higher. Calls at depths 0 to 3 may insert a filter and depth 4 tries
    // the direct connection alone, so at most four filters stand between the original pins.
    HRESULT ConnectLocked(IPin* out, IPin* in, int depth) {
        HRESULT hr = out->Connect(in, nullptr);
        if (SUCCEEDED(hr) || depth >= kMaxChain)
            return hr;
        platform::media::RegisterMediaFileFilters();
        // The types the output offers, in its order, name the filters to try.
        std::vector<std::pair<GUID, GUID>> offered;
        {
            // The types are gathered before any filter is tried, in a scope that ends the
            // enumerator first. A pin that keeps offering types is cut off at 16.
            ComPtr<IEnumMediaTypes> types;
            if (SUCCEEDED(out->EnumMediaTypes(types.GetAddressOf())) && types) {
                AM_MEDIA_TYPE* type = nullptr;
                while (offered.size() < 16 && types->Next(1, &type, nullptr) == S_OK && type) {
                    offered.emplace_back(type->majortype, type->subtype);
                    FreeMediaType(*type);
                    ::CoTaskMemFree(type);
                }
            }
        }
        // A filter may match several of the offered types. One attempt is enough, as TryThrough
        // connects without naming a type and would do the same again. The list belongs to this
        // call, so a deeper level starts with an empty one.
        std::vector<CLSID> tried;
        for (const auto& [major, subtype] : offered) {
            for (const auto& reg : platform::media::EnumMatchingFilters(
                     kMinMerit, true, major, subtype, false, GUID_NULL, GUID_NULL, 32)) {
                if (std::find(tried.begin(), tried.end(), reg.clsid) != tried.end())
                    continue;
                tried.push_back(reg.clsid);
                if (SUCCEEDED(TryThrough(reg, out, in, depth)))
                    return S_OK;
            }
        }
        return VFW_E_CANNOT_CONNECT;
    }
    HRESULT TryThrough(const platform::media::RegisteredFilter& reg, IPin* out, IPin* in,
                       int depth) {
        ComPtr<IBaseFilter> filter;
        HRESULT hr = ::CoCreateInstance(reg.clsid, nullptr, 1, uuidof<IBaseFilter>(),
                                                     platform::com::ppvArg(filter.GetAddressOf()));
        if (FAILED(hr) || !filter)
            return FAILED(hr) ? hr : E_FAIL;
        // A failed AddFilter has already cleaned up after itself, so there is nothing to remove
        // here.
        if (FAILED(hr = AddFilter(filter.Get(), reg.name.c_str())))
            return hr;
        ComPtr<IPin> input;
        hr = FindFreePin(filter.Get(), PINDIR_INPUT, input.GetAddressOf());
        // The input is connected before the outputs are looked at, because a transform filter can
        // often name its output types just when it knows what comes in.
        if (SUCCEEDED(hr))
            hr = out->Connect(input.Get(), nullptr);
        if (SUCCEEDED(hr)) {
            // Preset to failure, so a filter without output pins counts as a dead end. The loop
            // then tries one output after another until one of them reaches `in`.
            hr = VFW_E_CANNOT_CONNECT;
            ComPtr<IEnumPins> pins;
            if (SUCCEEDED(filter->EnumPins(pins.GetAddressOf())) && pins) {
                IPin* pin = nullptr;
                while (FAILED(hr) && pins->Next(1, &pin, nullptr) == S_OK) {
                    PIN_DIRECTION dir = PINDIR_INPUT;
                    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT)
                        hr = ConnectLocked(pin, in, depth + 1);
                    pin->Release();
                }
            }
        }
        // Removal also disconnects `out` from this filter, which leaves it free for the next
        // candidate. Filters that failed deeper in the chain were removed at their own level.
        if (FAILED(hr))
            RemoveFilter(filter.Get());
        return hr;
    }
    HRESULT RenderLocked(IPin* out) {
        // Tested first, so that a pin already in use does not cost the creation of a renderer.
        ComPtr<IPin> peer;
        if (SUCCEEDED(out->ConnectedTo(peer.GetAddressOf())) && peer)
            return VFW_E_ALREADY_CONNECTED;
        if (FirstMajorType(out) != MEDIATYPE_Audio)
            return VFW_E_CANNOT_RENDER;
        platform::media::RegisterMediaFileFilters();
        ComPtr<IBaseFilter> renderer;
        HRESULT hr = ::CoCreateInstance(CLSID_DSoundRender, nullptr, 1,
                                                     uuidof<IBaseFilter>(),
                                                     platform::com::ppvArg(renderer.GetAddressOf()));
        if (FAILED(hr))
            return hr;
        // A second audio stream gets "Default DirectSound Device 1"; VFW_S_DUPLICATE_NAME is a
        // success code and passes this test.
        if (FAILED(hr = AddFilter(renderer.Get(), u"Default DirectSound Device")))
            return hr;
        ComPtr<IPin> input;
        hr = FindFreePin(renderer.Get(), PINDIR_INPUT, input.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = ConnectLocked(out, input.Get(), 0);
        // The renderer was added for this pin alone, so it goes again when the pin cannot reach
        // it, and the various causes become one answer.
        if (FAILED(hr)) {
            RemoveFilter(renderer.Get());
            return VFW_E_CANNOT_RENDER;
        }
        return S_OK;
    }
    // The seeking faces of the filters without input pins.
    std::vector<ComPtr<IMediaSeeking>> Seekers() {
        // SetPositions calls this with the lock held and the getters without it. The pointers are
        // counted, so they remain usable after the lock is gone.
        std::lock_guard hold(m_lock);
        std::vector<ComPtr<IMediaSeeking>> seekers;
        for (IBaseFilter* f : m_filters) {
            ComPtr<IPin> input;
            // A filter with an input pin is skipped even if it offers seeking: a renderer's
            // pass-through, for one, would send the question back to the same source.
            if (SUCCEEDED(FindAnyPin(f, PINDIR_INPUT, input.GetAddressOf())))
                continue;
            ComPtr<IMediaSeeking> seeking;
            if (SUCCEEDED(f->QueryInterface(uuidof<IMediaSeeking>(),
                                            platform::com::ppvArg(seeking.GetAddressOf()))) &&
                seeking)
                seekers.push_back(std::move(seeking));
        }
        return seekers;
    }
    // Unlike FindFreePin this counts connected pins too; otherwise a decoder in use would look
    // like a source to Seekers().
    static HRESULT FindAnyPin(IBaseFilter* filter, PIN_DIRECTION want, IPin** out) {
        *out = nullptr;
        ComPtr<IEnumPins> pins;
        if (HRESULT hr = filter->EnumPins(pins.GetAddressOf()); FAILED(hr) || !pins)
            return E_FAIL;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir = PINDIR_INPUT;
            if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == want) {
                *out = pin;
                return S_OK;
            }
            pin->Release();
        }
        return VFW_E_NOT_FOUND;
    }
    HRESULT Longest(LONGLONG* value, HRESULT (IMediaSeeking::*get)(LONGLONG*)) {
        if (!value)
            return E_POINTER;
        *value = 0;
        HRESULT result = E_NOTIMPL;
        // A source that fails is left out and one answer is enough for S_OK. Durations of 50000000
        // and 80000000 give 80000000. The comparison starts from 0, so the result is not negative.
        for (const auto& s : Seekers()) {
            LONGLONG v = 0;
            if (SUCCEEDED(((*s.Get()).*get)(&v))) {
                *value = std::max(*value, v);
                result = S_OK;
            }
        }
        return result;
    }
    HRESULT UseSystemClockLocked() {
        // A clock that is already set is kept and just handed out again.
        if (!m_clock) {
            auto* clock = new (std::nothrow) CSystemClock();
            if (!clock)
                return E_OUTOFMEMORY;
            // Attach takes over the reference the clock was created with, so none is added.
            m_clock.Attach(clock);
        }
        for (IBaseFilter* f : m_filters)
            f->SetSyncSource(m_clock.Get());
        return S_OK;
    }
    // Serves a stopped graph and a running one alike. The clock is settled first, so that every
    // filter has it before its Pause is called.
    HRESULT PauseLocked() {
        if (m_state == State_Paused)
            return S_OK;
        if (!m_clock && !m_noClock) {
            const HRESULT hr = UseSystemClockLocked();
            if (FAILED(hr))
                return hr;
        }
        // Downstream filters are ready before the sources, which may start to deliver data as soon
        // as they are paused.
        for (IBaseFilter* f : DownstreamFirst()) {
            const HRESULT hr = f->Pause();
            if (FAILED(hr)) {
                // Stops the filters already paused along with the rest, so a failure ends in the
                // stopped state.
                StopLocked();
                return hr;
            }
        }
        m_state = State_Paused;
        return S_OK;
    }
    HRESULT StopLocked() {
        HRESULT result = S_OK;
        // Sources first, so that nothing streams into a stopped filter.
        std::vector<IBaseFilter*> order = DownstreamFirst();
        std::reverse(order.begin(), order.end());
        // A failing filter does not end the loop: the others still have to stop. The first failure
        // is returned, yet the graph counts as stopped either way.
        for (IBaseFilter* f : order) {
            const HRESULT hr = f->Stop();
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        m_state = State_Stopped;
        return result;
    }

    std::atomic<ULONG> m_refs{1};
    // Recursive, because public methods call one another while it is held, for example RenderFile,
    // AddSourceFilter and AddFilter.
    std::recursive_mutex m_lock;
    std::vector<IBaseFilter*> m_filters;  // counted
    // The name at each index belongs to the filter at the same index in m_filters.
    std::vector<std::u16string> m_names;
    OAFilterState m_state = State_Stopped;
    bool m_noClock = false;  // SetSyncSource(null): no clock at all
    // The clock time of the last Run, from which the filters count their stream time.
    REFERENCE_TIME m_start = 0;
    ComPtr<IReferenceClock> m_clock;
    // Guards m_events and nothing else.
    std::mutex m_eventLock;
    std::condition_variable m_eventArrived;
    std::deque<QueuedEvent> m_events;
};

HRESULT CreateGraphInstance(IUnknown* outer, REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The graph answers IUnknown for itself and has no inner one for an outer object to hold, so
    // aggregation is refused.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return platform::media::CreateSystemFilterGraphObject(riid, out);
}

// The process-wide registration, revoked when the process ends.
struct GraphClassRegistration {
    GraphClassRegistration() {
        ComPtr<platform::com::ClassFactory> factory =
            platform::com::MakeComObject<platform::com::ClassFactory>(&CreateGraphInstance);
        // A factory that could not be created and a refused registration both end up in `status`,
        // since a constructor has no result of its own.
        status = factory ? platform::com::RegisterClassFactory(CLSID_FilterGraph, factory.Get()) : E_OUTOFMEMORY;
    }
    ~GraphClassRegistration() {
        // A registration that failed has nothing to take back.
        if (SUCCEEDED(status))
            platform::com::RevokeClassFactory(CLSID_FilterGraph);
    }
    HRESULT status;
};

}  // namespace

namespace platform::media {

HRESULT RegisterSystemFilterGraph() {
    // A local static is constructed once, even when several threads arrive together. Later calls
    // return the first outcome, so a failure is not tried again; the destructor runs at normal
    // process exit.
    static GraphClassRegistration registration;
    return registration.status;
}

HRESULT CreateSystemFilterGraphObject(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* graph = new (std::nothrow) CSystemFilterGraph();
    if (!graph)
        return E_OUTOFMEMORY;
    const HRESULT hr = graph->QueryInterface(riid, out);
    // Drops the reference the graph was created with. After a successful query the caller's is the
    // one left; after a refused interface the count reaches 0 and the graph is destroyed here.
    graph->Release();
    return hr;
}

}  // namespace platform::media
