#pragma once

#include <QString>

// Path functions of the program. They are pure string functions over a path
// style so the Windows rules can be checked on any host; the program itself
// uses the style of the machine it runs on.

enum class TPathStyle { Windows, Posix };

TPathStyle HostPathStyle();
QChar PathDelim(TPathStyle style = HostPathStyle());

// Collapses doubled delimiters in one left-to-right pass; a network path keeps
// its two leading delimiters.
QString CleanPath(const QString& s, TPathStyle style = HostPathStyle());
QString CombinePath(const QString& a, const QString& b, TPathStyle style = HostPathStyle());
bool IsRelativePath(const QString& p, TPathStyle style = HostPathStyle());
QString IncludeTrailingDelimiter(const QString& p, TPathStyle style = HostPathStyle());
// For stored cache folders: one written on Windows ends in a backslash, which
// counts as a separator on every system, so nothing is appended to it.
QString IncludeTrailingFolderDelimiter(const QString& p, TPathStyle style = HostPathStyle());

// Absolute folder with a trailing delimiter; a relative one is expanded
// against `workingDir` with "." and ".." steps resolved.
QString GetAbsDir(const QString& p, const QString& workingDir, TPathStyle style);
QString GetAbsDir(const QString& p); // against the process's current folder

// Full path of a file or folder: a relative one is taken against
// `workingDir`; "." and ".." steps are resolved in either case.
QString ExpandFileName(const QString& p, const QString& workingDir, TPathStyle style);

// `path` relative to the folder `base` when both lie on the same drive,
// otherwise `path` unchanged.
QString ExtractRelativePath(const QString& base, const QString& path, TPathStyle style = HostPathStyle());

// Program folder with a trailing delimiter: ORBANA_PROGRAM_DIR when set,
// otherwise the executable's folder.
QString GetAppDir();

// A name in the program folder. The viewer's files come in either case, so a
// simple name is matched without regard to case against the folder's entries;
// when nothing matches the name is used as written.
QString GetAppFile(const QString& name);

// Case-blind lookup of `name` inside `folder` (which ends in a delimiter).
QString FindFileNoCase(const QString& folder, const QString& name);
