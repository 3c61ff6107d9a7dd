#pragma once

#include <QDir>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>

// A file system of its own on a folder for one test, to fill it or to have
// it read-only whatever the user's rights; unmounted at the end.
class TTmpfs {
public:
    TTmpfs(const QString& folder, unsigned long flags, const char* options) : sFolder(folder.toStdString()) {
        QDir().mkpath(folder);
        if (::mount("tmpfs", sFolder.c_str(), "tmpfs", flags, options) == 0)
            bDa = true;
        else
            sGrund = std::strerror(errno);
    }
    ~TTmpfs() {
        if (bDa)
            ::umount2(sFolder.c_str(), MNT_DETACH);
    }
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;
    bool Da() const { return bDa; }
    std::string Grund() const { return "no tmpfs can be mounted here (" + sGrund + ")"; }

private:
    std::string sFolder;
    bool bDa = false;
    std::string sGrund;
};
