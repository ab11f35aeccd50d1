// A concordance tab: the lines of one query in a table, the count of lines, the "Sort by" box and
// the width of the contexts; copying selected cells and writing the lines to a file.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class ConcordanceModel;
class QComboBox;
class QLabel;
class QTableView;
struct ConcordanceLine;

class ConcordanceTab : public QWidget
{
    Q_OBJECT
public:
    static const QString kDefaultFileName;

    // files: the corpus list the search runs over.
    ConcordanceTab(const QString &query, const QStringList &files, QWidget *parent = nullptr);

    const QString &query() const { return query_; }
    // The characters of context asked for (30, 60 or 120).
    int context() const;
    // The tab's title: "Concordance: " (or "Concordance (reference): " for the reference corpus's
    // lines) and the query, and " (stopped)" or " (failed)" when its search did not end with every
    // line found.
    QString title() const;
    // The lines are the reference corpus's (set before the tab is shown).
    void setReference(bool reference) { reference_ = reference; }
    bool isReference() const { return reference_; }

    // Empties the tab for a search of all its lines (complete again until stopped or failed).
    void clearLines();
    // The search was stopped, or failed: the tab holds the lines found so far, and its title and its
    // count of lines say that it is incomplete.
    void markStopped();
    void markFailed();
    // False after markStopped() or markFailed(), until the lines are found again.
    bool isComplete() const { return incomplete_ == Incomplete::No; }
    bool failed() const { return incomplete_ == Incomplete::Failed; }
    // Why an incomplete concordance is not saved, for the user; empty when it is complete.
    QString saveRefusal() const;
    void appendLines(const QVector<ConcordanceLine> &lines);
    int lineCount() const;
    // Copies the bounding block of the selected cells, with a header line, to the clipboard.
    void copyTableItems();
    // The lines as shown, as a saved file holds them.
    QByteArray fileText() const;
    // Writes a saved file's bytes to path; false with the reason in error.
    static bool writeFile(const QString &path, const QByteArray &bytes, QString &error);

    QTableView *tableView = nullptr;
    QComboBox *comboBoxSortBy = nullptr;
    QComboBox *comboBoxContext = nullptr;
    QLabel *labelLinesCount = nullptr;
    ConcordanceModel *model = nullptr;

signals:
    // The user chose another width of context: the lines must be found again.
    void contextChanged(int characters);

private:
    // The count of lines, and its tab's title, as the lines are.
    void showCount();

    QString query_;
    bool reference_ = false;
    enum class Incomplete { No, Stopped, Failed };
    Incomplete incomplete_ = Incomplete::No;
    // "stopped" or "failed" for an incomplete tab.
    QString incompleteWord() const;
};
