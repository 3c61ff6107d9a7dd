// Runs the built program on temporary program folders, without a display.
#include "ProgramRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <unistd.h>

namespace {

const QString kReadOnlyBox =
    "Fehler: Die Datei \"Orbana.xml\" kann aufgrund fehlender Benutzerrechte nicht bearbeitet werden. "
    "Die Orbana-Konfiguration kann daher leider nicht gestartet werden.\n";

TEST(Startup, ReadOnlyConfigurationStopsBothModes) {
    for (const char* fileName : {"orbana.xml", "Orbana.xml"}) {
        QTemporaryDir dir;
        const QString file = dir.filePath(fileName);
        ASSERT_TRUE(WriteTextFile(file, "<Orbana/>"));
        ASSERT_TRUE(WriteTextFile(dir.filePath("Orbana.ini"), "[QuonServer]\nHost=x\n"));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        for (const QStringList& args : {QStringList(), QStringList{"-convert"}}) {
            const TRun r = RunProgram(dir.path(), args);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.err, kReadOnlyBox) << fileName << " " << args.join(' ');
            EXPECT_EQ(r.out, "");
        }
        // nothing converted or moved
        EXPECT_TRUE(QFile::exists(dir.filePath("Orbana.ini")));
        EXPECT_EQ(ReadTextFile(file), "<Orbana/>");
    }
}

TEST(Startup, AWritableOrMissingConfigurationLetsTheStartGoOn) {
    QTemporaryDir dir;
    TRun r = RunProgram(dir.path(), {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("xvfb-run")) << r.err;
    EXPECT_FALSE(r.err.contains("Benutzerrechte"));

    // one write bit is enough, whoever runs the program
    ASSERT_TRUE(WriteTextFile(dir.filePath("orbana.xml"), "<Orbana/>"));
    QFile::setPermissions(dir.filePath("orbana.xml"), QFile::ReadOwner | QFile::WriteOther);
    r = RunProgram(dir.path(), {});
    EXPECT_FALSE(r.err.contains("Benutzerrechte")) << r.err;
}

TEST(Startup, OnlyTheExactSwitchChoosesTheConversion) {
    QTemporaryDir dir;
    struct TCase {
        QStringList args;
        bool conversion;
    };
    const TCase cases[] = {
        {{"-convert"}, true},
        {{"-convert", "weiteres"}, true},
        {{"-Convert"}, false},
        {{"/convert"}, false},
        {{"weiteres", "-convert"}, false},
        {{}, false},
    };
    for (const TCase& c : cases) {
        const TRun r = RunProgram(dir.path(), c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err.startsWith("Konvertierung: "), c.conversion) << c.args.join(' ') << ": " << r.err;
        EXPECT_EQ(r.err.contains("xvfb-run"), !c.conversion) << c.args.join(' ');
    }
    // "--" begins the administrators' command line, which knows no such command
    const TRun r = RunProgram(dir.path(), {"--convert"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Unbekannter Befehl \"--convert\".\nHilfe: orbana-konfiguration --help\n");
}

} // namespace
