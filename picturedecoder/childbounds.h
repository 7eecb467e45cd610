#pragma once

#include <QtGlobal>

// What a decoding child may spend before it is stopped. The child enforces the first two on itself with
// resource limits; its parent, the decoder process, stops it at the third. A child may widen them, up to
// the widest that its parent allows, once its input tells what the work needs (BoundedChild::Widen).
struct ChildBounds
{
    // Address space that the child may take beyond what it inherits.
    qint64 addressSpaceBytes = qint64(512) << 20;
    int processorSeconds = 1;
    int wallMilliseconds = 1500;
};
