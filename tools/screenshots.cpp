// Renders the main window's tabs and the map set editor into PNG files, on
// Qt's offscreen platform, to check that every control and text shows.
//   ORBANA_PROGRAM_DIR=… orbana_screenshots OUTPUT_FOLDER
#include "mapsets/mdlKartensatz.h"
#include "ui/Prompt.h"
#include "ui/UfrmCheckKonfig.h"
#include "ui/UfrmKartensatz.h"
#include "ui/UfrmMain.h"

#include <QDialog>

#include <QApplication>
#include <QTabWidget>
#include <QTimer>

namespace {
class TSilentPrompt : public TConsolePrompt {};
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    TSilentPrompt prompt;
    SetPrompt(&prompt);
    TfrmMain frm;
    frm.show();
    QCoreApplication::processEvents();
    auto* tabs = frm.findChild<QTabWidget*>("pagectlMain");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        frm.grab().save(QStringLiteral("%1/main-%2.png").arg(out).arg(i));
    }
    TMorlanMapKartensatz* k = frm.Konfig().Kartensaetze().back().get();
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        dlg->grab().save(out + QStringLiteral("/editor.png"));
        static_cast<QDialog*>(dlg)->reject();
    });
    frm.frmKartensatz()->ShowModal(*k);

    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        auto* close = dlg->findChild<QWidget*>("cmdClose");
        while (!close->isEnabled())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        dlg->grab().save(out + QStringLiteral("/check.png"));
        static_cast<QDialog*>(dlg)->reject();
    });
    frm.frmCheckKonfig()->ShowModal(frm.Konfig());
    SetPrompt(nullptr);
    return 0;
}
