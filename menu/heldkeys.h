#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

class QKeyEvent;

// The keys that the user holds down, as key events show them, and whether a mouse button is held besides.
// Under X11 Qt now and then takes the release half of a key's auto-repeat for the key's release; the
// repeat's press follows within a short grace, so a key counts as held until that grace has passed after
// its release.
class HeldKeys : public QObject
{
    Q_OBJECT

public:
    // What holds the user's input; a button held is named even where a key is held too.
    enum class Input
    {
        Nothing,
        Button,
        Key
    };
    Q_ENUM(Input)

    explicit HeldKeys(QObject *parent);

    // A press holds its key, a repeat too: its key may have gone down where this did not see it. A release
    // lets it go, after the grace.
    void take(const QKeyEvent &event);
    // The keys were let go where this cannot see it (the focus left, another window took the keys): any
    // still held repeats within the grace, or counts as let go.
    void forget();
    // As forget(), but a key still held that repeats within the grace is not waited for.
    void clear();

    // Whether a key is held, or was let go within the grace.
    bool isHeld() const { return !m_keys.isEmpty() || m_grace.isActive(); }
    // What holds the input now: a mouse button as the whole program sees them (a release that went to
    // another window, a context menu say, counts too), else a key as isHeld() tells.
    Input heldInput() const;

Q_SIGNALS:
    // No key is held any more, and none came back within the grace.
    void letGo();

private:
    // The key itself, not what it types, since a shift let go first turns the release of ":" into one of
    // ";". Without a native code (as in tests), the key that Qt names.
    static quint32 keyOf(const QKeyEvent &event);
    void graceEnded();

    QSet<quint32> m_keys;
    QTimer m_grace;
};
