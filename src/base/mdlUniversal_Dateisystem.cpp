#include "base/mdlUniversal_Dateisystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

TPathStyle HostPathStyle() {
#ifdef Q_OS_WIN
    return TPathStyle::Windows;
#else
    return TPathStyle::Posix;
#endif
}

QChar PathDelim(TPathStyle style) { return style == TPathStyle::Windows ? QChar('\\') : QChar('/'); }

static bool IsDelim(QChar c, TPathStyle style) {
    // Windows accepts both separators when it expands a path.
    return c == PathDelim(style) || (style == TPathStyle::Windows && c == QChar('/'));
}

static Qt::CaseSensitivity NameCase(TPathStyle style) {
    return style == TPathStyle::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

QString CleanPath(const QString& s, TPathStyle style) {
    const QChar d = PathDelim(style);
    QString r;
    r.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        r += s[i];
        if (s[i] == d && i + 1 < s.size() && s[i + 1] == d)
            ++i;
    }
    if (s.startsWith(QString(2, d)))
        r.prepend(d);
    return r;
}

bool IsWindowsAbsolutePath(const QString& p) {
    if (p.startsWith(QLatin1String("\\\\")))
        return true;
    const bool drive = p.size() >= 2 && p[1] == ':' && p[0].unicode() < 128 && p[0].isLetter();
    return drive && (p.size() == 2 || p[2] == '\\' || p[2] == '/');
}

QChar FolderDelimOf(const QString& p, TPathStyle style) {
    if (style == TPathStyle::Windows)
        return PathDelim(style);
    for (qsizetype i = p.size() - 1; i >= 0; --i) {
        if (p[i] == '\\' || p[i] == '/')
            return p[i];
    }
    return IsWindowsAbsolutePath(p) ? QChar('\\') : PathDelim(style);
}

QString CombinePath(const QString& a, const QString& b, TPathStyle style) {
    const QChar d = FolderDelimOf(a, style);
    const QString joined = a + d + b;
    return d == PathDelim(style) ? CleanPath(joined, style) : CleanPath(joined, TPathStyle::Windows);
}

bool IsRelativePath(const QString& p, TPathStyle style) {
    if (style == TPathStyle::Windows)
        return !(p.startsWith('\\') || (p.size() >= 2 && p[1] == ':'));
    return !p.startsWith('/') && !IsWindowsAbsolutePath(p);
}

QString IncludeTrailingDelimiter(const QString& p, TPathStyle style) {
    // A folder written on Windows already ends in its separator on every system.
    if (p.endsWith(PathDelim(style)) || p.endsWith('\\') || p.endsWith('/'))
        return p;
    return p + FolderDelimOf(p, style);
}

// The drive part of a path: "C:" or "\\server\share" on Windows, "/" for an
// absolute POSIX path, empty otherwise.
static QString ExtractDrive(const QString& p, TPathStyle style) {
    if (style == TPathStyle::Posix)
        return p.startsWith('/') ? QStringLiteral("/") : QString();
    if (p.size() >= 2 && p[1] == ':')
        return p.left(2);
    if (p.size() >= 2 && IsDelim(p[0], style) && IsDelim(p[1], style)) {
        int n = 0;
        int i = 2;
        for (; i < p.size(); ++i) {
            if (IsDelim(p[i], style) && ++n == 2)
                break;
        }
        return p.left(i);
    }
    return QString();
}

static QStringList SplitSteps(const QString& s, TPathStyle style) {
    QStringList steps;
    QString cur;
    for (QChar c : s) {
        if (IsDelim(c, style)) {
            if (!cur.isEmpty())
                steps << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        steps << cur;
    return steps;
}

// Full path of an absolute path with "." and ".." resolved, as the platform's
// full-path function does.
static QString ResolveDots(const QString& abs, TPathStyle style) {
    const QString drive = ExtractDrive(abs, style);
    QStringList out;
    for (const QString& step : SplitSteps(abs.mid(drive.size()), style)) {
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out << step;
    }
    const QChar d = PathDelim(style);
    QString root = drive;
    if (style == TPathStyle::Windows)
        root = QString(drive).replace('/', '\\') + d;
    return root + out.join(d);
}

QString ExpandFileName(const QString& p, const QString& workingDir, TPathStyle style) {
    if (p.isEmpty())
        return p;
    const bool trailing = IsDelim(p.back(), style);
    const QString full =
        ResolveDots(IsRelativePath(p, style) ? IncludeTrailingDelimiter(workingDir, style) + p : p, style);
    return trailing ? IncludeTrailingDelimiter(full, style) : full;
}

QString GetAbsDir(const QString& p, const QString& workingDir, TPathStyle style) {
    QString r = p;
    if (IsRelativePath(p, style))
        r = ResolveDots(IncludeTrailingDelimiter(workingDir, style) + p, style);
    return IncludeTrailingDelimiter(r, style);
}

QString GetAbsDir(const QString& p) { return GetAbsDir(p, GetAppDir(), HostPathStyle()); }

static qsizetype LastDelim(const QString& p, TPathStyle style) {
    for (qsizetype i = p.size() - 1; i >= 0; --i) {
        if (IsDelim(p[i], style))
            return i;
    }
    return -1;
}

QString ExtractRelativePath(const QString& base, const QString& path, TPathStyle style) {
    const QString baseDrive = ExtractDrive(base, style);
    const QString pathDrive = ExtractDrive(path, style);
    // Drive letters and network shares never depend on case.
    if (QString::compare(baseDrive, pathDrive, Qt::CaseInsensitive) != 0)
        return path;

    const qsizetype lastDelim = LastDelim(path, style);
    const QString fileName = path.mid(lastDelim + 1);
    const QString pathFolder = path.left(lastDelim + 1);

    const qsizetype lastBaseDelim = LastDelim(base, style);
    QStringList baseSteps = SplitSteps(base.left(lastBaseDelim + 1).mid(baseDrive.size()), style);
    QStringList pathSteps = SplitSteps(pathFolder.mid(pathDrive.size()), style);
    while (!baseSteps.isEmpty() && !pathSteps.isEmpty() &&
           QString::compare(baseSteps.first(), pathSteps.first(), NameCase(style)) == 0) {
        baseSteps.removeFirst();
        pathSteps.removeFirst();
    }
    const QChar d = PathDelim(style);
    QString r;
    for (int i = 0; i < baseSteps.size(); ++i)
        r += QStringLiteral("..") + d;
    for (const QString& step : pathSteps)
        r += step + d;
    return r + fileName;
}

QString ExtractInnerRelativePath(const QString& base, const QString& path, TPathStyle style) {
    if (IsRelativePath(path, style))
        return path;
    const QString r = ExtractRelativePath(base, path, style);
    if (r.isEmpty() || !IsRelativePath(r, style))
        return path;
    const QStringList steps = SplitSteps(r, style);
    return !steps.isEmpty() && steps.first() == QLatin1String("..") ? path : r;
}

QString GetAppDir() {
    const QString overrideDir = qEnvironmentVariable("ORBANA_PROGRAM_DIR");
    if (!overrideDir.isEmpty())
        return GetAbsDir(QDir::toNativeSeparators(overrideDir), QDir::toNativeSeparators(QDir::currentPath()),
                         HostPathStyle());
    // Without an application object (tools, fuzzing) the kernel names the executable.
    const QString dir = QCoreApplication::instance()
                            ? QCoreApplication::applicationDirPath()
                            : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
    return IncludeTrailingDelimiter(QDir::toNativeSeparators(dir));
}

QString FindFileNoCase(const QString& folder, const QString& name) {
    const QString exact = CombinePath(folder, name);
    if (HostPathStyle() == TPathStyle::Windows || name.contains(PathDelim()) || QFileInfo::exists(exact))
        return exact;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (QString::compare(entry, name, Qt::CaseInsensitive) == 0)
            return CombinePath(folder, entry);
    }
    return exact;
}

QString GetAppFile(const QString& name) { return FindFileNoCase(GetAppDir(), name); }
