#pragma once

// Sets up the toolkit for the clock, once the application object exists.
void setUpApplication();
