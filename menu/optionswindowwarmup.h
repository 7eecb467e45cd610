#pragma once

// Does once, as the clock shows, what the options window's first opening would otherwise wait for as
// the user's right-button press waits: the application's font loaded, which the clock's own label does
// not use, and the date and time parsing that Qt sets up at its first use, which the examples for the
// time and date boxes go through. The frame picture that Qt's style reads for a group box is left to the
// opening: Qt opens every image plugin for it, which would cost the clock 2.5 MB from its start.
void warmUpOptionsWindow();
