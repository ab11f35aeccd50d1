// The dispersion plot of a frame: one bar per corpus file, as long as the file in word tokens
// scaled to one width, with a mark where each hit starts; drawn with QPainter and saved as SVG or
// PNG. The window's plot tab draws on screen with the same code, in the desktop's colours. Its own
// library, since Qt SVG brings Qt Widgets with it and the core never links them.
#pragma once

#include "engine/Dispersion.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

class QFontMetrics;
class QPainter;
class QPalette;

// The files of one corpus as the plot shows them: names in the order of rows, under a heading
// (none for the corpus itself, "Reference corpus" for a reference corpus).
struct DispersionGroup
{
    QString heading;
    QStringList names;
    std::vector<DispersionRow> rows;
};

class DispersionPlot
{
public:
    struct Colours
    {
        QColor background, text, noHits, bar, barEdge, mark;
        // Colours that read alike on paper and on screen: the saved files'.
        static Colours print();
        // The desktop's colours, readable in a light and in a dark theme.
        static Colours fromPalette(const QPalette &palette);
    };

    // A hit as the plot shows it: its group, its file (the index in the group's rows) and its index
    // among the file's hits; group -1 for none.
    struct Mark
    {
        int group = -1;
        int file = -1;
        int hit = -1;
        bool valid() const { return group >= 0; }
    };

    // query: the frame as the results show it; names: the files as the plot labels them, in the
    // order of rows.
    DispersionPlot(const QString &query, const QStringList &names, const std::vector<DispersionRow> &rows);

    // A group of files drawn after the corpus's under its heading (a reference corpus).
    void addGroup(const DispersionGroup &group);
    // Whether files without a hit are left out (they are shown greyed otherwise).
    void setOnlyFilesWithHits(bool only);
    // The width of the drawing; the bars take what the names and the figures leave. The files'
    // width at first.
    static constexpr int kFileWidth = 1100;
    void setWidth(int width);
    // Makes room right of the bars for the widest figures in metrics' font (the screen's font may be
    // wider than the files' room allows), and left of them as much as the names need, up to the
    // files' room.
    void fitFigures(const QFontMetrics &metrics);
    // The layout of the saved files: their width and room for the figures.
    void useFileLayout();
    // The narrowest width that shows the names, a bar and the figures whole.
    int minimumWidth() const;

    // Whether path names a format the plot is saved in: .svg or .png, in any letter case.
    static bool knownFormat(const QString &path);

    const std::vector<DispersionGroup> &groups() const { return groups_; }
    // The hits of the corpus (the first group).
    qint64 hits() const;
    // The names of the files drawn, in their order (the headings left out).
    QStringList shownFiles() const;

    QSize size() const;
    // Draws the plot from 0,0 in the painter's font: in print colours, or in colours.
    void draw(QPainter &painter) const { draw(painter, Colours::print()); }
    void draw(QPainter &painter, const Colours &colours) const;
    // The plot in print colours as an image of size().
    QImage image() const;
    // Saves the plot in print colours to path as SVG or PNG by its extension, replacing the file only
    // when complete. False with the reason in error.
    bool save(const QString &path, QString &error) const;

    // The hit drawn nearest to point, within a few pixels of its mark; none when there is none. A
    // pixel column holds one mark however many hits fall in it: it stands for the first of them.
    Mark markAt(const QPoint &point) const;
    // Where the mark of a hit is drawn (the middle of its line); a null point for a file not shown.
    QPoint markPoint(const Mark &mark) const;
    // The hit's line in its group's concordance, which lists the lines in file order: the hits of
    // the group's earlier files and the hit's index in its file.
    qint64 concordanceLine(const Mark &mark) const;

private:
    // A line of the drawing below the title: a group's heading (file -1) or a file's bar.
    struct Entry
    {
        int group;
        int file;
    };
    std::vector<Entry> entries() const;
    int barWidth() const;
    QRect barRect(int entryIndex) const;
    int column(const DispersionRow &row, qint64 position) const;

    QString query_;
    std::vector<DispersionGroup> groups_;
    bool onlyWithHits_ = false;
    int width_ = kFileWidth;
    int barLeft_;
    int figuresRoom_;
};
