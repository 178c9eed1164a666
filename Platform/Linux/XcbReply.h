#pragma once

#include <cstdlib>

// An xcb reply (or any malloc'ed block), freed when it goes out of scope.
template <class T> struct Freed {
    T* p;
    explicit Freed(T* ptr) : p(ptr) {}
    ~Freed() { std::free(p); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

#include <memory>

// The same, as a unique pointer, for replies handed on or kept.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> take(T* reply)
{
    return Reply<T>(reply, &std::free);
}
