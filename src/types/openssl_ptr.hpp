// Owning pointers to OpenSSL (and other C library) objects, each freed by its
// library's own function.
#pragma once

#include <memory>

namespace quor {

// The deleter of an object freed by `Free`.
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* p) const noexcept { Free(p); }
};

// A unique_ptr to a `T` that `Free` releases.
template <class T, auto Free>
using FreedPtr = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace quor
