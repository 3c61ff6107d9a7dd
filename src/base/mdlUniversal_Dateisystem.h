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
// Joined with the delimiter `a` uses, then cleaned.
QString CombinePath(const QString& a, const QString& b, TPathStyle style = HostPathStyle());
// A drive-letter path (C:\ or C:/) or a network path (\\server\share). The
// viewer's files come from Windows, so such a text is absolute on every host.
bool IsWindowsAbsolutePath(const QString& p);
bool IsRelativePath(const QString& p, TPathStyle style = HostPathStyle());
// The delimiter a folder text uses: on POSIX a text written with backslashes
// keeps them, so its last separator (or a drive letter) decides.
QChar FolderDelimOf(const QString& p, TPathStyle style = HostPathStyle());
// Appends the folder's own delimiter unless it ends in "\" or "/" already;
// a folder written on Windows never gains a "/".
QString IncludeTrailingDelimiter(const QString& p, TPathStyle style = HostPathStyle());

// Absolute folder with a trailing delimiter; a relative one is expanded
// against `workingDir` with "." and ".." steps resolved.
QString GetAbsDir(const QString& p, const QString& workingDir, TPathStyle style);
// Against the program folder: stored relative folders belong to the
// installation, never to the folder the editor happened to start in.
QString GetAbsDir(const QString& p);

// Full path of a file or folder: a relative one is taken against
// `workingDir`; "." and ".." steps are resolved in either case.
QString ExpandFileName(const QString& p, const QString& workingDir, TPathStyle style);

// `path` relative to the folder `base` when both lie on the same drive,
// otherwise `path` unchanged.
QString ExtractRelativePath(const QString& base, const QString& path, TPathStyle style = HostPathStyle());
// `path` relative to `base` when it lies inside `base` (below it, not `base`
// itself); any other path unchanged, so a folder elsewhere stays absolute and
// a relative one stays as written.
QString ExtractInnerRelativePath(const QString& base, const QString& path,
                                 TPathStyle style = HostPathStyle());

// Program folder with a trailing delimiter: ORBANA_PROGRAM_DIR when set,
// otherwise the executable's folder.
QString GetAppDir();

// A name in the program folder. The viewer's files come in either case, so a
// simple name is matched without regard to case against the folder's entries;
// when nothing matches the name is used as written.
QString GetAppFile(const QString& name);

// Case-blind lookup of `name` inside `folder` (which ends in a delimiter).
QString FindFileNoCase(const QString& folder, const QString& name);
