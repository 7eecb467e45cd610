/*
 * Retries a transfer only when a signal interrupts it; a partial one counts as failure.
 */
#include "socketmessage.h"

#include <cerrno>
#include <sys/socket.h>

bool sendMessage(int socket, const void *data, size_t size)
{
    ssize_t sent = -1;
    do {
        sent = ::send(socket, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A short send sets no errno of its own.
    if (sent >= 0 && sent != ssize_t(size))
        errno = EPIPE;
    return sent == ssize_t(size);
}

bool receiveMessage(int socket, void *data, size_t size)
{
    for (;;) {
        // Without MSG_WAITALL a stream socket may return just the part already arrived.
        const ssize_t got = ::recv(socket, data, size, MSG_WAITALL);
        if (got < 0 && errno == EINTR)
            continue;
        return got == ssize_t(size);
    }
}
