#pragma once

#include <QString>

// An installation of ImageMagick's programs. An empty Version means that none
// was found.
struct TImageMagickInfo {
    QString Path;    // folder holding the programs
    QString ExeFile; // program that lays one tile over another
    QString Version;
};

// Windows: the registry key of the current installation. Elsewhere: the first
// "convert" on PATH, its version taken from "convert -version".
TImageMagickInfo LookupImageMagick();
