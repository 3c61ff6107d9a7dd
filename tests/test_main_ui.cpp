#include "transfer/KachelQuelle.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Windows are real but never reach a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The editor's own settings go to a test folder, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    // A map view in a test never asks a server off this machine.
    TKachelQuelle::SetNurLokaleServer(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
