// Ptr<T>: an owning COM interface pointer that releases what it holds.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/unknown.h"

namespace platform::com {

// Holds one reference to a COM object: copies AddRef, destruction and reset Release. put() and putVoid()
// hand the address to a function that returns an interface through an out parameter.
template <typename T>
class Ptr {
  public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    // Takes a new reference of its own to `p`.
    explicit Ptr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    Ptr(const Ptr& other) : Ptr(other.p_) {}
    Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ptr& operator=(const Ptr& other) {
        if (this != &other) Ptr(other).swap(*this);
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        Ptr(std::move(other)).swap(*this);
        return *this;
    }
    ~Ptr() { reset(); }

    // Takes over a reference the caller owns (no AddRef).
    static Ptr adopt(T* p) {
        Ptr r;
        r.p_ = p;
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Releases what it holds and answers the slot for an out parameter.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    // Gives up the reference to the caller.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    void swap(Ptr& other) noexcept { std::swap(p_, other.p_); }

    // QueryInterface for `iid` into `out`.
    template <typename U>
    HRESULT as(REFIID iid, Ptr<U>* out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(iid, out->putVoid());
    }

    friend bool operator==(const Ptr& a, const Ptr& b) { return a.p_ == b.p_; }
    friend bool operator==(const Ptr& a, std::nullptr_t) { return a.p_ == nullptr; }

  private:
    T* p_ = nullptr;
};

}  // namespace platform::com
