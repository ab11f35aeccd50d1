// The dispersion plot of a frame: one bar per corpus file, as long as the file in word tokens
// scaled to one width, with a mark where each hit starts; drawn with QPainter and saved as SVG or
// PNG. Its own library, since Qt SVG brings Qt Widgets with it and the core never links them.
#pragma once

#include "engine/Dispersion.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

class DispersionPlot
{
public:
    // query: the frame as the results show it; names: the files as the plot labels them, in the
    // order of rows.
    DispersionPlot(const QString &query, const QStringList &names, const std::vector<DispersionRow> &rows);

    // Whether path names a format the plot is saved in: .svg or .png, in any letter case.
    static bool knownFormat(const QString &path);

    QSize size() const;
    void draw(QPainter &painter) const;
    // Saves the plot to path as SVG or PNG by its extension, replacing the file only when complete.
    // False with the reason in error.
    bool save(const QString &path, QString &error) const;

private:
    QString query_;
    QStringList names_;
    std::vector<DispersionRow> rows_;
};
