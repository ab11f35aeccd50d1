// File dialogs with the program's filters (see helper_FileIOGUI.h).
#include "helpers/helper_FileIOGUI.h"

#include "engine/CorpusOrder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

// One chooser serves every FileIOGUI object in the process: setChooser assigns through the
// returned reference and ask reads it. The function-local static is constructed on first use, so
// no start-up order matters.
FileIOGUI::Chooser &chooser()
{
    static FileIOGUI::Chooser instance;
    return instance;
}

} // namespace

FileIOGUI::FileIOGUI(QWidget *parent, const QString &fileType_)
{
    // Nothing is kept of the parent here; each dialog takes the one passed to its own call.
    Q_UNUSED(parent)
    setFileType(fileType_);
}

// filters and ext must change together, as the file dialogs use the first and the folder walk the
// second. The comparison is exact, so any type but "txt" leaves ext empty, and hasWantedExtension
// then accepts no path.
void FileIOGUI::setFileType(const QString &fileType_)
{
    fileType = fileType_;
    if (fileType == QLatin1String("txt")) {
        filters = QStringList{QStringLiteral("Text Documents (*.txt *.TXT)"), QStringLiteral("All Files (*.*)")};
        ext = QStringList{QStringLiteral(".txt"), QStringLiteral(".TXT")};
    } else {
        filters = QStringList{QStringLiteral("All Files (*.*)")};
        ext.clear();
    }
}

QString FileIOGUI::firstFolder()
{
    // Not the program's own folder, which from a build is the source tree.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name a documents folder that was never created, hence the check on disk as
    // well as for an empty text.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // cleanPath drops a final separator, so "/home/u/Documents" and "/home/u/Documents/" both end
    // in exactly one.
    return QDir::cleanPath(folder) + QLatin1Char('/');
}

void FileIOGUI::setChooser(Chooser c)
{
    chooser() = std::move(c);
}

FileIOGUI::DialogAnswer FileIOGUI::ask(const DialogRequest &request)
{
    // An empty std::function tests false, which is how setChooser with an empty chooser brings the
    // real dialogs back.
    if (chooser())
        return chooser()(request);
    DialogAnswer answer;
    switch (request.kind) {
    case DialogRequest::OpenFiles:
        answer.paths = QFileDialog::getOpenFileNames(request.parent, request.caption, request.startPath, request.filter,
                                                     &answer.selectedFilter);
        break;
    case DialogRequest::OpenDir: {
        const QString dir = QFileDialog::getExistingDirectory(request.parent, request.caption, request.startPath,
                                                              QFileDialog::ShowDirsOnly);
        // A cancelled dialog returns an empty text. Appending it would give a list of one empty
        // path, which callers could not tell from a choice by the list's length.
        if (!dir.isEmpty())
            answer.paths.append(dir);
        break;
    }
    case DialogRequest::SaveFile: {
        const QString path = QFileDialog::getSaveFileName(request.parent, request.caption, request.startPath,
                                                          request.filter, &answer.selectedFilter);
        if (!path.isEmpty())
            answer.paths.append(path);
        break;
    }
    }
    return answer;
}

QStringList FileIOGUI::openFiles(QWidget *parent, const QString &caption, const QString &directory)
{
    DialogRequest request;
    request.kind = DialogRequest::OpenFiles;
    request.parent = parent;
    request.caption = caption;
    request.startPath = directory;
    request.filter = filters.join(QStringLiteral(";;"));
    // Only the paths matter here; the selected filter is dropped. Sorting puts "part2.txt" before
    // "part10.txt", whatever order the dialog returned.
    return fileIO.natural_sort(ask(request).paths);
}

std::optional<QStringList> FileIOGUI::openDir(QWidget *parent, const QString &windowLabel, const QString &directory,
                                              const QString &fileName)
{
    DialogRequest request;
    request.kind = DialogRequest::OpenDir;
    request.parent = parent;
    request.caption = windowLabel;
    request.startPath = FileIO::joinPath(directory, fileName);
    const DialogAnswer answer = ask(request);
    // A chooser may also answer with one empty path, which counts as a cancel. On a cancel
    // chosenFolder and leftOut keep their values from the call before.
    if (answer.paths.isEmpty() || answer.paths.first().isEmpty())
        return std::nullopt;
    // Set before the walk, so it names the chosen folder even when textFilesBelow finds that it
    // does not exist.
    chosenFolder = answer.paths.first();
    return textFilesBelow(answer.paths.first());
}

std::pair<QString, QString> FileIOGUI::saveFile(QWidget *parent, const QString &caption, const QString &directory,
                                                const QString &fileName)
{
    DialogRequest request;
    request.kind = DialogRequest::SaveFile;
    request.parent = parent;
    request.caption = caption;
    request.startPath = FileIO::joinPath(directory, fileName);
    request.filter = filters.join(QStringLiteral(";;"));
    const DialogAnswer answer = ask(request);
    // first() must not be called on an empty list, so a cancel is turned into an empty path here.
    return {answer.paths.isEmpty() ? QString() : answer.paths.first(), answer.selectedFilter};
}

std::optional<QStringList> FileIOGUI::textFilesBelow(const QString &dname)
{
    // Cleared ahead of the early return, so that a missing folder does not leave the entries of an
    // earlier walk behind.
    leftOut.clear();
    if (dname.isEmpty() || !QFileInfo::exists(dname))
        return std::nullopt;
    QStringList kept;
    FileIO::FileWalk walk = fileIO.walkFilePaths(dname);
    QString path;
    while (walk.next(path)) {
        if (hasWantedExtension(path))
            kept.append(path);
    }
    // skipped() holds only what has been passed over so far, so it is read after next() has
    // returned false.
    for (const FileIO::FileWalk::Skipped &entry : walk.skipped()) {
        // Unread entries are reported whatever their name, because wanted files may be missing
        // with them. Others are reported only if they would have been kept: a named pipe "a.txt"
        // is listed, "a.log" is not.
        if (entry.unread || hasWantedExtension(entry.path))
            leftOut.append(QDir::toNativeSeparators(entry.path) + QStringLiteral(" (") + entry.reason +
                           QLatin1Char(')'));
    }
    leftOut = fileIO.natural_sort(leftOut);
    return fileIO.natural_sort(kept);
}

bool FileIOGUI::hasWantedExtension(const QString &path) const
{
    // Compared exactly: Open Dir keeps ".txt" and ".TXT", no other mix of case.
    const QString extension = CorpusOrder::extensionOf(path);
    // A path without an extension is refused even if ext were to hold an empty text.
    return !extension.isEmpty() && ext.contains(extension);
}
