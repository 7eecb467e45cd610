#pragma once

#include <cstddef>

// Whole messages on a Unix socket: a request from the clock to the decoder process, and from there to the
// child that decodes it. No descriptor travels with them: a file sent along would be closed unread.

// Sends all size bytes of data; false, with errno, when the socket took less (EAGAIN where it is full).
[[nodiscard]] bool sendMessage(int socket, const void *data, size_t size);

// Waits for size bytes into data; false when the socket ended or gave less.
[[nodiscard]] bool receiveMessage(int socket, void *data, size_t size);
