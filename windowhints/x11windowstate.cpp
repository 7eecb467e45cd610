#include "x11windowstate.h"

#include "base/logging.h"

#include <QGuiApplication>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

// Asks for all the atoms before waiting for any answer: one round trip to the X server, not one each.
template <std::size_t N>
std::array<xcb_atom_t, N> atoms(xcb_connection_t *connection, const std::array<const char *, N> &names)
{
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
        result[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return result;
}

// The X11 connection, or null where there is none (another platform, or offscreen).
xcb_connection_t *connectionFor(const char *what)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        qCInfo(lcPlatform, "No connection to an X11 server: the window cannot ask %s.", what);
        return nullptr;
    }
    return x11->connection();
}

// _MOTIF_WM_HINTS, as Motif's window manager defined them and the others read them.
enum MotifHints : uint32_t
{
    HintFunctions = 1U << 0,
    HintDecorations = 1U << 1,
    FunctionMove = 1U << 2,
    DecorationBorder = 1U << 1,
    DecorationTitle = 1U << 3,
};

} // namespace

void setSkipTaskbar(QWindow *window)
{
    xcb_connection_t *const connection = connectionFor("to be left out of the taskbar");
    if (!connection)
        return;
    const auto [state, skipTaskbar, skipPager] =
        atoms<3>(connection, {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    const std::array<xcb_atom_t, 2> states{skipTaskbar, skipPager};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), state,
                        XCB_ATOM_ATOM, 32, states.size(), states.data());
    xcb_flush(connection);
}

void setTitleBarOnly(QWindow *window)
{
    xcb_connection_t *const connection = connectionFor("for a title bar without buttons");
    if (!connection)
        return;
    const auto [motifHints] = atoms<1>(connection, {"_MOTIF_WM_HINTS"});
    // Flags, functions, decorations, input mode, status: the window can be moved, and nothing more.
    const std::array<uint32_t, 5> hints{HintFunctions | HintDecorations, FunctionMove,
                                        DecorationBorder | DecorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        motifHints, motifHints, 32, hints.size(), hints.data());
    xcb_flush(connection);
}
