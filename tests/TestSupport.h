#pragma once

#include "base/OrbanaError.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <ostream>

// Lets gtest print Qt texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

// Sets (or with nullopt removes) an environment variable for one scope.
class TEnvGuard {
public:
    TEnvGuard(const char* name, const std::optional<QByteArray>& value) : sName(name) {
        if (qEnvironmentVariableIsSet(name))
            oOld = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~TEnvGuard() {
        if (oOld)
            qputenv(sName, *oOld);
        else
            qunsetenv(sName);
    }
    TEnvGuard(const TEnvGuard&) = delete;
    TEnvGuard& operator=(const TEnvGuard&) = delete;

private:
    const char* sName;
    std::optional<QByteArray> oOld;
};

// The message of the EOrbanaError that `f` raises, or a marker when it raises none.
template <typename F> QString ErrorOf(F&& f) {
    try {
        f();
    } catch (const EOrbanaError& e) {
        return e.Message();
    }
    return QStringLiteral("<kein Fehler>");
}

inline bool WriteTextFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

inline QByteArray ReadTextFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#include "base/RegionalNumbers.h"

// Runs one scope as a system with the given regional settings.
class TLocaleGuard {
public:
    explicit TLocaleGuard(QLocale::Language language, QLocale::Territory territory) {
        SetNumberLocale(QLocale(language, territory));
    }
    ~TLocaleGuard() { ResetNumberLocale(); }
    TLocaleGuard(const TLocaleGuard&) = delete;
    TLocaleGuard& operator=(const TLocaleGuard&) = delete;
};

// An XML node as text: indented by two spaces, or raw on one line.
inline QString PrintXml(const pugi::xml_node& node, bool indent = true) {
    std::ostringstream os;
    node.print(os, indent ? "  " : "", indent ? pugi::format_indent : pugi::format_raw);
    return QString::fromStdString(os.str());
}

inline QString TestData(const char* name) { return QStringLiteral(ORBANA_TEST_DATA "/") + QLatin1String(name); }

// Waits on the event loop for an operation that reports its end through a
// callback, and raises its error here. A minute at most, so no test hangs.
// Runs the event loop until `done` holds or the limit passes; returns whether it held.
template <typename Done> bool WaitUntil(Done&& done, int limitMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

template <typename Start> void Await(Start&& start, int limitMs = 60000) {
    bool done = false;
    std::exception_ptr error;
    QEventLoop loop;
    start([&](std::exception_ptr e) {
        error = e;
        done = true;
        loop.quit();
    });
    if (!done) {
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        ADD_FAILURE() << "the operation did not end within " << limitMs << " ms";
    if (error)
        std::rethrow_exception(error);
}

// The `map` element a new map set numbered 0 writes, each line indented by
// `indent` spaces, as the formatter lays it out.
inline QString DefaultMapXml(int indent = 0) {
    static const char* const lines[] = {
        "<map id=\"0\" aktiv=\"1\">",          "  <name>Kartensatz -1</name>",
        "  <lizenz>OpenStreetMap contributors</lizenz>", "  <osmserver>http://tile.openstreetmap.org/</osmserver>",
        "  <offline>0</offline>",                 "  <cache>",
        "    <lokal />",                          "    <lokal_offline>1</lokal_offline>",
        "    <server />",                         "    <server_offline>1</server_offline>",
        "  </cache>",                             "</map>",
    };
    QString xml;
    for (const char* line : lines)
        xml += QString(indent, QLatin1Char(' ')) + QString::fromLatin1(line) + QLatin1Char('\n');
    return xml;
}
