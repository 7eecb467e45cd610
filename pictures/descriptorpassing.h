#pragma once

#include "base/descriptor.h"

#include <cstddef>

// A fixed-size message on a Unix socket with an open descriptor beside it (SCM_RIGHTS): how a picture
// travels from the clock to the decoder process, and from there to the child that decodes it.

// Sends size bytes of data and, unless fd is -1, a copy of fd; false, with errno, when the socket took
// less than all of it.
[[nodiscard]] bool sendWithDescriptor(int socket, const void *data, size_t size, int fd);

// Waits for size bytes into data and the descriptor that came with them (closed if none came); false when
// the socket ended or gave less.
[[nodiscard]] bool receiveWithDescriptor(int socket, void *data, size_t size, Descriptor &fd);
