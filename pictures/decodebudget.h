#pragma once

#include "pictures/boundedchild.h"

class QByteArray;

// What a decode of the picture that begins with start may spend. Most pictures are decoded only as far
// as the window shows them, and get the usual bounds, whatever their size. Two kinds of photo cannot be:
// a progressive JPEG, which libjpeg reads scan by scan over the whole picture, into coefficients of the
// whole picture, before the first row comes out; and an interlaced PNG, whose last pass completes the
// shown rows only after the passes before have been read over the whole picture. These get processor
// time, wall time and memory by the pixel count in their header, for photos of up to 120 megapixels; a
// larger claim is no photo, and gets the usual bounds, which stop a bomb. The header is read here with
// nothing but bounds-checked byte reads, in the decoder process, before any decoder sees the file.
[[nodiscard]] ChildBounds decodeBudget(const QByteArray &start);

// How much of the file decodeBudget() reads.
inline constexpr qsizetype decodeBudgetHeaderBytes = 256 * 1024;
