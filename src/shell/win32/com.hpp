// Small COM helpers for the web view: an owning pointer and event handlers made from lambdas
// (mingw has no WRL). UTF-8 <-> UTF-16 for the strings that cross the interfaces.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace halvix::shell::win32 {

// Owns one reference.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  // Takes a reference that the caller already holds (a new object, an out parameter).
  static Com adopt(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static Com share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what it held.
  T** put() {
    *this = Com();
    return &p_;
  }
  template <class U>
  Com<U> query(const IID& iid) const {
    Com<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

template <class Interface, class Method>
class Handler;

// One handler object for an interface whose Invoke takes two arguments, as every web view
// completion and event handler does.
template <class Interface, class A, class B>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(A, B)> final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(A, B)> invoke)
      : iid_(iid), invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override { return invoke_(a, b); }

 private:
  const IID& iid_;
  std::function<HRESULT(A, B)> invoke_;
  LONG refs_ = 1;
};

template <class Interface, class F>
Com<Interface> handler(const IID& iid, F invoke) {
  using H = Handler<Interface, decltype(&Interface::Invoke)>;
  return Com<Interface>::adopt(new H(iid, std::move(invoke)));
}

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// Takes a string that the web view allocated with CoTaskMemAlloc, and frees it.
std::string take_string(LPWSTR text);

}  // namespace halvix::shell::win32
