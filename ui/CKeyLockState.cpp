/*
 * Reads the lock indicators through the X keyboard extension. The constructor borrows the display
 * from Qt and looks up three indicator atoms; Read() then asks the server afresh at each call.
 * Without a display or the extension, m_pDisplay stays null, which is how Read() knows to return
 * nothing.
 */
#include "CKeyLockState.h"

#include <QGuiApplication>

#ifdef WINQOR_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

CKeyLockState::CKeyLockState() {
#ifdef WINQOR_HAVE_X11
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) {
        return;
    }
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, nullptr, nullptr, nullptr, &major, &minor)) {
        return;
    }
    // The indicators are looked up by name, so that any keyboard map places them correctly.
    const char* names[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
    for (int i = 0; i < 3; ++i) {
        m_atoms[i] = XInternAtom(display, names[i], False);
    }
    // Set last: a non-null display tells Read() that the atoms are valid too.
    m_pDisplay = display;
#endif
}

std::optional<CKeyLockState::Locks> CKeyLockState::Read() const {
#ifdef WINQOR_HAVE_X11
    if (!m_pDisplay) {
        return std::nullopt;
    }
    auto* display = static_cast<Display*>(m_pDisplay);
    bool on[3] = {};
    for (int i = 0; i < 3; ++i) {
        Bool state = False;
        // An indicator the keyboard lacks counts as off.
        if (XkbGetNamedIndicator(display, m_atoms[i], nullptr, &state, nullptr, nullptr)) {
            on[i] = state;
        }
    }
    return Locks{on[0], on[1], on[2]};
#else
    return std::nullopt;
#endif
}
