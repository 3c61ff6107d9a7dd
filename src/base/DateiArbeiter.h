#pragma once

#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

// File work that may stall - a network share that hangs, a disk that sleeps -
// runs on a thread of its own, one piece after the other, so the window's
// loop never waits for it. Each result comes back through the event loop of
// the thread that made the worker. The work holds copies of what it needs:
// it may outlive the worker and whoever gave it.
class TDateiArbeiter : public QObject {
    Q_OBJECT
public:
    // Set by Abbrechen() or Verwerfen(); work that runs long looks at it.
    using TAbbruch = std::atomic<bool>;

    explicit TDateiArbeiter(QObject* parent = nullptr);
    // Work not begun is dropped; work running ends on its own, unseen.
    ~TDateiArbeiter() override;

    // `arbeit` runs on the worker's thread; its result reaches `fertig` here,
    // unless Verwerfen() came in between. Should it throw, `fehler` gets the
    // error here instead (without one, nothing comes).
    template <typename T>
    void Los(std::function<T(const TAbbruch&)> arbeit, std::function<void(T)> fertig,
             std::function<void(std::exception_ptr)> fehler = nullptr) {
        auto ergebnis = std::make_shared<T>();
        auto ausnahme = std::make_shared<std::exception_ptr>();
        Einreihen(
            [arbeit = std::move(arbeit), ergebnis, ausnahme](const TAbbruch& abbruch) {
                try {
                    *ergebnis = arbeit(abbruch);
                } catch (...) {
                    *ausnahme = std::current_exception();
                }
            },
            [fertig = std::move(fertig), fehler = std::move(fehler), ergebnis, ausnahme] {
                if (!*ausnahme)
                    fertig(std::move(*ergebnis));
                else if (fehler)
                    fehler(*ausnahme);
            });
    }
    // The work given so far is asked to end early; its results still come.
    void Abbrechen();
    // The work given so far is asked to end early, and its results never come;
    // work given later does not wait for it.
    void Verwerfen();
    // Work given whose result has not come yet.
    bool Beschaeftigt() const { return iOffen > 0; }

    // For measurements and tests: runs on the worker's thread before each file
    // call of the work, e.g. to wait as a share that answers slowly would.
    static void SetVorZugriff(std::function<void()> vorher);
    // Called by the work before each file call.
    static void Zugriff();

private:
    struct TZustand;
    void Einreihen(std::function<void(const TAbbruch&)> arbeit, std::function<void()> fertig);
    void NeuerFaden();
    // The thread ends after its current work, which reports to nobody.
    void Loslassen();

    std::shared_ptr<TZustand> pZustand;
    std::shared_ptr<TAbbruch> pAbbruch; // of the work given since the last Abbrechen()/Verwerfen()
    int iLauf = 0;                      // results of an earlier one are not delivered
    int iOffen = 0;
};
