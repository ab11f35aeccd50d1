// The program's one window and its only orchestrator: the corpus list, the result tabs and the
// parameter panel; the menus; the results database connection; the background tasks.
#pragma once

#include "ui_UI_mainwindow.h"

#include <QMainWindow>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSplitter>

#include <functional>
#include <memory>

class CorpusList;
class Controller;
class Results;
class StatusWidget;
class GenericThread;
class FileMenuActions;
class SaveResultsActions;
class QFrame;
class QTabWidget;
class QVBoxLayout;

class MainWindow : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void setCopyright(const QString &year);
    void setReleaseDate(const QString &date);
    void setInitialDescription(const QString &text);

    void connectActions();
    void reset_mainwindow();
    void editCopy();
    void helpHelp();
    void helpAbout();

    // The About box's title and rich-text body.
    QString aboutTitle() const;
    QString aboutText() const;

    // Background tasks (one at a time).
    void start_load_corpus();

    // Blocks (with a busy cursor) until the running task, if any, has ended. Main-thread work on the
    // corpus list or the results database calls it first, so it never overlaps a task.
    void waitForTask();

    QString helpFile;
    QString cwd;
    QSqlDatabase sqlite_db;
    std::unique_ptr<QSqlQuery> query;

    QSplitter *splitter = nullptr;
    CorpusList *widgetCorpusList = nullptr;
    QFrame *rightFrame = nullptr;
    QTabWidget *tabWidgetResults = nullptr;
    Controller *widgetController = nullptr;
    Results *widgetResults = nullptr;
    QVBoxLayout *vBoxLayoutRight = nullptr;
    StatusWidget *statusWidget = nullptr;

    QString copyrightYear;
    QString releaseDate;
    QString description;

    std::unique_ptr<GenericThread> genericThread;
    double startTime = 0;
    double endTime = 0;

public slots:
    void showWarning(const QString &message);
    void makeProgressBusy(bool value);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void startTask(std::function<void()> function, void (MainWindow::*started)(),
                   std::function<void()> finished);
    void taskStarted(const QString &text);
    void setStatus(const QString &text);
    QString elapsedText(const QString &prefix);

    void loadCorpus();
    void startedLoadCorpusThread();
    void finishedLoadCorpusThread();

    FileMenuActions *fileMenuActions = nullptr;
    SaveResultsActions *saveResultsActions = nullptr;
};
