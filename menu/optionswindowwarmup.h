#pragma once

// Draws, once and into an image, what the options window's first drawing would otherwise load as it
// opens: the application's font, which the clock's label does not use, and the frame picture that Qt's
// style reads for a group box, for which Qt opens every image plugin. The clock calls it once it shows,
// so that a right-button press shows the options window without that wait.
void warmUpOptionsWindowDrawing();
