#pragma once

// Does once, as the clock shows, what the options window's first opening would otherwise wait for as
// the user's right-button press waits: the application's font loaded, which the clock's own label does
// not use, the date and time parsing that Qt sets up at its first use, which the examples for the time
// and date boxes go through, and the list of image plugins that Qt reads from their files (without
// loading them) before its first picture, the frame's (menu/framegroupbox.h).
void warmUpOptionsWindow();
