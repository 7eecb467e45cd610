#pragma once

// What a reader of a picture's top rows made of a file.
enum class TopRowsResult
{
    // The picture holds the rows that the window shows.
    Read,
    // The file is of the reader's format but cannot be read; errorString says why.
    Failed,
    // The file is not of the reader's format, or not one it reads by rows: it is decoded whole.
    NotHandled
};
