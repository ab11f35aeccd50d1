// quorvel_iconsizes: writes the window icon at the sizes of the desktop's icon theme, square and centred
// on a transparent ground, as <out>/<N>x<N>/apps/<name>.png. Runs at build time; needs Qt Gui only.
//
// Usage: quorvel_iconsizes <icon.png> <out folder> <name> <size>...
// On any failure it prints one clear line on standard error and exits with status 1.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdio>

static int fail(const QString &text)
{
    std::fprintf(stderr, "quorvel_iconsizes: %s\n", qPrintable(text));
    return 1;
}

// The picture on a square transparent ground of its longer side, so that scaling keeps its shape.
static QImage squared(const QImage &picture)
{
    const int side = std::max(picture.width(), picture.height());
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((side - picture.width()) / 2, (side - picture.height()) / 2, picture);
    return square;
}

int main(int argc, char **argv)
{
    if (argc < 5)
        return fail(QStringLiteral("usage: quorvel_iconsizes <icon.png> <out folder> <name> <size>..."));
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    QImage picture;
    if (!picture.load(source))
        return fail(QStringLiteral("cannot read the picture \"%1\"").arg(source));
    const QImage square = squared(picture);
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 1)
            return fail(QStringLiteral("\"%1\" is not a size in pixels").arg(QString::fromLocal8Bit(argv[i])));
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        const QImage scaled = square.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(folder) || !scaled.save(file, "PNG"))
            return fail(QStringLiteral("cannot write \"%1\"").arg(file));
    }
    return 0;
}
