// A dispersion plot tab: where the hits of one query fall in each corpus file (a bar per file in
// corpus order, a mark per hit), how many there are, the files without a hit shown or hidden, and the
// plot saved or copied as a picture.
#pragma once

#include "engine/Dispersion.h"
#include "plot/DispersionPlot.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class DispersionView;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

class DispersionTab : public QWidget
{
    Q_OBJECT
public:
    // The heading of the reference corpus's files below the corpus's.
    static const QString kReferenceHeading;

    // files: the corpus list the hits are counted over.
    DispersionTab(const QString &query, const QStringList &files, QWidget *parent = nullptr);

    const QString &query() const { return query_; }
    const QStringList &files() const { return files_; }
    // "Plot: " and the query.
    QString title() const;

    // The hits found: rows of the files in corpus order; and those of a reference corpus's files
    // (none without one), drawn after them under kReferenceHeading.
    void setRows(const std::vector<DispersionRow> &rows, const QStringList &referenceFiles = {},
                 const std::vector<DispersionRow> &referenceRows = {});
    // What to tell about files changed since indexing (empty when none is).
    void setNote(const QString &note);
    // The search was stopped, or failed: the tab says so in place of the plot.
    void markStopped();
    void markFailed();
    // Null until the rows are there.
    const DispersionPlot *plot() const;
    // The text of a hit's concordance line (of the reference's concordance for a reference's hit),
    // for its tooltip (empty when not known): set by the window, which knows the concordance tabs.
    void setLineText(std::function<QString(qint64 line, bool reference)> text) { lineText_ = std::move(text); }

    // The plot as shown (the files without a hit left out or not) in print colours.
    QImage image() const;
    // Saves it to path as SVG or PNG by its extension; false with the reason in error.
    bool save(const QString &path, QString &error) const;

    QLabel *labelSummary = nullptr;
    QLabel *labelNote = nullptr;
    QCheckBox *checkBoxOnlyWithHits = nullptr;
    QPushButton *pushButtonSave = nullptr;
    DispersionView *view = nullptr;

signals:
    // A click on the mark of a hit: its line in the query's concordance (file order), of the corpus
    // or of the reference corpus.
    void lineClicked(qint64 line, bool reference);
    // "Save Plot As..." was pressed.
    void saveRequested();

private:
    // What a mark's tooltip says: its concordance line when known, else its file and place.
    QString markText(const DispersionPlot::Mark &mark) const;

    QString query_;
    QStringList files_;
    QStringList names_; // the files as the plot labels them
    std::function<QString(qint64, bool)> lineText_;
};
