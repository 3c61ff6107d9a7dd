#include "config/ImageMagickLookup.h"

#include "base/Prozessgruppe.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_WIN

TImageMagickInfo LookupImageMagick() {
    TImageMagickInfo info;
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ImageMagick\\Current"),
                  QSettings::Registry64Format);
    if (key.contains(QStringLiteral("BinPath")))
        info.Path = key.value(QStringLiteral("BinPath")).toString();
    if (key.contains(QStringLiteral("Version")))
        info.Version = key.value(QStringLiteral("Version")).toString();
    info.ExeFile = QStringLiteral("convert.exe");
    return info;
}

#else

static QString ReadConvertVersion(const QString& exe) {
    QProcess p;
    p.setProgram(exe);
    p.setArguments({QStringLiteral("-version")});
    p.setProcessChannelMode(QProcess::MergedChannels);
    EigeneProzessgruppe(p);
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(5000))
        return QString();
    if (!p.waitForFinished(10000)) {
        BeendeMitKindern(p);
        p.waitForFinished(1000);
        return QString();
    }
    // First line: "Version: ImageMagick 6.9.11-60 Q16 x86_64 ..."
    static const QRegularExpression re(QStringLiteral("^Version:\\s*ImageMagick\\s+(\\S+)"),
                                       QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromLocal8Bit(p.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

TImageMagickInfo LookupImageMagick() {
    TImageMagickInfo info;
    info.ExeFile = QStringLiteral("convert");
    const QString exe = QStandardPaths::findExecutable(info.ExeFile);
    if (exe.isEmpty())
        return info;

    // Every reset repeats the lookup; starting the program each time would make
    // a reset slow, so the version is kept per program file and its change time.
    struct Cached {
        QDateTime modified;
        QString version;
    };
    static QHash<QString, Cached> cache;
    const QDateTime modified = QFileInfo(exe).lastModified();
    auto it = cache.find(exe);
    if (it == cache.end() || it->modified != modified)
        it = cache.insert(exe, Cached{modified, ReadConvertVersion(exe)});

    info.Path = QDir::toNativeSeparators(QFileInfo(exe).absolutePath());
    info.Version = it->version;
    return info;
}

#endif
