#pragma once

// Turns the legacy "Orbana.ini" of the program folder into "orbana.xml" and
// reports the outcome in a box (or on the console without a display).
void RunConversionMode();
