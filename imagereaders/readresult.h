#pragma once

// What a format's reader made of a file.
enum class ReadResult
{
    // The picture holds the rows that the window shows.
    Read,
    // The file is of the reader's format but cannot be read; errorString says why.
    Failed,
    // The file is not of the reader's format, or not one that it reads: Qt's reader reads it.
    NotHandled
};
