#include "base/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <QRandomGenerator>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif
#endif

namespace {
const struct {
    int code;
    const char* text;
} kKnownErrors[] = {
    {ENOSPC, "auf dem Datenträger ist kein Platz mehr frei"},
#ifdef EDQUOT
    {EDQUOT, "das Speicherkontingent ist erschöpft"},
#endif
    {EFBIG, "die Datei ist zu groß"},
    {EACCES, "keine Berechtigung"},
    {EPERM, "keine Berechtigung"},
    {EROFS, "das Laufwerk ist schreibgeschützt"},
    {ENOENT, "die Datei oder der Ordner existiert nicht"},
    {EISDIR, "an dieser Stelle liegt ein Ordner"},
    {ENOTDIR, "ein Teil des Pfads ist kein Ordner"},
    {ENOTEMPTY, "der Ordner ist nicht leer"},
    {EXDEV, "Quelle und Ziel liegen auf verschiedenen Laufwerken"},
    {EIO, "Ein-/Ausgabefehler des Datenträgers"},
    {ENAMETOOLONG, "der Dateiname ist zu lang"},
    {EMFILE, "zu viele offene Dateien"},
    {ENFILE, "zu viele offene Dateien im System"},
    {EEXIST, "die Datei ist schon vorhanden"},
    {EBUSY, "die Datei ist in Benutzung"},
    {ENOMEM, "nicht genügend Arbeitsspeicher"},
    {EINVAL, "ungültiger Aufruf"},
    {EAGAIN, "vorübergehend nicht möglich"},
    {EINTR, "unterbrochen"},
    {ERANGE, "der Wert ist zu groß"},
    {E2BIG, "der Wert ist zu groß"},
    {EMLINK, "zu viele Verknüpfungen"},
#ifdef ELOOP
    {ELOOP, "zu viele symbolische Verknüpfungen im Pfad"},
#endif
#ifdef ETXTBSY
    {ETXTBSY, "die Datei wird gerade ausgeführt"},
#endif
#ifdef ENOTSUP
    {ENOTSUP, "das Dateisystem unterstützt das nicht"},
#endif
#ifdef EOPNOTSUPP
    {EOPNOTSUPP, "das Dateisystem unterstützt das nicht"},
#endif
#ifdef ESTALE
    {ESTALE, "die Datei auf dem Netzlaufwerk ist nicht mehr gültig"},
#endif
#ifdef ETIMEDOUT
    {ETIMEDOUT, "Zeitüberschreitung"},
#endif
};

// Qt says these four in English whatever the system's language, where
// strerror() speaks the user's.
const struct {
    int code;
    const char* qt;
} kQtSystemTexts[] = {
    {EACCES, "Permission denied"},
    {EMFILE, "Too many open files"},
    {ENOENT, "No such file or directory"},
    {ENOSPC, "No space left on device"},
};

// Qt's own English texts of QFile and QSaveFile.
const struct {
    const char* qt;
    const char* text;
} kQtTexts[] = {
    {"Existing file %1 is not writable", "keine Schreibberechtigung für die vorhandene Datei"},
    {"Filename refers to a directory", "an dieser Stelle liegt ein Ordner"},
    {"file to open is a directory", "an dieser Stelle liegt ein Ordner"},
    {"Writing canceled by application", "das Schreiben wurde abgebrochen"},
    {"Destination file exists", "die Zieldatei ist schon vorhanden"},
    {"Unknown error", "unbekannter Fehler"},
    {"unknown error", "unbekannter Fehler"},
};
} // namespace

QString SystemErrorReason(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        for (const auto& k : kKnownErrors) {
            if (ec.value() == k.code)
                return QString::fromUtf8(k.text);
        }
    }
#ifdef Q_OS_WIN
    // Windows gives its texts in the user's language.
    return QString::fromLocal8Bit(ec.message().c_str());
#else
    return QStringLiteral("Fehler %1 des Betriebssystems").arg(ec.value());
#endif
}

QString FileErrorReason(const QFileDevice& file) {
    // Qt passes the system's text on; match it to say it in German.
    const QString system = file.errorString();
    for (const auto& k : kKnownErrors) {
        if (system == QString::fromLocal8Bit(std::strerror(k.code)))
            return QString::fromUtf8(k.text);
    }
    for (const auto& q : kQtSystemTexts) {
        if (system == QLatin1String(q.qt))
            return SystemErrorReason(std::error_code(q.code, std::generic_category()));
    }
    for (const auto& k : kQtTexts) {
        const QString qt = QString::fromLatin1(k.qt);
        if (system == qt || (qt.contains(QLatin1String("%1")) && system == qt.arg(file.fileName())))
            return QString::fromUtf8(k.text);
    }
    switch (file.error()) {
    case QFileDevice::NoError:
        return QStringLiteral("unbekannter Fehler");
    case QFileDevice::ReadError:
        return QStringLiteral("Lesefehler: ") + system;
    case QFileDevice::WriteError:
        return QStringLiteral("Schreibfehler: ") + system;
    case QFileDevice::OpenError:
        return QStringLiteral("Öffnen nicht möglich: ") + system;
    case QFileDevice::PermissionsError:
        return QStringLiteral("keine Berechtigung");
    case QFileDevice::ResourceError:
        return QStringLiteral("zu wenig Systemressourcen: ") + system;
    default:
        return system;
    }
}

namespace {

EOrbanaError NotWritten(const QString& fileName, const QString& reason, bool existed) {
    return EOrbanaError(
        QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2). ").arg(fileName, reason) +
        (existed ? QStringLiteral("Die bisherige Datei bleibt unverändert.")
                 : QStringLiteral("Es wurde keine Datei angelegt.")));
}

EOrbanaError NotOpened(const QString& fileName, const QString& reason, bool existed) {
    return EOrbanaError(
        (existed ? QStringLiteral("Die Datei \"%1\" konnte nicht zum Schreiben geöffnet werden (%2).")
                 : QStringLiteral("Die Datei \"%1\" konnte nicht angelegt werden (%2)."))
            .arg(fileName, reason));
}

// A short write is retried with the rest, so the call that fails reports why.
bool WriteAll(QFileDevice& f, const QByteArray& content) {
    qsizetype done = 0;
    while (done < content.size()) {
        const qint64 n = f.write(content.constData() + done, content.size() - done);
        if (n <= 0)
            return false;
        done += qsizetype(n);
    }
    return f.flush();
}

bool SyncToDisk(QFileDevice& f) {
#ifdef Q_OS_UNIX
    return ::fsync(f.handle()) == 0;
#else
    Q_UNUSED(f);
    return true;
#endif
}

// A link named `fileName` is followed, as an administrator may have linked the
// configuration on purpose.
QString FollowLinks(const QString& fileName) {
    QString path = fileName;
    for (int i = 0; i < 40 && QFileInfo(path).isSymLink(); ++i) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        path = canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
    return path;
}

// Keeps the old bytes before a file is overwritten in place; returns where.
QString KeepCopy(const QString& fileName, const QByteArray& previous) {
    const QString folder = OrdnerFuerNotkopien();
    const QString base = folder + QLatin1Char('/') + QFileInfo(fileName).fileName() + QLatin1Char('.') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    auto fail = [&](const QString& reason) {
        return EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2). Ihr Ordner nimmt "
                           "keine neue Datei auf, und vor dem Überschreiben ließ sich keine Kopie "
                           "der bisherigen Fassung in \"%3\" anlegen. Die bisherige Datei bleibt "
                           "unverändert.")
                .arg(fileName, reason, folder));
    };
    if (!QDir().mkpath(folder))
        throw fail(QStringLiteral("der Ordner für die Kopie ließ sich nicht anlegen"));
    for (int n = 0;; ++n) {
        const QString name = base + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".kopie");
        // Under its own name only once complete: a crash leaves no copy that looks whole.
        QFile copy(name + QStringLiteral(".teil"));
        if (QFile::exists(name) && n < 100)
            continue;
        // Only the user may read it, from the first byte on: it may hold passwords.
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                       QFile::ReadOwner | QFile::WriteOwner)) {
            if (copy.exists() && n < 100)
                continue;
            throw fail(FileErrorReason(copy));
        }
        if (!WriteAll(copy, previous) || !SyncToDisk(copy)) {
            const QString reason = FileErrorReason(copy);
            copy.close();
            copy.remove();
            throw fail(reason);
        }
        copy.close();
        if (!copy.rename(name)) {
            const QString reason = FileErrorReason(copy);
            copy.remove();
            throw fail(reason);
        }
        return name;
    }
}

// The folder refused a new file: overwrite the file itself. It never becomes
// shorter than before, and the old bytes are kept elsewhere first.
void RewriteInPlace(const QString& fileName, const QString& target, const QByteArray& content) {
    QFile f(target);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        throw NotOpened(fileName, FileErrorReason(f), true);
    const QByteArray previous = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw NotWritten(fileName, FileErrorReason(f), true);
    const QString copy = KeepCopy(fileName, previous);

    // Shortened only once the new bytes are all on the disk.
    if (f.seek(0) && WriteAll(f, content) && SyncToDisk(f) &&
        (content.size() >= previous.size() || (f.resize(content.size()) && SyncToDisk(f)))) {
        QFile::remove(copy);
        return;
    }
    const QString reason = FileErrorReason(f);
    if (f.seek(0) && WriteAll(f, previous) && f.resize(previous.size()) && SyncToDisk(f))
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2). Eine Kopie der "
                           "bisherigen Fassung liegt in \"%3\". Die bisherige Datei bleibt unverändert.")
                .arg(fileName, reason, copy));
    throw EDateiBeschaedigt(
        QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2). Die bisherige "
                       "Fassung konnte nicht zurückgeschrieben werden; sie liegt unversehrt in "
                       "\"%3\", die Datei ist jetzt unvollständig.")
            .arg(fileName, reason, copy));
}

#ifdef Q_OS_UNIX

QString Reason(int err) {
    return SystemErrorReason(std::error_code(err, std::generic_category()));
}

class TFd {
public:
    explicit TFd(int fd = -1) : n(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& o) noexcept : n(o.n) { o.n = -1; }
    int Get() const { return n; }
    // The result of close counts: a network file system reports write errors there.
    int Close() {
        const int r = n >= 0 ? ::close(n) : 0;
        n = -1;
        return r;
    }

private:
    int n;
};

const char kAcl[] = "system.posix_acl_access";

struct TAttribut {
    QByteArray name;
    QByteArray value;
    int err = 0; // could not be read
};

// What a replacement should keep of a file.
struct TMerkmale {
    struct stat st {};
    std::vector<TAttribut> attribute;
    bool HatAcl() const {
        for (const auto& a : attribute) {
            if (a.name == kAcl)
                return true;
        }
        return false;
    }
};

// Reads the extended attributes through `fd`, or through `path` when fd < 0.
void LiesAttribute(int fd, const QByteArray& path, TMerkmale& m) {
#ifdef Q_OS_LINUX
    QByteArray names;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size =
            fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.constData(), nullptr, 0);
        if (size <= 0)
            return; // none, or the file system has none
        names.resize(qsizetype(size));
        const ssize_t got = fd >= 0 ? ::flistxattr(fd, names.data(), size_t(size))
                                    : ::listxattr(path.constData(), names.data(), size_t(size));
        if (got >= 0) {
            names.resize(qsizetype(got));
            break;
        }
        if (errno != ERANGE)
            return;
        names.clear();
    }
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        TAttribut a;
        a.name = name;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const ssize_t size = fd >= 0 ? ::fgetxattr(fd, name.constData(), nullptr, 0)
                                         : ::getxattr(path.constData(), name.constData(), nullptr, 0);
            if (size < 0) {
                a.err = errno;
                break;
            }
            a.value.resize(qsizetype(size));
            const ssize_t got =
                fd >= 0 ? ::fgetxattr(fd, name.constData(), a.value.data(), size_t(size))
                        : ::getxattr(path.constData(), name.constData(), a.value.data(), size_t(size));
            if (got >= 0) {
                a.value.resize(qsizetype(got));
                a.err = 0;
                break;
            }
            a.err = errno;
            if (a.err != ERANGE)
                break;
        }
        if (a.err != ENODATA) // removed meanwhile
            m.attribute.push_back(std::move(a));
    }
#else
    Q_UNUSED(fd);
    Q_UNUSED(path);
    Q_UNUSED(m);
#endif
}

QString Benutzer(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("Benutzer \"%1\" (Nummer %2)")
            .arg(QString::fromLocal8Bit(found->pw_name))
            .arg(uid);
    return QStringLiteral("Benutzer Nummer %1").arg(uid);
}

QString Gruppe(gid_t gid) {
    struct group gr {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(gid, &gr, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("Gruppe \"%1\" (Nummer %2)")
            .arg(QString::fromLocal8Bit(found->gr_name))
            .arg(gid);
    return QStringLiteral("Gruppe Nummer %1").arg(gid);
}

// Gives the new file `fd` what `m` describes, as far as this process may, and
// says what it could not. Owner first: a later change of owner could drop
// attributes and set-id bits again.
QStringList UebertrageMerkmale(int fd, const TMerkmale& m) {
    QStringList verloren;
    if (::fchown(fd, m.st.st_uid, m.st.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), m.st.st_gid); // a member may still set the group
    struct stat now {};
    const bool known = ::fstat(fd, &now) == 0;
    if (known && now.st_uid != m.st.st_uid)
        verloren << QStringLiteral(
                        "Der Besitzer der Datei (%1) kann nicht beibehalten werden, weil dieses Programm "
                        "ihn nicht setzen darf; die gespeicherte Datei gehört dann dem %2.")
                        .arg(Benutzer(m.st.st_uid), Benutzer(now.st_uid));
    const bool fremdeGruppe = known && now.st_gid != m.st.st_gid;
    if (fremdeGruppe)
        verloren << QStringLiteral(
                        "Die Gruppe der Datei (%1) kann nicht beibehalten werden, weil dieses Programm sie "
                        "nicht setzen darf; die gespeicherte Datei gehört dann der %2, die keine "
                        "Zugriffsrechte an ihr bekommt.")
                        .arg(Gruppe(m.st.st_gid), Gruppe(now.st_gid));

#ifdef Q_OS_LINUX
    for (const TAttribut& a : m.attribute) {
        int err = a.err;
        if (!err && ::fsetxattr(fd, a.name.constData(), a.value.constData(), size_t(a.value.size()), 0) != 0)
            err = errno;
        if (!err)
            continue;
        if (a.name == kAcl)
            verloren << QStringLiteral(
                            "Die Zugriffsrechteliste (ACL) der Datei kann nicht übernommen werden (%1).")
                            .arg(Reason(err));
        else
            verloren << QStringLiteral("Das erweiterte Attribut \"%1\" kann nicht übernommen werden (%2).")
                            .arg(QString::fromUtf8(a.name), Reason(err));
    }
    // The folder's default ACL may have given the new file one the old did not have.
    if (!m.HatAcl())
        (void)::fremovexattr(fd, kAcl);
#endif

    // The rights meant for the file's group are not handed to another one.
    mode_t mode = m.st.st_mode & 07777;
    if (fremdeGruppe)
        mode &= ~mode_t(S_IRWXG | S_ISGID);
    if (::fchmod(fd, mode) != 0)
        verloren << QStringLiteral("Die Zugriffsrechte der Datei (%1) können nicht übernommen werden (%2).")
                        .arg(QStringLiteral("%1").arg(uint(mode), 4, 8, QLatin1Char('0')), Reason(errno));
    return verloren;
}

// A new file next to `target`, with a name no other run uses.
TFd NeueDatei(const QByteArray& target, mode_t mode, QByteArray& name, int& err) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
            return TFd(fd);
        err = errno;
        if (err != EEXIST)
            break;
    }
    name.clear();
    return TFd();
}

bool SchreibeAlles(int fd, const QByteArray& content) {
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += qsizetype(n);
    }
    return true;
}

void SyncFolderOf(const QByteArray& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    TFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        (void)::fsync(fd.Get());
}

struct TErgebnis {
    int err = 0;
    bool created = false; // the folder took the new file
};

// Writes `content` to a new file next to `target`, gives it what `vorbild`
// describes and renames it over `target`, whatever `target` is (a link is
// replaced, not followed). Without a model the file gets `mode` and the umask.
TErgebnis ErsetzeAtomar(const QByteArray& target, const QByteArray& content, const TMerkmale* vorbild,
                        mode_t mode) {
    QByteArray name;
    int err = 0;
    TFd fd = NeueDatei(target, vorbild ? mode_t(0600) : mode, name, err);
    if (fd.Get() < 0)
        return {err, false};
    auto fail = [&](int e) {
        fd.Close();
        ::unlink(name.constData());
        return TErgebnis{e, true};
    };
    if (!SchreibeAlles(fd.Get(), content))
        return fail(errno);
    if (vorbild)
        UebertrageMerkmale(fd.Get(), *vorbild);
    if (::fsync(fd.Get()) != 0)
        return fail(errno);
    if (fd.Close() != 0)
        return fail(errno);
    if (::rename(name.constData(), target.constData()) != 0)
        return fail(errno);
    SyncFolderOf(target);
    return {};
}

#endif // Q_OS_UNIX

} // namespace

QString OrdnerFuerNotkopien() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericStateLocation);
#elif defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The place GenericStateLocation names from Qt 6.7 on.
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.local/state");
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return QDir::cleanPath(base + QStringLiteral("/Orbana"));
}

#ifdef Q_OS_UNIX

void WriteFileSafely(const QString& fileName, const QByteArray& content) {
    const QString target = FollowLinks(fileName);
    const QByteArray path = QFile::encodeName(target);
    TMerkmale old;
    const bool existed = ::stat(path.constData(), &old.st) == 0;
    if (existed) {
        if (S_ISDIR(old.st.st_mode))
            throw NotOpened(fileName, Reason(EISDIR), true);
        if (!S_ISREG(old.st.st_mode))
            throw NotOpened(fileName, QStringLiteral("an dieser Stelle liegt keine gewöhnliche Datei"), true);
        if (::access(path.constData(), W_OK) != 0)
            throw NotOpened(fileName, Reason(errno), true);
        LiesAttribute(-1, path, old);
    }
    const TErgebnis r = ErsetzeAtomar(path, content, existed ? &old : nullptr, 0666);
    if (r.err == 0)
        return;
    if (!r.created) {
        if (existed)
            return RewriteInPlace(fileName, target, content);
        throw NotOpened(fileName, Reason(r.err), false);
    }
    throw NotWritten(fileName, Reason(r.err), existed);
}

QStringList WasBeimErsetzenVerlorenGeht(const QString& fileName) {
    const QByteArray path = QFile::encodeName(FollowLinks(fileName));
    TMerkmale old;
    if (::stat(path.constData(), &old.st) != 0 || !S_ISREG(old.st.st_mode))
        return {};
    LiesAttribute(-1, path, old);
    QByteArray probeName;
    int err = 0;
    TFd probe = NeueDatei(path, 0600, probeName, err);
    if (probe.Get() < 0)
        return {};
    QStringList verloren = UebertrageMerkmale(probe.Get(), old);
    probe.Close();
    ::unlink(probeName.constData());
    if (old.st.st_nlink == 2)
        verloren << QStringLiteral(
            "Die Datei hat noch einen weiteren Namen (eine harte Verknüpfung). Beim Speichern "
            "entsteht eine neue Datei; unter dem anderen Namen bleibt der bisherige Inhalt "
            "stehen.");
    else if (old.st.st_nlink > 2)
        verloren << QStringLiteral(
                        "Die Datei hat noch %1 weitere Namen (harte Verknüpfungen). Beim Speichern "
                        "entsteht eine neue Datei; unter den anderen Namen bleibt der bisherige Inhalt "
                        "stehen.")
                        .arg(quint64(old.st.st_nlink) - 1);
    return verloren;
}

QString SchreibeSicherungskopie(const QString& fileName, const QString& backupName) {
    const QString backup = backupName.isEmpty() ? fileName + QStringLiteral(".bak") : backupName;
    auto notRead = [&](const QString& reason) {
        return EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(fileName, reason));
    };
    TFd source(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC));
    TMerkmale m;
    if (source.Get() < 0 || ::fstat(source.Get(), &m.st) != 0)
        throw notRead(Reason(errno));
    if (!S_ISREG(m.st.st_mode))
        throw notRead(QStringLiteral("an dieser Stelle liegt keine gewöhnliche Datei"));
    QByteArray content;
    for (;;) {
        char buffer[65536];
        const ssize_t n = ::read(source.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw notRead(Reason(errno));
        if (n == 0)
            break;
        content.append(buffer, qsizetype(n));
    }
    LiesAttribute(source.Get(), QByteArray(), m);

    const QByteArray path = QFile::encodeName(backup);
    struct stat st {};
    const bool existed = ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
    const TErgebnis r = ErsetzeAtomar(path, content, &m, 0600);
    if (r.err != 0)
        throw EOrbanaError(QStringLiteral("Die Sicherungskopie \"%1\" konnte nicht geschrieben werden (%2). ")
                               .arg(backup, Reason(r.err)) +
                           (existed ? QStringLiteral("Die bisherige Sicherungskopie bleibt unverändert.")
                                    : QStringLiteral("Es wurde keine Sicherungskopie angelegt.")));
    return backup;
}

#else // Windows: a new file inherits the folder's ACL; there is nothing else to carry over.

void WriteFileSafely(const QString& fileName, const QByteArray& content) {
    const bool existed = QFileInfo::exists(fileName);
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        const QFileInfo info(fileName);
        if (info.isFile() && info.isWritable())
            return RewriteInPlace(fileName, FollowLinks(fileName), content);
        throw NotOpened(fileName, FileErrorReason(f), existed);
    }
    if (!WriteAll(f, content)) {
        const QString reason = FileErrorReason(f);
        f.cancelWriting();
        throw NotWritten(fileName, reason, existed);
    }
    if (!f.commit())
        throw NotWritten(fileName, FileErrorReason(f), existed);
}

QStringList WasBeimErsetzenVerlorenGeht(const QString& fileName) {
    Q_UNUSED(fileName);
    return {};
}

QString SchreibeSicherungskopie(const QString& fileName, const QString& backupName) {
    const QString backup = backupName.isEmpty() ? fileName + QStringLiteral(".bak") : backupName;
    QFile source(fileName);
    if (!source.open(QIODevice::ReadOnly))
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).")
                               .arg(fileName, FileErrorReason(source)));
    const QByteArray content = source.readAll();
    const bool existed = QFileInfo(backup).isFile() && !QFileInfo(backup).isSymLink();
    QSaveFile f(backup);
    if (!f.open(QIODevice::WriteOnly) || !WriteAll(f, content) || !f.commit()) {
        const QString reason = FileErrorReason(f);
        f.cancelWriting();
        throw EOrbanaError(QStringLiteral("Die Sicherungskopie \"%1\" konnte nicht geschrieben werden (%2). ")
                               .arg(backup, reason) +
                           (existed ? QStringLiteral("Die bisherige Sicherungskopie bleibt unverändert.")
                                    : QStringLiteral("Es wurde keine Sicherungskopie angelegt.")));
    }
    return backup;
}

#endif

#ifdef Q_OS_UNIX
TNeueDateienHoechstens::TNeueDateienHoechstens(QFileDevice::Permissions hoechstens) {
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH}};
    for (const auto& [qt, bit] : bits) {
        if (hoechstens.testFlag(qt))
            mode |= bit;
    }
    const mode_t alt = ::umask(0);
    ::umask(mode_t(~mode & 0777) | alt);
    uAlt = alt;
}

TNeueDateienHoechstens::~TNeueDateienHoechstens() { ::umask(mode_t(uAlt)); }
#else
TNeueDateienHoechstens::TNeueDateienHoechstens(QFileDevice::Permissions) {}
TNeueDateienHoechstens::~TNeueDateienHoechstens() = default;
#endif
