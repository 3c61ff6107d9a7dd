#pragma once

#include "base/OrbanaError.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <system_error>

// Writing files so that a failure never leaves a truncated file behind while
// claiming otherwise, and a replaced file keeps who may read it.

// Raised when a file could not be written and could not be put back either:
// the file on disk is now incomplete.
class EDateiBeschaedigt : public EOrbanaError {
public:
    using EOrbanaError::EOrbanaError;
};

// Why a file operation failed, in German (the system's texts are English).
QString FileErrorReason(const QFileDevice& file);
QString SystemErrorReason(const std::error_code& ec);

// Replaces `fileName` with `content` in one step: a new file is written next
// to it and renamed over it. A symbolic link named `fileName` stays a link;
// its target is replaced. The new file gets the old one's mode, owner, group
// and every extended attribute (ACL included) as far as this process may set
// them; what it may not is dropped silently, so ask
// WasBeimErsetzenVerlorenGeht first. Where the group cannot be kept, the new
// file's group gets no rights. A file that did not exist is created with the
// mode the umask gives.
// When the folder takes no new file but the file itself is writable, it is
// overwritten in place (which keeps all of the above): first an intact copy of
// the old bytes goes to OrdnerFuerNotkopien(), then the file is overwritten
// without truncating and shortened only at the end, so it is never shorter
// than before. The copy is removed after success and kept (and named in the
// message) after a failure.
// Raises EOrbanaError (the file is unchanged, or none was created) or
// EDateiBeschaedigt (it could not be restored; the message names the copy).
void WriteFileSafely(const QString& fileName, const QByteArray& content);

// What replacing `fileName` through WriteFileSafely would not keep, one German
// sentence each: an owner or group this process may not set, an extended
// attribute or the ACL it cannot copy, further hard links (they keep the old
// content). Empty when everything is kept, when the file does not exist, and
// when the folder takes no new file (the file is then rewritten in place).
// It tries the steps on a probe file next to `fileName`, which it removes.
// Never raises.
QStringList WasBeimErsetzenVerlorenGeht(const QString& fileName);

// Copies `fileName` to `fileName` + ".bak" and returns that path. The backup
// gets the file's mode, owner, group, ACL and extended attributes as far as
// this process may set them (the group as in WriteFileSafely). It is written
// to a new file that nobody else may read and then renamed over the backup
// name, so it replaces whatever is there: a symbolic link is replaced itself,
// never written through. A link named `fileName` is read through. Raises
// EOrbanaError; the previous backup then stays as it was.
// `backupName` names another backup than `fileName` + ".bak".
QString SchreibeSicherungskopie(const QString& fileName, const QString& backupName = QString());

// Where WriteFileSafely keeps the old bytes while it overwrites a file in
// place: "Orbana" in the user's state folder.
QString OrdnerFuerNotkopien();

// While it lives, a file this process creates gets no more rights than
// `hoechstens` (a file removed by someone else is made again as private as
// it was). Windows: new files take their folder's ACL; nothing to do there.
class TNeueDateienHoechstens {
public:
    explicit TNeueDateienHoechstens(QFileDevice::Permissions hoechstens);
    ~TNeueDateienHoechstens();
    TNeueDateienHoechstens(const TNeueDateienHoechstens&) = delete;
    TNeueDateienHoechstens& operator=(const TNeueDateienHoechstens&) = delete;

private:
    unsigned uAlt = 0;
};
