// The root of the component model: IUnknown and IClassFactory, the mapping
// from an interface type to its IID, the ComPtr smart pointer, and ComObject,
// a base that implements reference counting, QueryInterface over the listed
// interfaces and aggregation. Reference counts are atomic: objects may be
// used from any thread; their own state needs their own locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"

// Declares the interface identifier of an interface type. Every interface
// declares its own; uuidof refuses a type that only inherits its base's.
#define VEXIL_INTERFACE_ID(Type, text)                         \
    static constexpr GUID iid = ::platform::com::guidOf(text); \
    using InterfaceIdOwner = Type

namespace platform::com {

template <class T>
constexpr const GUID& uuidof() {
    static_assert(std::is_same_v<typename T::InterfaceIdOwner, T>,
                  "the interface does not declare an IID of its own");
    return T::iid;
}

}  // namespace platform::com

struct IUnknown {
    VEXIL_INTERFACE_ID(IUnknown, "00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // objects die through Release, never through delete
};
inline constexpr IID IID_IUnknown = IUnknown::iid;

struct IClassFactory : IUnknown {
    VEXIL_INTERFACE_ID(IClassFactory, "00000001-0000-0000-C000-000000000046");
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
inline constexpr IID IID_IClassFactory = IClassFactory::iid;

namespace platform::com {

template <class T>
void** ppvArg(T** pp) {
    static_assert(std::is_base_of_v<IUnknown, T>, "not an interface pointer");
    return reinterpret_cast<void**>(pp);
}

}  // namespace platform::com

// The IID of the interface that pp points at, and pp as the void** out
// argument: CoCreateInstance(clsid, nullptr, ctx, IID_PPV_ARGS(&p)).
#define IID_PPV_ARGS(pp)                                                                        \
    ::platform::com::uuidof<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), \
        ::platform::com::ppvArg(pp)

namespace platform::com {

// Owns one reference to an interface. Constructing from a raw pointer adds a
// reference; Attach takes one over without adding.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(T* p) noexcept : p_(p) { addRef(); }
    ComPtr(const ComPtr& o) noexcept : p_(o.p_) { addRef(); }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& o)
    noexcept : p_(o.Get()) { addRef(); }
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U>&& o)
    noexcept : p_(o.Detach()) {}
    ~ComPtr() { release(); }

    ComPtr& operator=(const ComPtr& o) noexcept {
        ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) noexcept {
        ComPtr(p).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // For out parameters: the address of the held pointer, after releasing
    // what it held so that nothing leaks.
    T** ReleaseAndGetAddressOf() noexcept {
        Reset();
        return &p_;
    }
    // The address without releasing (for in/out uses; the pointer must be
    // null or the callee must release it).
    T** GetAddressOf() noexcept { return &p_; }

    void Attach(T* p) noexcept {
        release();
        p_ = p;
    }
    [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }
    void Reset() noexcept { release(); }
    void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    // Adds a reference for the caller's out pointer.
    HRESULT CopyTo(T** out) const noexcept {
        if (!out)
            return E_POINTER;
        *out = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }

    // QueryInterface for U; E_POINTER when nothing is held.
    template <class U>
    HRESULT As(ComPtr<U>* out) const noexcept {
        if (!out)
            return E_POINTER;
        out->Reset();
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(uuidof<U>(), ppvArg(out->ReleaseAndGetAddressOf()));
    }
    template <class U>
    ComPtr<U> As() const noexcept {
        ComPtr<U> out;
        As(&out);
        return out;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    void addRef() noexcept {
        if (p_)
            p_->AddRef();
    }
    void release() noexcept {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }

    T* p_ = nullptr;
};

namespace detail {

template <class I, class = void>
struct HasInterfaceBase : std::false_type {};
template <class I>
struct HasInterfaceBase<I, std::void_t<typename I::InterfaceBase>> : std::true_type {};

// Answers riid with `from` or, walking InterfaceBase declarations, with one of
// the interfaces it derives from.
template <class I>
bool findInChain(I* from, REFIID riid, void** ppv) {
    if (riid == uuidof<I>()) {
        *ppv = from;
        return true;
    }
    if constexpr (HasInterfaceBase<I>::value) {
        using Base = typename I::InterfaceBase;
        static_assert(std::is_base_of_v<Base, I>, "InterfaceBase must be a base of the interface");
        if constexpr (!std::is_same_v<Base, IUnknown>) {
            return findInChain<Base>(from, riid, ppv);
        }
    }
    return false;
}

}  // namespace detail

// Base of a component object that implements Interfaces... (the first one is
// its identity). QueryInterface answers IUnknown, each listed interface and
// the interfaces each declares as its InterfaceBase chain; a class may answer
// more (e.g. an aggregated inner object's) in QueryOtherInterface.
//
// Aggregation: created with an outer unknown, the object forwards
// QueryInterface, AddRef and Release of all its interfaces to the outer and
// is itself controlled through its non-delegating unknown (what
// CreateComObject hands out for IID_IUnknown). A class that refuses
// aggregation sets kAggregatable to false.
//
// Objects are created with CreateComObject (component-style, with an IID) or
// MakeComObject (inside the program); both run FinalConstruct, if the class
// declares one, with the count held at one.
template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    static constexpr bool kAggregatable = true;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return outer_ ? outer_->QueryInterface(riid, ppv) : InternalQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return outer_ ? outer_->AddRef() : InternalAddRef(); }
    ULONG Release() override { return outer_ ? outer_->Release() : InternalRelease(); }

    // The unknown that controls this object's lifetime and identity: the
    // outer one when aggregated, else the object's own.
    IUnknown* GetControllingUnknown() {
        return outer_ ? outer_ : static_cast<IUnknown*>(static_cast<First*>(this));
    }
    bool IsAggregated() const { return outer_ != nullptr; }

    HRESULT FinalConstruct() { return S_OK; }

    // The non-delegating half, used by the outer object (or by the object
    // itself when it stands alone).
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IUnknown* found = nullptr;
        if (riid == uuidof<IUnknown>()) {
            found = outer_ ? static_cast<IUnknown*>(&inner_)
                           : static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            void* p = nullptr;
            if (detail::findInChain<First>(static_cast<First*>(this), riid, &p) ||
                (detail::findInChain<Rest>(static_cast<Rest*>(this), riid, &p) || ...)) {
                *ppv = p;
                AddRef();
                return S_OK;
            }
            return QueryOtherInterface(riid, ppv);
        }
        found->AddRef();
        *ppv = found;
        return S_OK;
    }
    ULONG InternalAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG InternalRelease() {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

    // Set once, by the creation functions, before anyone else sees the object.
    void SetOuterUnknown(IUnknown* outer) { outer_ = outer; }
    IUnknown* NonDelegatingUnknown() { return &inner_; }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Further interfaces (e.g. those of an aggregated inner object). Must add
    // a reference when it answers; *ppv is null on entry.
    virtual HRESULT QueryOtherInterface(REFIID /*riid*/, void** /*ppv*/) { return E_NOINTERFACE; }

private:
    struct Inner final : IUnknown {
        explicit Inner(ComObject* o) : owner(o) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner->InternalQueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner->InternalAddRef(); }
        ULONG Release() override { return owner->InternalRelease(); }
        ComObject* owner;
    };

    std::atomic<ULONG> refs_{0};
    IUnknown* outer_ = nullptr;
    Inner inner_{this};
};

// Creates a T (a ComObject) with an optional outer unknown and hands out the
// interface riid. E_POINTER for a null ppv, CLASS_E_NOAGGREGATION when an
// outer is given with an IID other than IUnknown or when T refuses
// aggregation, E_OUTOFMEMORY, or the failure of FinalConstruct or of the
// QueryInterface (the object is then destroyed).
template <class T, class... Args>
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** ppv, Args&&... args) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer && (!T::kAggregatable || riid != uuidof<IUnknown>()))
        return CLASS_E_NOAGGREGATION;
    T* obj = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!obj)
        return E_OUTOFMEMORY;
    obj->SetOuterUnknown(outer);
    obj->InternalAddRef();
    HRESULT hr = obj->FinalConstruct();
    if (SUCCEEDED(hr))
        hr = obj->InternalQueryInterface(riid, ppv);
    obj->InternalRelease();
    return hr;
}

// Creates a stand-alone T for use inside the program; null on allocation or
// FinalConstruct failure.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
    T* obj = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!obj)
        return nullptr;
    obj->InternalAddRef();
    if (FAILED(obj->FinalConstruct())) {
        obj->InternalRelease();
        return nullptr;
    }
    ComPtr<T> p;
    p.Attach(obj);
    return p;
}

}  // namespace platform::com
