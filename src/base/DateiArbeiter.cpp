#include "base/DateiArbeiter.h"

#include <QMetaObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
std::atomic<bool> bVorZugriff{false};
std::mutex mVorZugriff;
std::shared_ptr<const std::function<void()>> pVorZugriff;
} // namespace

// Shared by the worker and its thread: the thread may outlive the worker.
struct TDateiArbeiter::TZustand {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> lstArbeit;
    bool bEnde = false;
    bool bBeschaeftigt = false;
    TDateiArbeiter* pZiel = nullptr; // null once the worker is gone

    void Schleife() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [this] { return bEnde || !lstArbeit.empty(); });
            if (lstArbeit.empty())
                return;
            const std::function<void()> arbeit = std::move(lstArbeit.front());
            lstArbeit.pop_front();
            bBeschaeftigt = true;
            lock.unlock();
            arbeit();
            lock.lock();
            bBeschaeftigt = false;
        }
    }
};

TDateiArbeiter::TDateiArbeiter(QObject* parent)
    : QObject(parent), pAbbruch(std::make_shared<TAbbruch>(false)) {
    NeuerFaden();
}

TDateiArbeiter::~TDateiArbeiter() {
    pAbbruch->store(true);
    Loslassen();
}

void TDateiArbeiter::NeuerFaden() {
    pZustand = std::make_shared<TZustand>();
    pZustand->pZiel = this;
    std::thread([zustand = pZustand] { zustand->Schleife(); }).detach();
}

void TDateiArbeiter::Loslassen() {
    {
        const std::lock_guard<std::mutex> lock(pZustand->m);
        pZustand->pZiel = nullptr;
        pZustand->bEnde = true;
        pZustand->lstArbeit.clear();
    }
    pZustand->cv.notify_all();
}

void TDateiArbeiter::Einreihen(std::function<void(const TAbbruch&)> arbeit, std::function<void()> fertig) {
    ++iOffen;
    const int lauf = iLauf;
    std::shared_ptr<TZustand> zustand = pZustand;
    std::shared_ptr<TAbbruch> abbruch = pAbbruch;
    {
        const std::lock_guard<std::mutex> lock(zustand->m);
        zustand->lstArbeit.push_back(
            [zustand, abbruch, lauf, arbeit = std::move(arbeit), fertig = std::move(fertig)]() mutable {
                arbeit(*abbruch);
                // Posted under the lock: the worker cannot be half gone meanwhile,
                // and a result posted before it goes is dropped with it.
                const std::lock_guard<std::mutex> gesperrt(zustand->m);
                TDateiArbeiter* ziel = zustand->pZiel;
                if (!ziel)
                    return;
                QMetaObject::invokeMethod(
                    ziel,
                    [ziel, lauf, fertig = std::move(fertig)] {
                        if (lauf != ziel->iLauf)
                            return;
                        --ziel->iOffen;
                        fertig();
                    },
                    Qt::QueuedConnection);
            });
    }
    zustand->cv.notify_one();
}

void TDateiArbeiter::Abbrechen() {
    pAbbruch->store(true);
    pAbbruch = std::make_shared<TAbbruch>(false);
}

void TDateiArbeiter::Verwerfen() {
    Abbrechen();
    ++iLauf;
    iOffen = 0;
    bool beschaeftigt = false;
    {
        const std::lock_guard<std::mutex> lock(pZustand->m);
        pZustand->lstArbeit.clear();
        beschaeftigt = pZustand->bBeschaeftigt;
    }
    // Work that hangs must not hold what comes next: it keeps its thread,
    // the next work gets a new one.
    if (beschaeftigt) {
        Loslassen();
        NeuerFaden();
    }
}

void TDateiArbeiter::SetVorZugriff(std::function<void()> vorher) {
    const std::lock_guard<std::mutex> lock(mVorZugriff);
    pVorZugriff = vorher ? std::make_shared<const std::function<void()>>(std::move(vorher)) : nullptr;
    bVorZugriff.store(pVorZugriff != nullptr);
}

void TDateiArbeiter::Zugriff() {
    if (!bVorZugriff.load(std::memory_order_relaxed))
        return;
    std::shared_ptr<const std::function<void()>> vorher;
    {
        const std::lock_guard<std::mutex> lock(mVorZugriff);
        vorher = pVorZugriff;
    }
    if (vorher)
        (*vorher)();
}
