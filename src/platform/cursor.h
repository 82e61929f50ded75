#pragma once
#include <cstddef>
#include <functional>

namespace quorvel::platform {

enum class CursorKind { Arrow, PointingHand, IBeam };

// The cursor stack of the main thread: views push a cursor while the pointer is over them
// and pop it on leaving; the desktop shows the top (the arrow when the stack is empty).
class Cursor {
  public:
    static Cursor pointing_hand() { return Cursor(CursorKind::PointingHand); }
    static Cursor i_beam() { return Cursor(CursorKind::IBeam); }
    static Cursor arrow() { return Cursor(CursorKind::Arrow); }

    void push() const;
    // Pops the top cursor; popping an empty stack does nothing.
    static void pop();
    static CursorKind current();
    static std::size_t depth();
    static void reset();
    // The backend that shows cursors hears of every change of the top.
    static void set_observer(std::function<void(CursorKind)> fn);

    CursorKind kind() const { return m_kind; }

  private:
    explicit Cursor(CursorKind k) : m_kind(k) {}
    CursorKind m_kind;
};

}  // namespace quorvel::platform
