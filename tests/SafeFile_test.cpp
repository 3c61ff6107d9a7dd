#include "base/SafeFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kFremd = 12345;
constexpr gid_t kFremdeGruppe = 23456;

bool IstRoot() {
    return ::geteuid() == 0;
}

// What a child process reported, and how it ended.
struct TKind {
    bool beendet = false;
    int code = -1;
    int signal = 0;
    QByteArray ausgabe;
};

// Runs `f` in a child process, as the user nobody when `ohneRechte` and this
// process is root. The child may be killed; what `f` returns comes back.
TKind ImKind(bool ohneRechte, const std::function<QByteArray()>& f) {
    int p[2];
    if (::pipe(p) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        if (ohneRechte && IstRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(90);
        QByteArray out;
        try {
            out = f();
        } catch (...) {
            ::_exit(91);
        }
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = ::write(p[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                ::_exit(92);
            done += qsizetype(n);
        }
        ::_exit(0);
    }
    ::close(p[1]);
    TKind k;
    char buffer[4096];
    for (ssize_t n; (n = ::read(p[0], buffer, sizeof buffer)) > 0;)
        k.ausgabe.append(buffer, qsizetype(n));
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    k.beendet = WIFEXITED(status);
    k.code = k.beendet ? WEXITSTATUS(status) : -1;
    k.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return k;
}

// A message with %1, %2 and %3 filled in, whichever it has.
QString Meldung(const char* text, const QString& a, const QString& b = {}, const QString& c = {}) {
    return QString::fromUtf8(text)
        .replace(QLatin1String("%1"), a)
        .replace(QLatin1String("%2"), b)
        .replace(QLatin1String("%3"), c);
}

QByteArray FehlerText(const std::function<void()>& f) {
    return ErrorOf(f).toUtf8();
}

// Owner, group, mode, link count and every extended attribute (the ACL is one).
QString Merkmale(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0)
        return QStringLiteral("<fehlt>");
    QString text = QStringLiteral("%1:%2 %3 links=%4")
                       .arg(st.st_uid)
                       .arg(st.st_gid)
                       .arg(uint(st.st_mode), 0, 8)
                       .arg(quint64(st.st_nlink));
    char names[4096];
    const ssize_t n = ::llistxattr(p.constData(), names, sizeof names);
    QByteArrayList sorted = n > 0 ? QByteArray(names, qsizetype(n)).split('\0') : QByteArrayList();
    std::sort(sorted.begin(), sorted.end());
    for (const QByteArray& name : sorted) {
        if (name.isEmpty())
            continue;
        char value[4096];
        const ssize_t v = ::lgetxattr(p.constData(), name.constData(), value, sizeof value);
        text += QStringLiteral(" %1=%2").arg(
            QString::fromUtf8(name),
            v < 0 ? QStringLiteral("?") : QString::fromLatin1(QByteArray(value, qsizetype(v)).toHex()));
    }
    return text;
}

mode_t Modus(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

bool SetzeAcl(const QString& path, const QString& acl) {
    return QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), acl, path}) == 0;
}

bool SetzeAttribut(const QString& path, const char* name, const QByteArray& value) {
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()),
                      0) == 0;
}

QString Benutzer(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? QStringLiteral("Benutzer \"%1\" (Nummer %2)")
                    .arg(QString::fromLocal8Bit(pw->pw_name))
                    .arg(uid)
              : QStringLiteral("Benutzer Nummer %1").arg(uid);
}

QString Gruppe(gid_t gid) {
    const group* gr = ::getgrgid(gid);
    return gr ? QStringLiteral("Gruppe \"%1\" (Nummer %2)").arg(QString::fromLocal8Bit(gr->gr_name)).arg(gid)
              : QStringLiteral("Gruppe Nummer %1").arg(gid);
}

// A file size limit: a write beyond it fails (ignored signal) or kills the
// process (default signal), as a full disk or a crash would end it.
void Groessengrenze(rlim_t bytes, bool toedlich) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, toedlich ? SIG_DFL : SIG_IGN);
}

class TGrenzeImTest {
public:
    explicit TGrenzeImTest(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        Groessengrenze(bytes, false);
    }
    ~TGrenzeImTest() {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    TGrenzeImTest(const TGrenzeImTest&) = delete;
    TGrenzeImTest& operator=(const TGrenzeImTest&) = delete;

private:
    struct rlimit old {};
    void (*oldHandler)(int) = nullptr;
};

QByteArray Inhalt(char c, int size) {
    QByteArray b;
    b.reserve(size);
    for (int i = 0; i < size; ++i)
        b.append(char(c + i % 7));
    return b;
}

// A program folder and a state folder in a temporary place; as root both
// belong to nobody, so a child without rights can work in them too.
class SafeFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString prog;
    QString state;
    std::unique_ptr<TEnvGuard> stateHome;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther);
        prog = dir.filePath(QStringLiteral("prog"));
        state = dir.filePath(QStringLiteral("state"));
        ASSERT_TRUE(QDir().mkdir(prog));
        ASSERT_TRUE(QDir().mkdir(state));
        if (IstRoot()) {
            ASSERT_EQ(::chown(QFile::encodeName(prog).constData(), kNobody, kNobody), 0);
            ASSERT_EQ(::chown(QFile::encodeName(state).constData(), kNobody, kNobody), 0);
        }
        stateHome = std::make_unique<TEnvGuard>("XDG_STATE_HOME", state.toUtf8());
    }
    void TearDown() override { FolderWritable(true); }

    QString File(const QString& name = QStringLiteral("orbana.xml")) const {
        return prog + QLatin1Char('/') + name;
    }

    void FolderWritable(bool writable) {
        ::chmod(QFile::encodeName(prog).constData(), writable ? 0755 : 0555);
    }

    // A file that belongs to whoever works on it: this user, or nobody for a child of root.
    void Eigene(const QString& path, const QByteArray& content, mode_t mode) {
        ASSERT_TRUE(WriteTextFile(path, content));
        if (IstRoot()) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }

    QStringList Kopien() const { return QDir(state + QStringLiteral("/Orbana")).entryList(QDir::Files); }
};

TEST_F(SafeFile, ReplacingKeepsOwnerGroupModeAclAndAttributes) {
    struct TFall {
        const char* name;
        mode_t mode;
        bool fremderBesitzer; // only root can give a file to someone else
        const char* acl;
        const char* attribut;
    };
    const TFall faelle[] = {
        {"Rechte 0600", 0600, false, nullptr, nullptr},
        {"Rechte 0640, fremder Besitzer", 0640, true, nullptr, nullptr},
        {"ACL", 0600, false, "u:12345:r,g:23456:rw", nullptr},
        {"ACL, fremder Besitzer", 0640, true, "u:12345:rw", nullptr},
        {"Attribut", 0604, false, nullptr, "user.orbana.herkunft"},
        {"Attribut und ACL", 0660, false, "u:12345:r", "user.orbana.herkunft"},
    };
    QStringList ausgelassen;
    for (const TFall& c : faelle) {
        SCOPED_TRACE(c.name);
        if (c.fremderBesitzer && !IstRoot()) {
            ausgelassen << QString::fromUtf8(c.name);
            continue;
        }
        const QString path = File();
        QFile::remove(path);
        ASSERT_TRUE(WriteTextFile(path, "alt"));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        if (c.fremderBesitzer) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kFremd, kFremdeGruppe), 0);
        }
        if (c.acl) {
            ASSERT_TRUE(SetzeAcl(path, QString::fromUtf8(c.acl)));
        }
        if (c.attribut) {
            ASSERT_TRUE(SetzeAttribut(path, c.attribut, QByteArray("\0binär\xff", 8)));
        }
        const QString before = Merkmale(path);

        EXPECT_EQ(WasBeimErsetzenVerlorenGeht(path), QStringList());
        WriteFileSafely(path, "neu");

        EXPECT_EQ(ReadTextFile(path), "neu");
        EXPECT_EQ(Merkmale(path), before);
        EXPECT_EQ(QDir(prog).entryList(QDir::Files | QDir::Hidden), QStringList({"orbana.xml"}));
    }
    if (!ausgelassen.isEmpty())
        GTEST_SKIP() << "nur root kann eine Datei einem anderen Benutzer geben; ausgelassen: "
                     << ausgelassen.join(QStringLiteral(", "));
}

// What root can keep, and what a user without rights is told beforehand.
TEST_F(SafeFile, WhatAReplacementWouldNotKeepIsSaidBeforehand) {
    const QString einLink = QStringLiteral("Die Datei hat noch einen weiteren Namen (eine harte "
                                           "Verknüpfung). Beim Speichern entsteht eine neue Datei; "
                                           "unter dem anderen Namen bleibt der bisherige Inhalt stehen.");
    const QString zweiLinks = QStringLiteral("Die Datei hat noch 2 weitere Namen (harte Verknüpfungen). Beim "
                                             "Speichern entsteht eine neue Datei; unter "
                                             "den anderen Namen bleibt der bisherige Inhalt stehen.");
    const QStringList fremd = {
        QStringLiteral(
            "Der Besitzer der Datei (%1) kann nicht beibehalten werden, weil dieses Programm ihn nicht "
            "setzen darf; die gespeicherte Datei gehört dann dem %2.")
            .arg(Benutzer(kFremd), Benutzer(kNobody)),
        QStringLiteral(
            "Die Gruppe der Datei (%1) kann nicht beibehalten werden, weil dieses Programm sie nicht "
            "setzen darf; die gespeicherte Datei gehört dann der %2, die keine Zugriffsrechte an ihr "
            "bekommt.")
            .arg(Gruppe(kFremdeGruppe), Gruppe(kNobody)),
    };
    const QString security = QStringLiteral(
        "Das erweiterte Attribut \"security.orbana\" kann nicht übernommen werden (keine Berechtigung).");

    struct TFall {
        const char* name;
        bool nurRoot; // the file can only be set up by root
        std::function<void(const QString&)> einrichten;
        QStringList root;       // what root is told
        QStringList ohneRechte; // what a user without rights is told
        bool ordnerZu = false;  // the folder takes no new file: the file is rewritten in place
    };
    const QString path = File();
    const std::vector<TFall> faelle = {
        {"eigene Datei", false, [&](const QString& p) { Eigene(p, "alt", 0600); }, {}, {}},
        {"eigene Datei mit ACL und Attribut",
         false,
         [&](const QString& p) {
             Eigene(p, "alt", 0640);
             ASSERT_TRUE(SetzeAcl(p, QStringLiteral("u:12345:r")));
             ASSERT_TRUE(SetzeAttribut(p, "user.orbana", "1"));
         },
         {},
         {}},
        {"fremder Besitzer und fremde Gruppe",
         true,
         [&](const QString& p) {
             ASSERT_TRUE(WriteTextFile(p, "alt"));
             ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0644), 0);
             ASSERT_EQ(::chown(QFile::encodeName(p).constData(), kFremd, kFremdeGruppe), 0);
         },
         {},
         fremd},
        {"Attribut, das nur root setzen darf",
         true,
         [&](const QString& p) {
             Eigene(p, "alt", 0600);
             ASSERT_TRUE(SetzeAttribut(p, "security.orbana", "1"));
         },
         {},
         {security}},
        {"eine harte Verknüpfung",
         false,
         [&](const QString& p) {
             Eigene(p, "alt", 0600);
             ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(p + ".zweit").constData()),
                       0);
         },
         {einLink},
         {einLink}},
        {"zwei harte Verknüpfungen",
         false,
         [&](const QString& p) {
             Eigene(p, "alt", 0600);
             ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(p + ".zweit").constData()),
                       0);
             ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(p + ".dritt").constData()),
                       0);
         },
         {zweiLinks},
         {zweiLinks}},
        {"harte Verknüpfung, Ordner ohne Schreibrecht",
         false,
         [&](const QString& p) {
             Eigene(p, "alt", 0640);
             ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(p + ".zweit").constData()),
                       0);
         },
         {einLink},
         {},
         true},
        {"keine Datei", false, [](const QString&) {}, {}, {}},
    };

    QStringList ausgelassen;
    for (const TFall& c : faelle) {
        SCOPED_TRACE(c.name);
        for (const QString& f : QDir(prog).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(prog + QLatin1Char('/') + f);
        if (c.nurRoot && !IstRoot()) {
            ausgelassen << QString::fromUtf8(c.name);
            continue;
        }
        c.einrichten(path);
        if (::testing::Test::HasFatalFailure())
            return;
        const QStringList dateien = QDir(prog).entryList(QDir::Files | QDir::Hidden);
        FolderWritable(!c.ordnerZu);

        // This process: root, or a user without rights in the unprivileged run.
        EXPECT_EQ(WasBeimErsetzenVerlorenGeht(path), IstRoot() ? c.root : c.ohneRechte);
        if (IstRoot()) {
            const TKind k =
                ImKind(true, [&] { return WasBeimErsetzenVerlorenGeht(path).join('\n').toUtf8(); });
            EXPECT_EQ(k.code, 0);
            EXPECT_EQ(QString::fromUtf8(k.ausgabe), c.ohneRechte.join('\n'));
        }
        EXPECT_EQ(QDir(prog).entryList(QDir::Files | QDir::Hidden), dateien)
            << "the probe file was left behind";
        FolderWritable(true);

        // What was said is what happens.
        if (c.ohneRechte.contains(einLink) || c.ohneRechte.contains(zweiLinks)) {
            WriteFileSafely(path, "neu");
            EXPECT_EQ(ReadTextFile(path), "neu");
            EXPECT_EQ(ReadTextFile(path + ".zweit"), "alt");
        }
    }
    if (!ausgelassen.isEmpty())
        GTEST_SKIP() << "nur root kann eine fremde Datei oder ein security-Attribut anlegen; ausgelassen: "
                     << ausgelassen.join(QStringLiteral(", "));
}

TEST_F(SafeFile, TheBackupIsNoMoreReadableThanTheFile) {
    struct TFall {
        const char* name;
        mode_t mode;
        bool fremderBesitzer;
        const char* acl;
        const char* attribut;
        bool alteSicherung; // an older, more readable backup is there
    };
    const TFall faelle[] = {
        {"Rechte 0600", 0600, false, nullptr, nullptr, false},
        {"Rechte 0600, alte Sicherung 0644", 0600, false, nullptr, nullptr, true},
        {"Rechte 0640, fremder Besitzer", 0640, true, nullptr, nullptr, true},
        {"ACL", 0600, false, "u:12345:r", nullptr, true},
        {"Attribut", 0400, false, nullptr, "user.orbana", false},
    };
    QStringList ausgelassen;
    for (const TFall& c : faelle) {
        SCOPED_TRACE(c.name);
        if (c.fremderBesitzer && !IstRoot()) {
            ausgelassen << QString::fromUtf8(c.name);
            continue;
        }
        const QString path = File();
        const QString bak = path + ".bak";
        QFile::remove(path);
        QFile::remove(bak);
        if (c.alteSicherung) {
            ASSERT_TRUE(WriteTextFile(bak, "ganz alt"));
            ASSERT_EQ(::chmod(QFile::encodeName(bak).constData(), 0644), 0);
        }
        ASSERT_TRUE(WriteTextFile(path, "<passwort>geheim</passwort>"));
        if (c.attribut) {
            ASSERT_TRUE(SetzeAttribut(path, c.attribut, "wert"));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        if (c.fremderBesitzer) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kFremd, kFremdeGruppe), 0);
        }
        if (c.acl) {
            ASSERT_TRUE(SetzeAcl(path, QString::fromUtf8(c.acl)));
        }

        EXPECT_EQ(SchreibeSicherungskopie(path), bak);
        EXPECT_EQ(ReadTextFile(bak), "<passwort>geheim</passwort>");
        EXPECT_EQ(Merkmale(bak), Merkmale(path));
        EXPECT_EQ(QDir(prog).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"orbana.xml", "orbana.xml.bak"}));
    }
    if (!ausgelassen.isEmpty())
        GTEST_SKIP() << "nur root kann eine Datei einem anderen Benutzer geben; ausgelassen: "
                     << ausgelassen.join(QStringLiteral(", "));
}

// A user who may not give the new file the old one's group: that group's
// rights do not go to the user's own group instead.
TEST_F(SafeFile, WhereTheGroupCannotBeKeptTheNewGroupGetsNoRights) {
    if (!IstRoot())
        GTEST_SKIP() << "nur root kann eine Datei einer Gruppe geben, in der ihr Besitzer nicht ist";
    const QString path = File();
    struct TFall {
        const char* name;
        QString ergebnis;
        std::function<void()> schreiben;
    };
    const TFall faelle[] = {
        {"Sicherungskopie", path + ".bak", [&] { SchreibeSicherungskopie(path); }},
        {"Datei", path, [&] { WriteFileSafely(path, "geheim"); }},
    };
    for (const TFall& c : faelle) {
        SCOPED_TRACE(c.name);
        QFile::remove(path + ".bak");
        QFile::remove(path);
        Eigene(path, "geheim", 0640);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kFremdeGruppe), 0);
        const TKind k = ImKind(true, [&] { return FehlerText(c.schreiben); });
        EXPECT_EQ(k.ausgabe, "<kein Fehler>");
        EXPECT_EQ(ReadTextFile(c.ergebnis), "geheim");
        EXPECT_EQ(Merkmale(c.ergebnis), QStringLiteral("%1:%2 100600 links=1").arg(kNobody).arg(kNobody));
    }
}

// A crash while the backup is written leaves a piece only its owner may read,
// and the previous backup as it was.
TEST_F(SafeFile, ACrashWhileTheBackupIsWrittenExposesNothing) {
    const QString path = File();
    Eigene(path, Inhalt('a', 20000), 0600);
    Eigene(path + ".bak", "vorige Sicherung", 0600);
    const TKind k = ImKind(true, [&] {
        ::umask(0);
        Groessengrenze(8192, true);
        SchreibeSicherungskopie(path);
        return QByteArray("nicht abgebrochen");
    });
    EXPECT_EQ(k.signal, SIGXFSZ) << k.ausgabe.constData();
    EXPECT_EQ(ReadTextFile(path + ".bak"), "vorige Sicherung");
    const QStringList rest = QDir(prog).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(rest.size(), 3) << rest.join(' ');
    for (const QString& f : rest)
        EXPECT_EQ(Modus(prog + '/' + f) & 077, 0u) << f;
}

TEST_F(SafeFile, TheBackupReplacesALinkInsteadOfWritingThroughIt) {
    struct TFall {
        const char* name;
        bool zielVorhanden;
    };
    const QString path = File();
    const QString bak = path + ".bak";
    const QString opfer = dir.filePath("etc-shadow");
    for (const TFall& c :
         {TFall{"Verknüpfung auf eine Datei", true}, TFall{"Verknüpfung ins Leere", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(opfer);
        QFile::remove(bak);
        if (c.zielVorhanden) {
            ASSERT_TRUE(WriteTextFile(opfer, "root:x:0:0"));
        }
        ASSERT_TRUE(QFile::link(opfer, bak));
        Eigene(path, "<konfiguration/>", 0600);
        const QString vorher = Merkmale(opfer);

        EXPECT_EQ(SchreibeSicherungskopie(path), bak);

        EXPECT_FALSE(QFileInfo(bak).isSymLink());
        EXPECT_EQ(ReadTextFile(bak), "<konfiguration/>");
        EXPECT_EQ(Merkmale(bak), Merkmale(path));
        EXPECT_EQ(Merkmale(opfer), vorher);
        if (c.zielVorhanden) {
            EXPECT_EQ(ReadTextFile(opfer), "root:x:0:0");
        }
    }
}

// An administrator may have linked the configuration on purpose: it is read
// and written through the link, which stays.
TEST_F(SafeFile, ALinkedConfigurationIsWrittenThroughItsLink) {
    const QString echt = dir.filePath("echt.xml");
    ASSERT_TRUE(WriteTextFile(echt, "alt"));
    ASSERT_EQ(::chmod(QFile::encodeName(echt).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(echt, File()));
    const QString merkmale = Merkmale(echt);
    EXPECT_EQ(SchreibeSicherungskopie(File()), File() + ".bak");
    EXPECT_EQ(ReadTextFile(File() + ".bak"), "alt");
    EXPECT_EQ(Merkmale(File() + ".bak"), Merkmale(echt));
    EXPECT_EQ(WasBeimErsetzenVerlorenGeht(File()), QStringList());
    WriteFileSafely(File(), "neu");
    EXPECT_TRUE(QFileInfo(File()).isSymLink());
    EXPECT_EQ(ReadTextFile(echt), "neu");
    EXPECT_EQ(Merkmale(echt), merkmale);
}

// The folder takes no new file: the file is overwritten in place. A crash at
// any point leaves it at least as long as before, with an intact copy of the
// old bytes in the state folder once the first byte was overwritten.
TEST_F(SafeFile, ACrashDuringTheInPlaceRewriteNeverLeavesAShorterFile) {
    struct TFall {
        const char* name;
        int alt;
        int neu;
        rlim_t grenze;
        bool kopie; // the crash comes after the copy was made
    };
    const TFall faelle[] = {
        {"beim Anlegen der Kopie", 6000, 10000, 4096, false},
        {"gleich nach der Kopie", 3000, 10000, 3000, true},
        {"mitten im Überschreiben", 3000, 10000, 5000, true},
        {"beim Verlängern einer kürzeren Datei", 500, 9000, 4096, true},
    };
    const QString path = File();
    for (const TFall& c : faelle) {
        SCOPED_TRACE(c.name);
        QDir(state + "/Orbana").removeRecursively();
        FolderWritable(true);
        QFile::remove(path);
        const QByteArray alt = Inhalt('a', c.alt);
        Eigene(path, alt, 0640);
        FolderWritable(false);

        const TKind k = ImKind(true, [&] {
            struct rlimit none {};
            ::setrlimit(RLIMIT_CORE, &none);
            Groessengrenze(c.grenze, true);
            WriteFileSafely(path, Inhalt('n', c.neu));
            return QByteArray("nicht abgebrochen");
        });
        FolderWritable(true);

        EXPECT_EQ(k.signal, SIGXFSZ) << k.ausgabe.constData();
        const QByteArray jetzt = ReadTextFile(path);
        EXPECT_GE(jetzt.size(), alt.size());
        QStringList kopien = Kopien().filter(
            QRegularExpression(QStringLiteral("^orbana\\.xml\\.\\d{8}-\\d{6}-\\d{3}\\.kopie$")));
        if (c.kopie) {
            ASSERT_EQ(kopien.size(), 1) << Kopien().join(' ');
            const QString kopie = state + "/Orbana/" + kopien[0];
            EXPECT_EQ(ReadTextFile(kopie), alt);
            EXPECT_EQ(Modus(kopie), 0600u);
        } else {
            EXPECT_EQ(jetzt, alt);
            EXPECT_EQ(kopien, QStringList()) << "a copy that is not whole must not look whole";
        }
    }
}

// A failure while the file is overwritten in place puts the old bytes back
// and names the copy; success leaves the new content, shortened at the end,
// with owner, mode and hard links as they were.
TEST_F(SafeFile, TheInPlaceRewriteRestoresOrCompletesTheFile) {
    struct TFall {
        const char* name;
        int alt;
        int neu;
        rlim_t grenze;       // 0: none
        const char* meldung; // %1 file, %2 copy, %3 folder of copies
        bool kopieBleibt;
    };
    const TFall faelle[] = {
        {"kürzer", 3000, 1000, 0, "<kein Fehler>", false},
        {"länger", 1000, 3000, 0, "<kein Fehler>", false},
        {"voll beim Überschreiben", 3000, 10000, 4096,
         "Die Datei \"%1\" konnte nicht geschrieben werden (die Datei ist zu groß). Eine Kopie der "
         "bisherigen "
         "Fassung liegt in \"%2\". Die bisherige Datei bleibt unverändert.",
         true},
        {"voll beim Anlegen der Kopie", 6000, 10000, 4096,
         "Die Datei \"%1\" konnte nicht geschrieben werden (die Datei ist zu groß). Ihr Ordner nimmt keine "
         "neue "
         "Datei auf, und vor dem Überschreiben ließ sich keine Kopie der bisherigen Fassung in \"%3\" "
         "anlegen. Die "
         "bisherige Datei bleibt unverändert.",
         false},
    };
    const QString path = File();
    for (const TFall& c : faelle) {
        SCOPED_TRACE(c.name);
        QDir(state + "/Orbana").removeRecursively();
        FolderWritable(true);
        for (const QString& f : QDir(prog).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(prog + QLatin1Char('/') + f);
        const QByteArray alt = Inhalt('a', c.alt);
        const QByteArray neu = Inhalt('n', c.neu);
        Eigene(path, alt, 0640);
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(path + ".zweit").constData()),
                  0);
        const QString merkmale = Merkmale(path);
        FolderWritable(false);

        const TKind k = ImKind(true, [&] {
            if (c.grenze)
                Groessengrenze(c.grenze, false);
            return FehlerText([&] { WriteFileSafely(path, neu); });
        });
        FolderWritable(true);

        const QStringList kopien = Kopien();
        const QString kopie = kopien.isEmpty() ? QString() : state + "/Orbana/" + kopien[0];
        EXPECT_EQ(QString::fromUtf8(k.ausgabe),
                  Meldung(c.meldung, path, kopie, QDir::cleanPath(state + "/Orbana")));
        EXPECT_EQ(ReadTextFile(path), c.grenze ? alt : neu);
        EXPECT_EQ(Merkmale(path), merkmale);
        EXPECT_EQ(ReadTextFile(path + ".zweit"), ReadTextFile(path));
        EXPECT_EQ(kopien.size(), c.kopieBleibt ? 1 : 0) << kopien.join(' ');
        if (c.kopieBleibt) {
            EXPECT_EQ(ReadTextFile(kopie), alt);
        }
    }
}

// Every reason is German, and a message never speaks of a previous file that
// was not there.
TEST_F(SafeFile, FailuresAreReportedInGermanAndTruly) {
    struct TFall {
        const char* name;
        bool ohneRechte;
        std::function<void()> einrichten;
        std::function<void()> schreiben;
        const char* meldung; // %1 the file, %2 the backup
        bool dateiDa;        // orbana.xml exists afterwards
    };
    const QString path = File();
    const std::vector<TFall> faelle = {
        {"neue Datei, voller Datenträger", false, [] {},
         [&] {
             TGrenzeImTest voll(1024);
             WriteFileSafely(path, Inhalt('n', 5000));
         },
         "Die Datei \"%1\" konnte nicht geschrieben werden (die Datei ist zu groß). Es wurde keine Datei "
         "angelegt.",
         false},
        {"vorhandene Datei, voller Datenträger", false, [&] { Eigene(path, "alt", 0600); },
         [&] {
             TGrenzeImTest voll(1024);
             WriteFileSafely(path, Inhalt('n', 5000));
         },
         "Die Datei \"%1\" konnte nicht geschrieben werden (die Datei ist zu groß). Die bisherige Datei "
         "bleibt "
         "unverändert.",
         true},
        {"schreibgeschützte Datei", true, [&] { Eigene(path, "alt", 0444); },
         [&] { WriteFileSafely(path, "neu"); },
         "Die Datei \"%1\" konnte nicht zum Schreiben geöffnet werden (keine Berechtigung).", true},
        {"neue Datei in einem schreibgeschützten Ordner", true, [&] { FolderWritable(false); },
         [&] { WriteFileSafely(path, "neu"); },
         "Die Datei \"%1\" konnte nicht angelegt werden (keine Berechtigung).", false},
        {"ein Ordner an der Stelle der Datei", false, [&] { ASSERT_TRUE(QDir().mkdir(path)); },
         [&] { WriteFileSafely(path, "neu"); },
         "Die Datei \"%1\" konnte nicht zum Schreiben geöffnet werden (an dieser Stelle liegt ein Ordner).",
         false},
        {"Sicherung, ein Ordner an ihrer Stelle", false,
         [&] {
             Eigene(path, "alt", 0600);
             ASSERT_TRUE(QDir().mkdir(path + ".bak"));
         },
         [&] { SchreibeSicherungskopie(path); },
         "Die Sicherungskopie \"%2\" konnte nicht geschrieben werden (an dieser Stelle liegt ein Ordner). Es "
         "wurde "
         "keine Sicherungskopie angelegt.",
         true},
        {"Sicherung, voller Datenträger", false,
         [&] {
             Eigene(path, Inhalt('a', 5000), 0600);
             Eigene(path + ".bak", "vorige", 0600);
         },
         [&] {
             TGrenzeImTest voll(1024);
             SchreibeSicherungskopie(path);
         },
         "Die Sicherungskopie \"%2\" konnte nicht geschrieben werden (die Datei ist zu groß). Die bisherige "
         "Sicherungskopie bleibt unverändert.",
         true},
        {"Sicherung einer Datei, die nicht gelesen werden darf", true, [&] { Eigene(path, "alt", 0200); },
         [&] { SchreibeSicherungskopie(path); },
         "Die Datei \"%1\" konnte nicht gelesen werden (keine Berechtigung).", true},
    };
    for (const TFall& c : faelle) {
        SCOPED_TRACE(c.name);
        FolderWritable(true);
        QDir(path).removeRecursively();
        QDir(path + ".bak").removeRecursively();
        QFile::remove(path);
        QFile::remove(path + ".bak");
        c.einrichten();
        const QStringList vorher =
            QDir(prog).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const QByteArray bak = ReadTextFile(path + ".bak");
        QString meldung;
        if (c.ohneRechte && IstRoot())
            meldung = QString::fromUtf8(ImKind(true, [&] { return FehlerText(c.schreiben); }).ausgabe);
        else
            meldung = ErrorOf(c.schreiben);
        FolderWritable(true);
        EXPECT_EQ(meldung, Meldung(c.meldung, path, path + ".bak"));
        EXPECT_EQ(QFileInfo(path).isFile(), c.dateiDa);
        EXPECT_EQ(ReadTextFile(path + ".bak"), bak);
        EXPECT_EQ(QDir(prog).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), vorher)
            << "nothing may be left behind";
    }
}

} // namespace
