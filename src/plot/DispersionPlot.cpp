// Drawing and saving the dispersion plot (see DispersionPlot.h).
#include "plot/DispersionPlot.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace {

// Printable colours that read alike on paper and on screen.
const QColor kText(0x20, 0x20, 0x20);
const QColor kNoHits(0x90, 0x90, 0x90);
const QColor kBar(0xee, 0xee, 0xee);
const QColor kBarEdge(0xa0, 0xa0, 0xa0);
const QColor kMark(0x1f, 0x4e, 0x9a);

constexpr int kWidth = 1100;
constexpr int kTop = 40; // room for the title
constexpr int kRowHeight = 22;
constexpr int kLabelWidth = 260;
constexpr int kBarLeft = 270;
constexpr int kBarWidth = 480;
constexpr int kBarHeight = 14;
constexpr int kFiguresLeft = kBarLeft + kBarWidth + 12;

QString figures(const DispersionRow &row)
{
    return QStringLiteral("%1 tokens, %2 hits, %3 pm")
        .arg(row.tokens)
        .arg(row.hits)
        .arg(QString::number(Dispersion::perMillion(row), 'f', 2));
}

} // namespace

DispersionPlot::DispersionPlot(const QString &query, const QStringList &names, const std::vector<DispersionRow> &rows)
    : query_(query), names_(names), rows_(rows)
{}

bool DispersionPlot::knownFormat(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("svg") || suffix == QLatin1String("png");
}

QSize DispersionPlot::size() const
{
    return QSize(kWidth, kTop + kRowHeight * int(std::max<std::size_t>(rows_.size(), 1)) + 10);
}

void DispersionPlot::draw(QPainter &painter) const
{
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
    const QFontMetrics metrics(painter.font());
    qint64 hits = 0;
    for (const DispersionRow &row : rows_)
        hits += row.hits;
    painter.setPen(kText);
    const QString title = hits == 0 ? QStringLiteral("Dispersion of \"%1\": no hits").arg(query_)
                                    : QStringLiteral("Dispersion of \"%1\": %2 hits").arg(query_).arg(hits);
    painter.drawText(QRect(10, 8, kWidth - 20, kTop - 16), Qt::AlignLeft | Qt::AlignVCenter, title);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const DispersionRow &row = rows_[i];
        const int top = kTop + kRowHeight * int(i);
        const QColor ink = row.hits > 0 ? kText : kNoHits;
        painter.setPen(ink);
        const QString name = metrics.elidedText(names_.value(int(i)), Qt::ElideMiddle, kLabelWidth - 10);
        painter.drawText(QRect(10, top, kLabelWidth - 10, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.drawText(QRect(kFiguresLeft, top, kWidth - kFiguresLeft - 10, kRowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, figures(row));
        const QRect bar(kBarLeft, top + (kRowHeight - kBarHeight) / 2, kBarWidth, kBarHeight);
        painter.setPen(kBarEdge);
        painter.setBrush(kBar);
        painter.drawRect(bar);
        if (row.tokens <= 0 || row.positions.empty())
            continue;
        // One mark per pixel column, however many hits fall in it.
        std::vector<bool> marked(std::size_t(kBarWidth), false);
        painter.setPen(QPen(kMark, 1));
        for (qint64 position : row.positions) {
            const int x = int(std::min<qint64>(kBarWidth - 1, position * kBarWidth / row.tokens));
            if (marked[std::size_t(x)])
                continue;
            marked[std::size_t(x)] = true;
            painter.drawLine(bar.left() + x, bar.top() + 1, bar.left() + x, bar.bottom());
        }
    }
}

bool DispersionPlot::save(const QString &path, QString &error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    bool drawn = false;
    if (QFileInfo(path).suffix().toLower() == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size());
        svg.setViewBox(QRect(QPoint(0, 0), size()));
        svg.setTitle(QStringLiteral("Dispersion of \"%1\"").arg(query_));
        QPainter painter;
        drawn = painter.begin(&svg);
        if (drawn) {
            draw(painter);
            drawn = painter.end();
        }
    } else {
        QImage image(size(), QImage::Format_RGB32);
        QPainter painter;
        drawn = painter.begin(&image);
        if (drawn) {
            draw(painter);
            drawn = painter.end() && image.save(&file, "PNG");
        }
    }
    if (!drawn) {
        error = file.errorString().isEmpty() ? QStringLiteral("the plot could not be drawn") : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
