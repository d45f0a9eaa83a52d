// CWComPtr<T>: holds one counted reference to a component interface (or
// null). Not locked; each holder is used by one thread at a time.
#pragma once

template <class T>
class CWComPtr {
public:
    CWComPtr() = default;
    CWComPtr(T* p) { *this = p; }
    CWComPtr(const CWComPtr& other) { *this = other.p_; }
    ~CWComPtr() {
        if (p_ != nullptr)
            p_->Release();
    }

    // Takes a reference on the new pointer before dropping the old one, so
    // assigning the pointer already held is safe.
    T* operator=(T* p) {
        T* old = p_;
        p_ = p;
        if (p_ != nullptr)
            p_->AddRef();
        if (old != nullptr)
            old->Release();
        return p_;
    }
    CWComPtr& operator=(const CWComPtr& other) {
        *this = other.p_;
        return *this;
    }

    T* Get() const { return p_; }
    operator T*() const { return p_; }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};
