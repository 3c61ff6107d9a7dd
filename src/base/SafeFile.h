#pragma once

#include "base/OrbanaError.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <system_error>

// Writing files so that a failure never leaves a truncated file behind while
// claiming otherwise.

// Raised when a file could not be written and could not be put back either:
// the file on disk is now incomplete.
class EDateiBeschaedigt : public EOrbanaError {
public:
    using EOrbanaError::EOrbanaError;
};

// Why a file operation failed, in German (the system's texts are English).
QString FileErrorReason(const QFileDevice& file);
QString SystemErrorReason(const std::error_code& ec);

// Replaces `fileName` with `content` in one step. When the folder takes no new
// file but the file itself is writable, it is rewritten in place; should that
// fail half-way, the previous bytes are written back. Raises EOrbanaError
// (the file is unchanged) or EDateiBeschaedigt (it could not be restored).
void WriteFileSafely(const QString& fileName, const QByteArray& content);
