#pragma once
// A field of a stage's result (how a stage's result is declared and passed:
// the head of controls/engine/frame_step.cpp). It has no default, so a
// result is made only by naming every field: a stage that forgets one does
// not compile, and no field can stand in for a producer that is not there.
// Read like the value.

namespace mx::controls {

template <class T>
class Required {
public:
    constexpr Required(T value) : value_(static_cast<T&&>(value)) {}
    constexpr operator const T&() const { return value_; }
    constexpr const T& get() const { return value_; }

private:
    T value_;
};

}  // namespace mx::controls
