#pragma once

#include <sys/types.h>

// The decoder process: the program quorvane-picture-decoder, which the clock starts (DecoderProcess, on
// the clock's side) and which serves it until it ends. It loads the image plugins once, then waits on a
// socket for pictures: each comes as a path with the size that the clock shows, and each is opened, read
// and decoded in a fresh child of this process (BoundedChild), under its deadline from the start: neither
// the clock nor this process waits on a file system, so a file system that does not answer costs the one
// picture its deadline. The child opens only a plain file, is confined (Confinement) before it reads a
// byte of it, and widens its bounds only as far as its reader finds in the picture's header. The decoder
// process itself reads nothing of any picture. That child is forked, and its seccomp program made, while the
// decoder process waits for the picture, so that a picture costs no fork; the next one is forked once the
// answer has gone. One that has ended, or does not take the picture at once (stopped, say), is replaced, and
// the picture goes to a fresh child once, within its deadline: what befell the waiting child is never told as
// the picture's fault. The answer, the pixels or the reason for a refusal (PictureAnswer), goes back on the
// socket, the refusal always in this process's words. A request that comes while another is decoding stops
// that one: the clock wants only the last. The decoder process ends with the clock, or when the clock closes
// its end of the socket.
//
// The wire between the clock and the decoder process: pictures/decoderwire.h.

// Serves the clock whose process id is clock on socket, and ends the process when the clock has gone.
// clockProcessor is the processor that the clock ran on when it started this program, or -1: the
// decoder process gets ready on the others.
[[noreturn]] void serveTheClock(int socket, pid_t clock, int clockProcessor);
