#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/ConversionMode.h"
#include "base/mdlUniversal_Dateisystem.h"
#include "ui/Prompt.h"
#include "ui/UfrmMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool ConfigFileBlocksStart(const QString& file) {
    const QFileInfo info(file);
    const bool editable =
        info.exists() && (info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    return !editable && info.exists();
}

void LoadQtTranslation(QCoreApplication& app) {
    // Qt's own buttons and file dialogs speak German like the rest of the program.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

int RunOrbana(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file size limit a write fails with its own error instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifndef Q_OS_WIN
    // Without TZ the C library looks at /etc/localtime again for every time it
    // converts: for each entry of a package, many thousand times. Read once it
    // is the same zone.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
#endif
    // The administrators' command line needs no display and no window.
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0)
        return RunCommandLine(argc, argv);
    const bool display = HasDisplay();
    std::unique_ptr<QCoreApplication> app;
    TConsolePrompt consolePrompt;
    // The console prompt must not outlive this function.
    struct TRestorePrompt {
        ~TRestorePrompt() { SetPrompt(nullptr); }
    } restorePrompt;
    if (display) {
        app = std::make_unique<QApplication>(argc, argv);
        LoadQtTranslation(*app);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
        SetPrompt(&consolePrompt);
    }

    if (ConfigFileBlocksStart(GetAppFile(QStringLiteral("orbana.xml")))) {
        ShowMessage(nullptr,
                    QStringLiteral("Die Datei \"Orbana.xml\" kann aufgrund fehlender Benutzerrechte nicht bearbeitet "
                                   "werden. Die Orbana-Konfiguration kann daher leider nicht gestartet werden."),
                    QStringLiteral("Fehler"), TPromptIcon::Error);
        return 0;
    }

    // Only the exact word counts; further arguments are ignored.
    if (argc > 1 && std::strcmp(argv[1], "-convert") == 0) {
        RunConversionMode();
        return 0;
    }

    if (!display) {
        std::fputs("Orbana Konfiguration benötigt eine grafische Oberfläche (DISPLAY oder WAYLAND_DISPLAY). "
                   "Ohne Bildschirm starten Sie es mit: xvfb-run orbana-konfiguration\n",
                   stderr);
        return 0;
    }

    QCoreApplication::setApplicationName(QStringLiteral("Orbana Konfiguration"));
    TfrmMain frmMain;
    frmMain.show();
    app->exec();
    return 0;
}
