#pragma once
// A list of the step's storage as the stage that returned the view left it.
// A stage reads a list that an earlier stage of the same step wrote only
// through a view that stage's result carries, so that frame_step.cpp shows
// every hand-off of a list as it shows every other value. The view points at
// the list where it lives; nothing is copied.

namespace mx::controls {

template <class T>
class ListView {
public:
    constexpr explicit ListView(const T& list) : list_(&list) {}
    constexpr const T& operator*() const { return *list_; }
    constexpr const T* operator->() const { return list_; }

private:
    const T* list_;
};

}  // namespace mx::controls
