#pragma once

#include <chrono>
#include <functional>

class QObject;
class QString;

// What the options window asks of the system's time service; tests answer in its place.
class ClockSetter
{
public:
    virtual ~ClockSetter() = default;

    // Asks the system to move its clock by difference, counted from the system's own clock at the moment
    // it acts, which may be after it has asked the user for authorisation. The answer comes later, on
    // this thread, so the clock keeps running meanwhile: tell gets an empty text when the clock was moved,
    // else why the system refused, with ended true; before that, if the answer is long in coming, a text
    // saying so, with ended false. tell is not called once context is destroyed.
    virtual void moveSystemClock(std::chrono::milliseconds difference, QObject *context,
                                 std::function<void(const QString &news, bool ended)> tell) = 0;

    // Reads whether the system keeps its clock to the network's time, and so refuses to set it, and can
    // stop doing so: done(true) only then, done(false) also where that cannot be read. done comes later,
    // on this thread, and not once context is destroyed.
    virtual void readAutomaticTimeSync(QObject *context, std::function<void(bool on)> done) = 0;

    // Asks the system to stop keeping its clock to the network's time, and once it has, to move its clock
    // by what difference() gives then, as moveSystemClock() does. tell gets why the system refused, or that
    // synchronisation is off now and how to turn it on again, after the clock's news.
    virtual void
    turnOffTimeSyncAndMoveSystemClock(std::function<std::chrono::milliseconds()> difference, QObject *context,
                                      std::function<void(const QString &news, bool ended)> tell) = 0;
};
