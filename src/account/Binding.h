#pragma once

#include <functional>
#include <utility>

namespace voxlet {

// A value owned by an enclosing view and lent to a child view: the child reads and writes it
// through these, and the owner redraws on each write.
template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

} // namespace voxlet
