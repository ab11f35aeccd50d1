// Saving a drawn picture as SVG or PNG (see PlotFile.h).
#include "plot/PlotFile.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace PlotFile {

bool knownFormat(const QString &path)
{
    // The suffix is what follows the last dot, so "plot.v2.SVG" gives "svg".
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("svg") || suffix == QLatin1String("png");
}

bool save(const QString &path, const QSize &size, const QString &title, const std::function<void(QPainter &)> &draw,
          QString &error)
{
    // Writes to a temporary file beside the target, which takes the target's place at commit;
    // until then an existing file is untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    bool drawn = false;
    if (QFileInfo(path).suffix().toLower() == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QPainter painter;
        drawn = painter.begin(&svg);
        if (drawn) {
            draw(painter);
            // The painter is ended before its result is used: the generator writes the SVG text to
            // the device at that point.
            drawn = painter.end();
        }
    } else {
        QImage image(size, QImage::Format_RGB32);
        // A new image has undefined pixels, and draw may leave parts unpainted.
        image.fill(Qt::white);
        QPainter painter;
        drawn = painter.begin(&image);
        if (drawn) {
            draw(painter);
            drawn = painter.end() && image.save(&file, "PNG");
        }
    }
    if (!drawn) {
        // A failure of the painter or the PNG encoder may leave no reason in the file, hence the
        // general text.
        error = file.errorString().isEmpty() ? QStringLiteral("the plot could not be drawn") : file.errorString();
        file.cancelWriting();
        return false;
    }
    // Errors from earlier writes also surface here, so the save has succeeded only once this
    // returns true.
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace PlotFile
