#include "transfer/KachelQuelle.h"
#include "transfer/KompositionsArbeiter.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A map view in a test never asks a server off this machine.
    TKachelQuelle::SetNurLokaleServer(true);
    // The composition program is the build's, not one beside the test.
    SetKompositionsProgramm(QStringLiteral(ORBANA_KOMPOSITION_EXE));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
