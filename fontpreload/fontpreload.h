#pragma once

#include <thread>

// The clock's first measured text waits for the fonts: fontconfig loads its configuration (its files, and
// the caches that list every font) and Qt then enters each of the machine's fonts in its font database,
// together more than ten milliseconds on the main thread. This does both on a thread of its own while the
// main thread goes on: fontconfig's part from the object's construction, while the application is made
// and connects to the display (before any text is measured, so Qt does not load a configuration of its
// own meanwhile); Qt's part from loadDatabase(), which needs the application. Text measured on the main
// thread meanwhile waits for the database. The end of the object waits for the thread. Make it after the
// start's fork().
class FontPreload
{
public:
    FontPreload();
    ~FontPreload();
    FontPreload(const FontPreload &) = delete;
    FontPreload &operator=(const FontPreload &) = delete;

    // Call once the application exists, before its first text is measured.
    void loadDatabase();

private:
    std::thread m_loading;
};
