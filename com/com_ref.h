#pragma once

#include <unknwn.h>

#include <utility>

namespace garden::com {

// One counted reference to a COM object: AddRef when taken from a borrowed pointer, Release
// when dropped.
template <class T>
class ComRef {
  public:
    ComRef() = default;
    // Takes a reference of its own to a pointer the caller keeps.
    static ComRef borrow(T* p) {
        if (p != nullptr) {
            p->AddRef();
        }
        return ComRef(p);
    }
    // Takes over a reference the caller was given (an out-parameter).
    static ComRef adopt(T* p) { return ComRef(p); }
    ComRef(const ComRef& other) : p_(other.p_) {
        if (p_ != nullptr) {
            p_->AddRef();
        }
    }
    ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComRef() {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The address of an empty reference, for calls that hand one out.
    T** receive() {
        *this = ComRef();
        return &p_;
    }

  private:
    explicit ComRef(T* p) : p_(p) {}
    T* p_ = nullptr;
};

}  // namespace garden::com
