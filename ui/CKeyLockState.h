#pragma once

#include <optional>

// Reads the Caps Lock, Num Lock and Scroll Lock state of the keyboard. Only the X11 display
// server lets a program read it; elsewhere (Wayland, offscreen) the state is unknown.
class CKeyLockState {
public:
    struct Locks {
        bool caps = false;
        bool num = false;
        bool scroll = false;
    };

    CKeyLockState();

    // The current state, or nothing when the platform does not tell.
    std::optional<Locks> Read() const;

private:
    void* m_pDisplay = nullptr;
    unsigned long m_atoms[3] = {};
};
