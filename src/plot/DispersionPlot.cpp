// Drawing and saving the dispersion plot (see DispersionPlot.h).
#include "plot/DispersionPlot.h"

#include "plot/PlotFile.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kTop = 40; // room for the title
constexpr int kRowHeight = 22;
constexpr int kBarLeft = 270; // the names left of it take up to 250
constexpr int kBarHeight = 14;
// Kept by minimumWidth, below which setWidth does not go.
constexpr int kMinBarWidth = 200;
// Right of the bar: the gap, the figures and the margin (a bar of 480 at the width of 1100).
constexpr int kFiguresRoom = 350;
constexpr int kFiguresGap = 12;
// How far from its mark a point still picks the hit.
constexpr int kReach = 2;

// Both the measuring in fitFigures and the painting in draw take the text from here, so the room
// reserved matches what is drawn.
QString figures(const DispersionRow &row)
{
    return QStringLiteral("%1 tokens, %2 hits, %3 pm")
        .arg(row.tokens)
        .arg(row.hits)
        .arg(QString::number(Dispersion::perMillion(row), 'f', 2));
}

} // namespace

// The values follow the order of the fields in Colours: background, text, noHits, bar, barEdge,
// mark.
DispersionPlot::Colours DispersionPlot::Colours::print()
{
    return {Qt::white,
            QColor(0x20, 0x20, 0x20),
            QColor(0x90, 0x90, 0x90),
            QColor(0xee, 0xee, 0xee),
            QColor(0xa0, 0xa0, 0xa0),
            QColor(0x1f, 0x4e, 0x9a)};
}

DispersionPlot::Colours DispersionPlot::Colours::fromPalette(const QPalette &palette)
{
    // The view's own roles, so that the text and the marks keep their contrast in a dark theme.
    return {palette.color(QPalette::Base),
            palette.color(QPalette::Text),
            palette.color(QPalette::Disabled, QPalette::Text),
            palette.color(QPalette::AlternateBase),
            palette.color(QPalette::Mid),
            palette.color(QPalette::Highlight)};
}

// The corpus becomes the first group, without a heading; hits() relies on that place.
DispersionPlot::DispersionPlot(const QString &query, const QStringList &names, const std::vector<DispersionRow> &rows)
    : query_(query), groups_{DispersionGroup{QString(), names, rows}}, barLeft_(kBarLeft), figuresRoom_(kFiguresRoom)
{}

void DispersionPlot::addGroup(const DispersionGroup &group)
{
    groups_.push_back(group);
}

void DispersionPlot::setOnlyFilesWithHits(bool only)
{
    onlyWithHits_ = only;
}

// A narrower request is raised to the minimum: with the files' layout that is 270 + 200 + 350 =
// 820.
void DispersionPlot::setWidth(int width)
{
    width_ = std::max(width, minimumWidth());
}

void DispersionPlot::fitFigures(const QFontMetrics &metrics)
{
    int widest = 0;
    for (const DispersionGroup &group : groups_)
        for (const DispersionRow &row : group.rows)
            widest = std::max(widest, metrics.horizontalAdvance(figures(row)));
    figuresRoom_ = std::max(kFiguresRoom, kFiguresGap + widest + 10);
    // The names take what the longest needs, up to the files' room (a longer one loses its middle).
    int longest = 0;
    for (const DispersionGroup &group : groups_)
        for (const QString &name : group.names)
            longest = std::max(longest, metrics.horizontalAdvance(name));
    // Names of 150 pixels put the bars at 180, names of 40 at the floor of 100, and names of 400
    // at the cap of 270.
    barLeft_ = std::min(kBarLeft, std::max(100, longest + 30));
    // The minimum depends on both rooms just set, so the current width is checked again last.
    setWidth(width_);
}

int DispersionPlot::minimumWidth() const
{
    return barLeft_ + kMinBarWidth + figuresRoom_;
}

// Undoes fitFigures, so that a saved file does not depend on the screen's font. The width needs no
// check here, since 1100 is above this layout's minimum of 820.
void DispersionPlot::useFileLayout()
{
    barLeft_ = kBarLeft;
    figuresRoom_ = kFiguresRoom;
    width_ = kFileWidth;
}

bool DispersionPlot::knownFormat(const QString &path)
{
    return PlotFile::knownFormat(path);
}

qint64 DispersionPlot::hits() const
{
    qint64 hits = 0;
    for (const DispersionRow &row : groups_.front().rows)
        hits += row.hits;
    return hits;
}

QStringList DispersionPlot::shownFiles() const
{
    QStringList names;
    for (const Entry &entry : entries()) {
        if (entry.file >= 0)
            names << groups_[std::size_t(entry.group)].names.value(entry.file);
    }
    return names;
}

// The index in this list is the line's place in the drawing. size, draw, markAt and markPoint
// share it, so they agree on where a file sits. file stays the index in the group's rows even when
// files are left out, and a heading is listed even if none of its files are.
std::vector<DispersionPlot::Entry> DispersionPlot::entries() const
{
    std::vector<Entry> entries;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const DispersionGroup &group = groups_[g];
        if (!group.heading.isEmpty())
            entries.push_back({int(g), -1});
        for (std::size_t f = 0; f < group.rows.size(); ++f) {
            if (!onlyWithHits_ || group.rows[f].hits > 0)
                entries.push_back({int(g), int(f)});
        }
    }
    return entries;
}

int DispersionPlot::barWidth() const
{
    return width_ - barLeft_ - figuresRoom_;
}

// The bar is centred in its row: entry 2 starts at 40 + 2 * 22 = 84, and its bar at 84 + (22 - 14)
// / 2 = 88.
QRect DispersionPlot::barRect(int entryIndex) const
{
    const int top = kTop + kRowHeight * entryIndex;
    return QRect(barLeft_, top + (kRowHeight - kBarHeight) / 2, barWidth(), kBarHeight);
}

// Scales a position to a column from 0 to the bar's width less one. In a bar of 480 pixels,
// position 500 of 1000 tokens falls in column 240. The cap keeps a position at or past the token
// count inside the bar, and the lower bound of 1 avoids a division by zero for an empty file.
int DispersionPlot::column(const DispersionRow &row, qint64 position) const
{
    const int width = barWidth();
    return int(std::min<qint64>(width - 1, position * width / std::max<qint64>(row.tokens, 1)));
}

// Room for one row is kept even when there is nothing to list, which gives a height of 40 + 22 +
// 10 = 72.
QSize DispersionPlot::size() const
{
    return QSize(width_, kTop + kRowHeight * int(std::max<std::size_t>(entries().size(), 1)) + 10);
}

// The rows are measured in the painter's font, so set the font before calling. The background is
// filled first and covers the whole of size().
void DispersionPlot::draw(QPainter &painter, const Colours &colours) const
{
    painter.fillRect(QRect(QPoint(0, 0), size()), colours.background);
    const QFontMetrics metrics(painter.font());
    const qint64 total = hits();
    painter.setPen(colours.text);
    const QString title = total == 0 ? QStringLiteral("Dispersion of \"%1\": no hits").arg(query_)
                                     : QStringLiteral("Dispersion of \"%1\": %2 hits").arg(query_).arg(total);
    painter.drawText(QRect(10, 8, width_ - 20, kTop - 16), Qt::AlignLeft | Qt::AlignVCenter, title);
    const int width = barWidth();
    const int figuresLeft = barLeft_ + width + kFiguresGap;
    const std::vector<Entry> shown = entries();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const DispersionGroup &group = groups_[std::size_t(shown[i].group)];
        const int top = kTop + kRowHeight * int(i);
        if (shown[i].file < 0) {
            QFont bold = painter.font();
            bold.setBold(true);
            // Saved and restored so that the bold font does not carry over to the file rows, whose
            // names are shortened by the metrics of the normal font.
            painter.save();
            painter.setFont(bold);
            painter.setPen(colours.text);
            painter.drawText(QRect(10, top, width_ - 20, kRowHeight), Qt::AlignLeft | Qt::AlignBottom, group.heading);
            painter.restore();
            continue;
        }
        const DispersionRow &row = group.rows[std::size_t(shown[i].file)];
        painter.setPen(row.hits > 0 ? colours.text : colours.noHits);
        // Shortened to the same width as the rectangle below. Losing the middle keeps the start of
        // the name and its ending.
        const QString name = metrics.elidedText(group.names.value(shown[i].file), Qt::ElideMiddle, barLeft_ - 20);
        painter.drawText(QRect(10, top, barLeft_ - 20, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.drawText(QRect(figuresLeft, top, width_ - figuresLeft - 10, kRowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, figures(row));
        const QRect bar = barRect(int(i));
        painter.setPen(colours.barEdge);
        painter.setBrush(colours.bar);
        painter.drawRect(bar);
        // Such a file still gets its name, figures and empty bar.
        if (row.tokens <= 0 || row.positions.empty())
            continue;
        // One mark per pixel column, however many hits fall in it.
        std::vector<bool> marked(std::size_t(width), false);
        // Set for each row anew, since the outline of the bar changed the pen.
        painter.setPen(QPen(colours.mark, 1));
        for (qint64 position : row.positions) {
            const int x = column(row, position);
            if (marked[std::size_t(x)])
                continue;
            marked[std::size_t(x)] = true;
            // From one pixel below the top edge to the last row inside the bar, so the outline
            // stays visible.
            painter.drawLine(bar.left() + x, bar.top() + 1, bar.left() + x, bar.bottom());
        }
    }
}

QImage DispersionPlot::image() const
{
    // The pixels start undefined; draw fills all of them with the background.
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    draw(painter);
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

bool DispersionPlot::save(const QString &path, QString &error) const
{
    return PlotFile::save(
        path, size(), QStringLiteral("Dispersion of \"%1\"").arg(query_), [this](QPainter &painter) { draw(painter); },
        error);
}

DispersionPlot::Mark DispersionPlot::markAt(const QPoint &point) const
{
    // Division rounds toward zero, so a point at y = 39 also gives index 0; the test of y against
    // kTop below keeps the title area out.
    const int index = (point.y() - kTop) / kRowHeight;
    const std::vector<Entry> shown = entries();
    if (point.y() < kTop || index >= int(shown.size()) || shown[std::size_t(index)].file < 0)
        return Mark();
    const QRect bar = barRect(index);
    // The bar is widened by the reach on each side, so that marks at its ends can be picked from
    // just outside.
    if (point.y() < bar.top() - kReach || point.y() > bar.bottom() + kReach || point.x() < bar.left() - kReach ||
        point.x() > bar.right() + kReach)
        return Mark();
    const Entry entry = shown[std::size_t(index)];
    const DispersionRow &row = groups_[std::size_t(entry.group)].rows[std::size_t(entry.file)];
    const int x = point.x() - bar.left();
    // The columns rise with the positions: the hits near x are found by halving.
    const auto first = std::partition_point(row.positions.begin(), row.positions.end(),
                                            [&](qint64 position) { return column(row, position) < x - kReach; });
    Mark best;
    int bestDistance = kReach + 1;
    for (auto it = first; it != row.positions.end() && column(row, *it) <= x + kReach; ++it) {
        const int distance = std::abs(column(row, *it) - x);
        // Strictly nearer, so a tie keeps the earlier hit: the first in a shared column, or the
        // left one of two marks equally far away.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = Mark{entry.group, entry.file, int(it - row.positions.begin())};
        }
    }
    return best;
}

// The row is searched for by group and file, because its place in the drawing shifts when files
// without hits are left out. A hit index out of range gives a null point too.
QPoint DispersionPlot::markPoint(const Mark &mark) const
{
    const std::vector<Entry> shown = entries();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].group != mark.group || shown[i].file != mark.file)
            continue;
        const DispersionRow &row = groups_[std::size_t(mark.group)].rows[std::size_t(mark.file)];
        if (mark.hit < 0 || mark.hit >= int(row.positions.size()))
            return QPoint();
        const QRect bar = barRect(int(i));
        return QPoint(bar.left() + column(row, row.positions[std::size_t(mark.hit)]), bar.center().y());
    }
    return QPoint();
}

qint64 DispersionPlot::concordanceLine(const Mark &mark) const
{
    if (!mark.valid())
        return -1;
    const DispersionGroup &group = groups_[std::size_t(mark.group)];
    qint64 line = mark.hit;
    for (int f = 0; f < mark.file; ++f)
        line += group.rows[std::size_t(f)].hits;
    return line;
}
