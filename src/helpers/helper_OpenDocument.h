// Opening a document with the desktop's default viewer. The decision is a pure function of the
// system, so every system's command can be checked anywhere; the path is always one argument and
// never passes through a shell.
#pragma once

#include "helpers/helper_GetBaseNames.h"

#include <QString>
#include <QStringList>

struct OpenDocumentCommand
{
    bool shellOpen = false; // Windows: the shell's "open" action on the document
    QString program;        // otherwise: this program with arguments
    QStringList arguments;
};

OpenDocumentCommand openDocumentCommand(Platform platform, const QString &path);

// Starts the viewer for path on this system; returns false when it could not be started (its
// reason is printed on standard error).
bool openDocument(const QString &path);
