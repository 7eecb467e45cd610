// Watches windows from outside, through the X server's damage reports.
//
//   xprobe launch SETTLE_SECONDS -- PROGRAM ARGS...
//       starts PROGRAM and prints the milliseconds from its launch to the first pixels that any of its
//       new top-level windows shows, then, SETTLE_SECONDS later, stops it and prints its peak RSS.
//       Run it on an X server without a window manager, whose frame windows would count as the
//       program's own.
//   xprobe damage WINDOW SECONDS
//       prints, for SECONDS, one line per damage report of WINDOW: the wall-clock time of its arrival
//       in nanoseconds, and the damaged rectangle. It watches, as click does, in the scheduler's short
//       turns (watchingSlice), so that its own waking on a busy processor is not in the figures.
//   xprobe click BUTTON X Y WATCH MIN_AREA SECONDS
//       moves the pointer to X Y, then presses and releases BUTTON through XTEST, and prints the
//       milliseconds from the press to the first damage report of at least MIN_AREA pixels of WATCH (a
//       window, or "new" for any top-level window created after the press), or -1 after SECONDS. The
//       time counts from the moment the press is sent, so no start of a program is in it.
//   xprobe wake SECONDS [SLICE_NS]
//       wakes at the start of each second of the wall clock for SECONDS, on an absolute timerfd as the
//       clock does, and prints the wall-clock time of each waking in nanoseconds: how late this machine
//       wakes a thread that waits for a second, with no drawing and no X server in it. With SLICE_NS it
//       first asks the fair scheduler for turns of that many nanoseconds, as the clock's thread does.

#include "time/schedulerattributes.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Reply = std::unique_ptr<void, decltype(&std::free)>;

// Never returns, so callers go on after a failed check without a branch of their own. The status 2
// is also that of wrong usage.
[[noreturn]] void die(const char *message)
{
    std::fprintf(stderr, "xprobe: %s\n", message);
    std::exit(2);
}

std::int64_t nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The server assigns an extension's event codes at run time, so damage events are recognised by
// this base plus their own number.
uint8_t damageEventBase(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present)
        die("the X server has no DAMAGE extension");
    // The extension wants the client to state its version before any other damage request. The
    // reply is unused but has to be freed.
    Reply version(
        xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr),
        &std::free);
    return extension->first_event;
}

// Waits up to timeoutMs for the next event; null when none came.
xcb_generic_event_t *nextEvent(xcb_connection_t *connection, int timeoutMs)
{
    // The queue comes first: xcb may already have read events off the socket, and poll() would
    // then wait although one is at hand.
    if (xcb_generic_event_t *event = xcb_poll_for_event(connection))
        return event;
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0)
        return nullptr;
    // Can still be null, since the socket also becomes readable for data that is not a complete
    // event. The caller frees what it gets.
    return xcb_poll_for_event(connection);
}

// Asks the fair scheduler for turns of slice nanoseconds, as the clock's thread does (WallClockTimer).
bool askForTurns(std::uint64_t slice)
{
    SchedulerAttributes attributes;
    if (attributes.readOfThisThread() != 0)
        return false;
    attributes.flags &= SchedulerAttributes::resetOnFork;
    attributes.runtime = slice;
    return attributes.applyToThisThread() == 0 && attributes.readOfThisThread() == 0 &&
           attributes.runtime == slice;
}

// The probe's own turns when it watches: on a busy processor a thread in the usual turns waits up to a
// scheduler tick (4 ms at 250 Hz) to read what came, which would count as every program's lateness.
constexpr std::uint64_t watchingSlice = 1'000'000;

int launch(xcb_connection_t *connection, xcb_screen_t *screen, double settleSeconds, char **program)
{
    const uint8_t damageBase = damageEventBase(connection);
    // On the root window this mask reports the creation of its direct children, the top-level
    // windows.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: once this reply is here, the server has handled the event mask too, so no
    // window of the program can appear unnoticed. It also stays out of the measured time.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const std::int64_t start = nanoseconds(CLOCK_MONOTONIC);
    const pid_t child = fork();
    if (child == 0) {
        execvp(program[0], program);
        // Skips the exit handlers and stdio buffers copied from the parent, which would otherwise
        // run or be written twice.
        _exit(127);
    }
    if (child < 0)
        die("cannot start the program");

    std::int64_t firstPixels = -1;
    const std::int64_t deadline = start + 20'000'000'000;
    while (firstPixels < 0 && nanoseconds(CLOCK_MONOTONIC) < deadline) {
        xcb_generic_event_t *event = nextEvent(connection, 100);
        if (!event) {
            // Looked at only after 100 ms without an event. This also catches a failed execvp,
            // whose child ends with 127.
            if (waitpid(child, nullptr, WNOHANG) == child)
                die("the program ended before it showed anything");
            continue;
        }
        // The top bit only marks events that another client sent. An error has type 0 and matches
        // neither branch, so a window that is gone before its damage object is made does no harm.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            const xcb_damage_damage_t damage = xcb_generate_id(connection);
            // One report when the damage stops being empty is enough, since only the first pixels
            // count.
            xcb_damage_create(connection, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            // Without the flush the request could sit in xcb's buffer while nextEvent waits for
            // its result.
            xcb_flush(connection);
        } else if (type == damageBase + XCB_DAMAGE_NOTIFY) {
            firstPixels = nanoseconds(CLOCK_MONOTONIC);
        }
        free(event);
    }
    if (firstPixels < 0)
        die("no pixels within 20 seconds");

    usleep(static_cast<useconds_t>(settleSeconds * 1e6));
    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    // Reaps the child and yields its own resource usage, whose peak is complete only once it has
    // ended.
    wait4(child, &status, 0, &usage);
    std::printf("first_pixels_ms=%.3f peak_rss_kb=%ld\n", (firstPixels - start) / 1e6, usage.ru_maxrss);
    return 0;
}

int damage(xcb_connection_t *connection, xcb_window_t window, double seconds)
{
    const uint8_t damageBase = damageEventBase(connection);
    const xcb_damage_damage_t damage = xcb_generate_id(connection);
    // This level reports every damaged rectangle as it comes, with no need to clear the damage in
    // between.
    xcb_damage_create(connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(connection);
    const std::int64_t deadline = nanoseconds(CLOCK_MONOTONIC) + std::int64_t(seconds * 1e9);
    while (nanoseconds(CLOCK_MONOTONIC) < deadline) {
        xcb_generic_event_t *event = nextEvent(connection, 100);
        if (!event)
            continue;
        // Taken before any printing, so that output does not delay it, and from the wall clock, so
        // that it can be set against times logged by other processes.
        const std::int64_t arrival = nanoseconds(CLOCK_REALTIME);
        if ((event->response_type & 0x7f) == damageBase + XCB_DAMAGE_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            std::printf("%lld %d %d %d %d\n", static_cast<long long>(arrival), notify->area.x, notify->area.y,
                        notify->area.width, notify->area.height);
        } else if ((event->response_type & 0x7f) == 0) {
            // Type 0 is an error, not an event. Errors of unchecked requests arrive in the event
            // queue, such as the one for a WINDOW that does not exist.
            die("the window went away");
        }
        free(event);
    }
    std::fflush(stdout);
    return 0;
}

int click(xcb_connection_t *connection, xcb_screen_t *screen, uint8_t button, int16_t x, int16_t y,
          const char *watch, int minArea, double seconds)
{
    const uint8_t damageBase = damageEventBase(connection);
    const bool newWindows = std::strcmp(watch, "new") == 0;
    if (newWindows) {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    } else {
        xcb_damage_create(connection, xcb_generate_id(connection),
                          static_cast<xcb_window_t>(std::strtoul(watch, nullptr, 0)),
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    }
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, x, y, 0);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // What the pointer's arrival repaints (a button's hover) is over before the press.
    usleep(200'000);
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
        free(event);

    const std::int64_t pressed = nanoseconds(CLOCK_MONOTONIC);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
    std::int64_t shown = -1;
    const std::int64_t deadline = pressed + std::int64_t(seconds * 1e9);
    while (shown < 0 && nanoseconds(CLOCK_MONOTONIC) < deadline) {
        xcb_generic_event_t *event = nextEvent(connection, 100);
        if (!event)
            continue;
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY && newWindows) {
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            xcb_damage_create(connection, xcb_generate_id(connection), created->window,
                              XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            xcb_flush(connection);
        } else if (type == damageBase + XCB_DAMAGE_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            if (notify->area.width * notify->area.height >= minArea)
                shown = nanoseconds(CLOCK_MONOTONIC);
        }
        free(event);
    }
    std::printf("shown_ms=%.3f\n", shown < 0 ? -1.0 : (shown - pressed) / 1e6);
    return 0;
}

} // namespace

int wake(double seconds, std::uint64_t slice)
{
    if (slice != 0 && !askForTurns(slice))
        die("the scheduler gives no slice of a thread's own");
    const int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    if (timer < 0)
        die("no timerfd");
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (time_t second = now.tv_sec + 1, end = now.tv_sec + 1 + time_t(seconds); second < end; ++second) {
        const itimerspec at{{0, 0}, {second, 0}};
        std::uint64_t expirations = 0;
        if (timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr) != 0 ||
            read(timer, &expirations, sizeof expirations) != sizeof expirations)
            die("the timerfd failed");
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    }
    return 0;
}

int main(int argc, char **argv)
{
    // Without the X server, whose connection would only stand idle beside the timer.
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "wake") == 0)
        return wake(std::atof(argv[2]), argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 0);
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        die("cannot connect to the X server");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);

    if (argc >= 5 && std::strcmp(argv[1], "launch") == 0 && std::strcmp(argv[3], "--") == 0)
        return launch(connection, screens.data, std::atof(argv[2]), argv + 4);
    const bool watching = (argc == 4 && std::strcmp(argv[1], "damage") == 0) ||
                          (argc == 8 && std::strcmp(argv[1], "click") == 0);
    if (watching && !askForTurns(watchingSlice))
        std::fprintf(stderr, "xprobe: the scheduler gives no slice of a thread's own; the probe waits in the "
                             "usual turns\n");
    if (argc == 4 && std::strcmp(argv[1], "damage") == 0)
        return damage(connection, static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)),
                      std::atof(argv[3]));
    if (argc == 8 && std::strcmp(argv[1], "click") == 0)
        return click(connection, screens.data, static_cast<uint8_t>(std::atoi(argv[2])),
                     static_cast<int16_t>(std::atoi(argv[3])), static_cast<int16_t>(std::atoi(argv[4])),
                     argv[5], std::atoi(argv[6]), std::atof(argv[7]));
    std::fprintf(stderr, "usage: xprobe launch SETTLE_SECONDS -- PROGRAM ARGS...\n"
                         "       xprobe damage WINDOW SECONDS\n"
                         "       xprobe click BUTTON X Y WATCH MIN_AREA SECONDS\n"
                         "       xprobe wake SECONDS [SLICE_NS]\n");
    return 2;
}
