#include "config/ImageMagickLookup.h"
#include "transfer/KachelQuelle.h"
#include "transfer/KompositionsArbeiter.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Windows are real but never reach a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The editor's own settings go to a folder of this test process: not the
    // user's, and not one that tests running side by side would share.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication app(argc, argv);
    // A map view in a test never asks a server off this machine.
    TKachelQuelle::SetNurLokaleServer(true);
    // The composition program is the build's, not one beside the test.
    SetKompositionsProgramm(QStringLiteral(ORBANA_KOMPOSITION_EXE));
    // A user's window has asked ImageMagick long before the first click; the
    // tests click at once. Tests of the asking itself use a program of their own.
    LookupImageMagick();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
