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
#include <QTimer>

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

TImageMagickSuche::TImageMagickSuche(QObject* parent) : QObject(parent) {}
TImageMagickSuche::~TImageMagickSuche() = default;

// The registry answers at once.
bool TImageMagickSuche::Bereit() {
    return true;
}
void TImageMagickSuche::Ende(const QString&) {}

#else

namespace {
constexpr int kStartMs = 5000;
constexpr int kAntwortMs = 10000;

// The versions asked so far, per program file; a changed file is asked again.
struct TBekannt {
    QDateTime Geaendert;
    QString Version;
};
QHash<QString, TBekannt>& Bekannt() {
    static QHash<QString, TBekannt> bekannt;
    return bekannt;
}

const TBekannt* BekanntFuer(const QString& exe) {
    const auto it = Bekannt().constFind(exe);
    return it != Bekannt().cend() && it->Geaendert == QFileInfo(exe).lastModified() ? &*it : nullptr;
}

QString ConvertAufPfad() {
    return QStandardPaths::findExecutable(QStringLiteral("convert"));
}

// First line: "Version: ImageMagick 6.9.11-60 Q16 x86_64 ..."
QString VersionAus(const QByteArray& ausgabe) {
    static const QRegularExpression re(QStringLiteral("^Version:\\s*ImageMagick\\s+(\\S+)"),
                                       QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromLocal8Bit(ausgabe));
    return m.hasMatch() ? m.captured(1) : QString();
}

void VersionFragen(QProcess& p, const QString& exe) {
    p.setProgram(exe);
    p.setArguments({QStringLiteral("-version")});
    p.setProcessChannelMode(QProcess::MergedChannels);
    EigeneProzessgruppe(p);
    p.start(QIODevice::ReadOnly);
}

QString ReadConvertVersion(const QString& exe) {
    QProcess p;
    VersionFragen(p, exe);
    if (!p.waitForStarted(kStartMs))
        return QString();
    if (!p.waitForFinished(kAntwortMs)) {
        BeendeMitKindern(p);
        p.waitForFinished(1000);
        return QString();
    }
    return VersionAus(p.readAll());
}
} // namespace

TImageMagickInfo LookupImageMagick() {
    TImageMagickInfo info;
    info.ExeFile = QStringLiteral("convert");
    const QString exe = ConvertAufPfad();
    if (exe.isEmpty())
        return info;
    const TBekannt* bekannt = BekanntFuer(exe);
    if (!bekannt)
        bekannt = &*Bekannt().insert(exe, TBekannt{QFileInfo(exe).lastModified(), ReadConvertVersion(exe)});
    info.Path = QDir::toNativeSeparators(QFileInfo(exe).absolutePath());
    info.Version = bekannt->Version;
    return info;
}

TImageMagickSuche::TImageMagickSuche(QObject* parent) : QObject(parent) {}

TImageMagickSuche::~TImageMagickSuche() {
    if (oProzess && oProzess->state() != QProcess::NotRunning) {
        oProzess->disconnect(this);
        BeendeMitKindern(*oProzess);
        oProzess->waitForFinished(1000);
    }
}

bool TImageMagickSuche::Bereit() {
    if (oProzess)
        return false;
    const QString exe = ConvertAufPfad();
    if (exe.isEmpty() || BekanntFuer(exe))
        return true;
    sProgramm = exe;
    oProzess = std::make_unique<QProcess>();
    QProcess* p = oProzess.get();
    connect(p, &QProcess::finished, this, [this, p] { Ende(VersionAus(p->readAll())); });
    connect(p, &QProcess::errorOccurred, this, [this](QProcess::ProcessError fehler) {
        if (fehler == QProcess::FailedToStart)
            Ende(QString());
    });
    // A program that never answers is no installation.
    auto* frist = new QTimer(p);
    frist->setSingleShot(true);
    connect(frist, &QTimer::timeout, this, [this, p] {
        p->disconnect(this);
        BeendeMitKindern(*p);
        p->waitForFinished(1000);
        Ende(QString());
    });
    frist->start(kStartMs + kAntwortMs);
    VersionFragen(*p, exe);
    return false;
}

void TImageMagickSuche::Ende(const QString& version) {
    if (!oProzess)
        return;
    Bekannt().insert(sProgramm, TBekannt{QFileInfo(sProgramm).lastModified(), version});
    // Not deleted from inside its own signal.
    oProzess.release()->deleteLater();
    emit Fertig();
}

#endif
