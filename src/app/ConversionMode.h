#pragma once

#include <QString>

// Outcome of a conversion: the text of the box that reports it.
struct TKonvertierungsErgebnis {
    bool Erfolg = false;
    QString Text;
};

// Turns the legacy "Orbana.ini" of the program folder into "Orbana.xml" and
// keeps the old file as "Orbana.ini.old". Shows nothing.
TKonvertierungsErgebnis KonvertiereKonfiguration();

// Runs the conversion and reports it in a box (or on the console).
void RunConversionMode();
