#pragma once

#include <QString>
#include <filesystem>

// A tile or file is written beside its target under a name of its own and
// takes the target's place only when complete: a crash, a cancel or a full
// disk never leave half a file where a whole one is expected.

// The path as the standard library takes it (UTF-16 on Windows).
std::filesystem::path ToFsPath(const QString& path);

// The file a tile is written to before it replaces `target`: a name of
// this process and this write alone, so a second run (or a second write in
// this one) never writes into it or removes it while it is being written.
QString PartName(const QString& target);

// Replaces `target` by `partial` in one step; raises EOrbanaError.
void ReplaceBy(const QString& partial, const QString& target);
