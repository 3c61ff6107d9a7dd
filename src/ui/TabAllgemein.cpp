#include "ui/TabAllgemein.h"

#include "ui/Edits.h"
#include "ui/Forms.h"

#include <QCheckBox>
#include <QLabel>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

static QLineEdit* NewPasswordEdit(QWidget* parent, const char* name) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

TTabAllgemein::TTabAllgemein(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabAllgemein"));
    QWidget* tab = this;
    auto* layout = new QVBoxLayout(tab);

    QGroupBox* grpQuonServer = NewGroup(tab, "grpQuonServer", QStringLiteral("Quon-Server"));
    txtQuonServerName = Named(new QLineEdit(grpQuonServer), "txtQuonServerName");
    txtQuonServerPort = Named(new TIntEdit(-1, 65535, grpQuonServer), "txtQuonServerPort");
    chkQuonServerLogonAuto = Named(new QCheckBox(QStringLiteral("Automatische Benutzeranmeldung"), grpQuonServer),
                                   "chkQuonServerLogonAuto");
    txtQuonServerUser = Named(new QLineEdit(grpQuonServer), "txtQuonServerUser");
    txtQuonServerPass = NewPasswordEdit(grpQuonServer, "txtQuonServerPass");

    QGroupBox* grpProxyServer = NewGroup(tab, "grpProxyServer", QStringLiteral("Proxy-Server"));
    chkProxyServer = Named(new QCheckBox(QStringLiteral("Proxy-Server verwenden"), grpProxyServer), "chkProxyServer");
    txtProxyServerName = Named(new QLineEdit(grpProxyServer), "txtProxyServerName");
    txtProxyServerPort = Named(new TIntEdit(-1, 65535, grpProxyServer), "txtProxyServerPort");
    chkProxyServerLogon = Named(new QCheckBox(QStringLiteral("Proxy-Server erfordert Anmeldung"), grpProxyServer),
                                "chkProxyServerLogon");
    txtProxyServerUser = Named(new QLineEdit(grpProxyServer), "txtProxyServerUser");
    txtProxyServerPass = NewPasswordEdit(grpProxyServer, "txtProxyServerPass");

    // Both server groups: server and port, the logon box, user and password.
    const auto fill = [](QGroupBox* grp, QCheckBox* use, QLineEdit* name, TIntEdit* port, QCheckBox* logon,
                         QLineEdit* user, QLineEdit* pass) {
        auto* g = new QGridLayout(grp);
        int r = 0;
        if (use)
            g->addWidget(use, r++, 0, 1, 4);
        g->addWidget(NewLabel(grp, QStringLiteral("Server"), name), r, 0);
        g->addWidget(name, r, 1);
        g->addWidget(NewLabel(grp, QStringLiteral("Port"), port), r, 2);
        g->addWidget(port, r++, 3);
        g->addWidget(logon, r++, 0, 1, 4);
        g->addWidget(NewLabel(grp, QStringLiteral("Benutzername"), user), r, 0);
        g->addWidget(user, r, 1);
        g->addWidget(NewLabel(grp, QStringLiteral("Passwort"), pass), r, 2);
        g->addWidget(pass, r, 3);
        g->setColumnStretch(1, 2);
        g->setColumnStretch(3, 1);
    };
    fill(grpQuonServer, nullptr, txtQuonServerName, txtQuonServerPort, chkQuonServerLogonAuto, txtQuonServerUser,
         txtQuonServerPass);
    fill(grpProxyServer, chkProxyServer, txtProxyServerName, txtProxyServerPort, chkProxyServerLogon,
         txtProxyServerUser, txtProxyServerPass);

    QGroupBox* grpPfade = NewGroup(tab, "grpPfade", QStringLiteral("Pfade"));
    txtPfadTaktZeichen = Named(new TFolderEdit(QStringLiteral("Taktische Zeichen"), grpPfade), "txtPfadTaktZeichen");
    auto* g = new QGridLayout(grpPfade);
    g->addWidget(NewLabel(grpPfade, QStringLiteral("Taktische Zeichen"), txtPfadTaktZeichen), 0, 0);
    g->addWidget(txtPfadTaktZeichen, 0, 1);

    layout->addWidget(grpQuonServer);
    layout->addWidget(grpProxyServer);
    layout->addWidget(grpPfade);
    layout->addStretch(1);

}
