#pragma once

#include "pictures/boundedchild.h"

class QByteArray;

// What a decode of the picture that begins with start may spend. A picture that can be decoded in part
// costs what the window shows, and gets the usual bounds. A progressive JPEG cannot: libjpeg reads every
// scan of the whole picture, into coefficients of the whole picture, before the first row comes out, so
// it gets processor time and memory by the pixel count in its header, up to a ceiling that still stops a
// bomb. The header is read here with nothing but bounds-checked byte reads, in the decoder process,
// before any decoder sees the file.
[[nodiscard]] ChildBounds decodeBudget(const QByteArray &start);

// How much of the file decodeBudget() reads.
inline constexpr qsizetype decodeBudgetHeaderBytes = 256 * 1024;
