/*
 * Both ends must agree on the size beforehand: no length is sent, and a stream socket keeps no
 * message boundaries.
 */
#include "descriptorpassing.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

bool sendWithDescriptor(int socket, const void *data, size_t size, int fd)
{
    iovec part{const_cast<void *>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    ssize_t sent = -1;
    do {
        // With MSG_NOSIGNAL a closed peer gives EPIPE here instead of a SIGPIPE that would end the
        // process.
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A short send sets no errno of its own, so the caller gets one here.
    if (sent >= 0 && sent != ssize_t(size))
        errno = EPIPE;
    return sent == ssize_t(size);
}

bool receiveWithDescriptor(int socket, void *data, size_t size, Descriptor &fd)
{
    for (;;) {
        iovec part{data, size};
        // Zeroed, so that after a failed recvmsg the loop below finds no SCM_RIGHTS header in it.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
        if (got < 0 && errno == EINTR)
            continue;
        // Drops the caller's earlier descriptor, even on failure, so that it cannot pass for this
        // message's.
        fd = Descriptor();
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
                header->cmsg_len == CMSG_LEN(sizeof(int))) {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(header), sizeof received);
                fd = Descriptor(received);
            }
        }
        // End of stream (0), an error (-1) and a partial message, say 7 of 16 bytes, all give
        // false.
        return got == ssize_t(size);
    }
}
