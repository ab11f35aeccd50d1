// A picture saved as SVG or PNG by the extension of its path: the dispersion plot and the cut-off
// chart draw themselves with QPainter, and this writes what they draw, whole or not at all.
#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace PlotFile {

// Whether path names a format a picture is saved in: .svg or .png, in any letter case.
bool knownFormat(const QString &path);

// Draws a picture of size with draw (the painter's area starts at 0,0) into path: an SVG file titled
// title for .svg, else a PNG image. The file is replaced only when complete; false with the reason in
// error.
bool save(const QString &path, const QSize &size, const QString &title, const std::function<void(QPainter &)> &draw,
          QString &error);

} // namespace PlotFile
