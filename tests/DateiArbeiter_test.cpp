#include "base/DateiArbeiter.h"

#include "TestSupport.h"
#include "base/OrbanaError.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Holds the work until the test lets it go; never for ever.
struct TRiegel {
    std::atomic<bool> Offen{false};
    std::atomic<bool> Drin{false};
    void Warten() {
        Drin = true;
        for (int i = 0; i < 5000 && !Offen; ++i)
            QThread::msleep(1);
    }
};

TEST(DateiArbeiter, WorkRunsAwayFromTheLoopAndResultsComeBackInOrder) {
    TDateiArbeiter arbeiter;
    std::vector<int> ergebnisse;
    std::atomic<bool> aufDemLoop{false};
    bool imLoop = true;
    for (int i = 0; i < 5; ++i)
        arbeiter.Los<int>(
            [&, i](const TDateiArbeiter::TAbbruch&) {
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    aufDemLoop = true;
                return i * i;
            },
            [&](int n) {
                imLoop = imLoop && QThread::currentThread() == QCoreApplication::instance()->thread();
                ergebnisse.push_back(n);
            });
    EXPECT_TRUE(arbeiter.Beschaeftigt());
    EXPECT_TRUE(ergebnisse.empty()); // never from inside Los()
    ASSERT_TRUE(WaitUntil([&] { return !arbeiter.Beschaeftigt(); }));
    EXPECT_EQ(ergebnisse, std::vector<int>({0, 1, 4, 9, 16}));
    EXPECT_FALSE(aufDemLoop);
    EXPECT_TRUE(imLoop);
}

// A cancel lets running work end early and still report; a discard also
// drops the result, while later work reports as ever, without waiting for it.
TEST(DateiArbeiter, ACancelEndsTheWorkADiscardAlsoItsResult) {
    for (const bool verwerfen : {false, true}) {
        SCOPED_TRACE(verwerfen ? "Verwerfen" : "Abbrechen");
        TDateiArbeiter arbeiter;
        auto riegel = std::make_shared<TRiegel>();
        std::vector<QString> ergebnisse;
        arbeiter.Los<QString>(
            [riegel](const TDateiArbeiter::TAbbruch& abbruch) {
                riegel->Warten();
                return abbruch ? QStringLiteral("abgebrochen") : QStringLiteral("fertig");
            },
            [&](QString s) { ergebnisse.push_back(s); });
        ASSERT_TRUE(WaitUntil([&] { return riegel->Drin.load(); }));
        verwerfen ? arbeiter.Verwerfen() : arbeiter.Abbrechen();
        arbeiter.Los<QString>(
            [](const TDateiArbeiter::TAbbruch& abbruch) { return abbruch ? "?" : QStringLiteral("neu"); },
            [&](QString s) { ergebnisse.push_back(s); });
        // Discarded work that hangs holds nothing given later.
        if (verwerfen) {
            EXPECT_TRUE(WaitUntil([&] { return !ergebnisse.empty(); }));
        }
        riegel->Offen = true;
        ASSERT_TRUE(WaitUntil([&] { return !arbeiter.Beschaeftigt(); }));
        EXPECT_EQ(ergebnisse,
                  verwerfen ? std::vector<QString>({"neu"}) : std::vector<QString>({"abgebrochen", "neu"}));
    }
}

// Work that throws reaches the loop as an error, never the thread's end.
TEST(DateiArbeiter, AnErrorOfTheWorkComesBackAsAnError) {
    TDateiArbeiter arbeiter;
    QString gemeldet;
    bool ergebnis = false;
    arbeiter.Los<int>(
        [](const TDateiArbeiter::TAbbruch&) -> int { throw EOrbanaError(QStringLiteral("kaputt")); },
        [&](int) { ergebnis = true; },
        [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const EOrbanaError& fehler) {
                gemeldet = fehler.Message();
            }
        });
    arbeiter.Los<int>([](const TDateiArbeiter::TAbbruch&) -> int { throw std::bad_alloc(); },
                      [&](int) { ergebnis = true; });
    arbeiter.Los<int>([](const TDateiArbeiter::TAbbruch&) { return 3; }, [&](int n) { ergebnis = n == 3; });
    ASSERT_TRUE(WaitUntil([&] { return !arbeiter.Beschaeftigt(); }));
    EXPECT_EQ(gemeldet, "kaputt");
    EXPECT_TRUE(ergebnis); // the thread lives on
}

// A worker may go while its work hangs: the work ends on its own later, with
// nobody to report to (the sanitizers watch this).
TEST(DateiArbeiter, AWorkerMayGoWhileItsWorkHangs) {
    auto riegel = std::make_shared<TRiegel>();
    auto gesehen = std::make_shared<std::atomic<bool>>(false);
    bool gemeldet = false;
    {
        TDateiArbeiter arbeiter;
        arbeiter.Los<int>(
            [riegel, gesehen](const TDateiArbeiter::TAbbruch& abbruch) {
                riegel->Warten();
                *gesehen = abbruch.load();
                return 1;
            },
            [&](int) { gemeldet = true; });
        arbeiter.Los<int>([](const TDateiArbeiter::TAbbruch&) { return 2; }, [&](int) { gemeldet = true; });
        ASSERT_TRUE(WaitUntil([&] { return riegel->Drin.load(); }));
    }
    riegel->Offen = true;
    EXPECT_TRUE(WaitUntil([&] { return gesehen->load(); })); // it was told to end
    QCoreApplication::processEvents();
    EXPECT_FALSE(gemeldet);
}

} // namespace
